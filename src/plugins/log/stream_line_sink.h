// Log lines on a console stream (standard output or standard error), each ended by a line feed.
#pragma once

#include <memory>

#include "platform/console.h"
#include "plugins/log/line_sink.h"

namespace twinsift::plugins::log {

class StreamLineSink final : public LineSink {
 public:
  explicit StreamLineSink(std::shared_ptr<platform::OutputStream> stream)
      : stream_(std::move(stream)) {}

  // Never fails: a closed console swallows what is written.
  Result<void> write(const FormattedRecord& record) override {
    stream_->write(record.line_and_feed);
    return {};
  }

 private:
  std::shared_ptr<platform::OutputStream> stream_;
};

}  // namespace twinsift::plugins::log
