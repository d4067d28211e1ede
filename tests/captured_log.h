// For tests: the log records written while a value lives, as "target|level|message" lines, from
// info level up; afterwards every record goes to standard error again.
#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <memory>
#include <sstream>
#include <string>

#include "base/logging.h"

namespace twinsift::testing {

class CapturedLog {
 public:
  CapturedLog() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text_);
    sink->set_pattern("%n|%l|%v");
    base::install_sinks({sink}, spdlog::level::info);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  ~CapturedLog() {
    base::install_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::trace);
  }
  std::string text() const { return text_.str(); }

 private:
  std::ostringstream text_;
};

}  // namespace twinsift::testing
