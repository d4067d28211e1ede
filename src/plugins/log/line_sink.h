// One output of the log: it receives every record already formatted, once per record, from
// whichever thread logged it, so it must be safe to use from several threads at once.
#pragma once

#include <spdlog/common.h>

#include <string_view>

#include "platform/result.h"

namespace twinsift::plugins::log {

struct FormattedRecord {
  spdlog::level::level_enum level = spdlog::level::info;
  std::string_view target;
  // The formatted line followed by one line feed: files and streams write it in one piece.
  std::string_view line_and_feed;

  std::string_view line() const { return line_and_feed.substr(0, line_and_feed.size() - 1); }
};

class LineSink {
 public:
  virtual ~LineSink() = default;
  // A failure is reported by the caller; the next record is tried again all the same.
  virtual Result<void> write(const FormattedRecord& record) = 0;
};

}  // namespace twinsift::plugins::log
