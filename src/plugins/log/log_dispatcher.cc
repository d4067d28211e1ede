/*
 * Decides, formats and delivers log records: log() checks enabled(), escapes or caps unusual
 * messages, formats the line, then writes it now, reports it when logged from inside an output, or
 * queues it. write_mutex_ lets each write_queued caller write whole batches in turn, keeping
 * logged order.
 */
#include "plugins/log/log_dispatcher.h"

#include <fmt/format.h>

#include <exception>
#include <optional>

#include "base/visible_text.h"

namespace twinsift::plugins::log {
namespace {

// Whether this thread is inside the outputs of a dispatcher.
thread_local bool writing_outputs = false;

// Sets the flag for one pass over the outputs and clears it on leaving, exceptions included.
struct WritingOutputs {
  WritingOutputs() { writing_outputs = true; }
  ~WritingOutputs() { writing_outputs = false; }
  WritingOutputs(const WritingOutputs&) = delete;
  WritingOutputs& operator=(const WritingOutputs&) = delete;
};

// Matches whole segments: "app::scan" covers "app::scan" and "app::scan::x" but not
// "app::scanner".
bool covers(std::string_view target_level, std::string_view target) {
  if (!target.starts_with(target_level)) return false;
  return target.size() == target_level.size() ||
         target.substr(target_level.size()).starts_with("::");
}

// Whether a message can be written as it is: within the cap, and only printable ASCII, line feeds
// and backslashes (which the composed mode keeps). Most records are; they are not copied.
bool passes_as_it_is(std::string_view message, std::size_t cap) {
  if (message.size() > cap) return false;
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    // Other controls, DEL and each byte of a multi-byte UTF-8 character force the escaping path.
    if ((byte < 0x20 && byte != '\n') || byte >= 0x7f) return false;
  }
  return true;
}

}  // namespace

LogDispatcher::LogDispatcher(DispatchSettings settings,
                             std::vector<std::shared_ptr<LineSink>> outputs,
                             std::shared_ptr<platform::OutputStream> error_stream)
    : settings_(std::move(settings)),
      outputs_(std::move(outputs)),
      error_stream_(std::move(error_stream)) {
  // Started in the body, after every member the thread reads is initialised.
  if (settings_.write_in_background) writer_ = std::thread([this] { run_writer(); });
}

LogDispatcher::~LogDispatcher() {
  if (writer_.joinable()) {
    {
      // Set under the lock so the writer cannot check, miss the notification and then wait
      // forever.
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    queued_.notify_one();
    writer_.join();
  }
  // Writes whatever was queued after the writer's last batch.
  write_queued();
}

void LogDispatcher::run_writer() {
  for (;;) {
    {
      std::unique_lock lock(queue_mutex_);
      // Wakes with lines even when stopping, so the writer drains the queue before it exits.
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left
    }
    write_queued();
  }
}

void LogDispatcher::write_queued() {
  // Taken before the swap: otherwise two callers could take batches A then B and write B first.
  const std::lock_guard writing(write_mutex_);
  std::vector<QueuedLine> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
    queued_bytes_ = 0;
  }
  for (const QueuedLine& queued : batch) {
    write_to_outputs(FormattedRecord{queued.level, queued.target, queued.line_and_feed});
  }
}

bool LogDispatcher::enabled(const LogRecord& record) const {
  if (record.level == spdlog::level::off) return false;
  spdlog::level::level_enum threshold = settings_.level_filter;
  std::optional<std::size_t> matched;  // the length of the deciding target
  // Longest covering target wins, a later entry on a tie. E.g. app=warn and app::scanner=debug: a
  // record from app::scanner::hasher gets threshold debug.
  for (const auto& [target, level] : settings_.target_levels) {
    if (!covers(target, record.target) || (matched && target.size() < *matched)) continue;
    threshold = level;
    matched = target.size();
  }
  if (record.level < threshold) return false;
  for (const auto& filter : settings_.filters) {
    if (!filter(record)) return false;
  }
  return true;
}

void LogDispatcher::log(const spdlog::details::log_msg& message) {
  // These views point into spdlog's message and live only for this call; queued lines copy target
  // and line.
  LogRecord record{message.time, message.level,
                   std::string_view(message.logger_name.data(), message.logger_name.size()),
                   std::string_view(message.payload.data(), message.payload.size())};
  if (!enabled(record)) return;
  std::string visible;
  if (!passes_as_it_is(record.message, settings_.max_message_bytes)) {
    const std::size_t taken = base::append_visible(
        visible, record.message, base::VisibleMode::kComposed, settings_.max_message_bytes);
    // E.g. when 60000 of 70000 input bytes fit the cap, the line ends " [... 10000 bytes left
    // out]".
    if (taken < record.message.size()) {
      visible += fmt::format(" [... {} bytes left out]", record.message.size() - taken);
    }
    record.message = visible;
  }
  std::string line = settings_.formatter(record);
  line += '\n';
  // A write_queued here would wait on the write_mutex_ this thread may already hold.
  if (writing_outputs) {
    report(line);
    return;
  }
  if (!writer_.joinable()) {
    write_to_outputs(FormattedRecord{record.level, record.target, line});
    return;
  }
  bool too_far_ahead = false;
  {
    std::lock_guard lock(queue_mutex_);
    queued_bytes_ += line.size();
    // The line that crosses the limit is still queued, then drained with the rest below.
    too_far_ahead = queued_bytes_ > settings_.max_queued_bytes;
    queue_.push_back(QueuedLine{record.level, std::string(record.target), std::move(line)});
  }
  // Draining on this thread puts every earlier line out before a warning or error.
  if (record.level >= spdlog::level::warn || too_far_ahead) {
    write_queued();
  } else {
    queued_.notify_one();
  }
}

void LogDispatcher::write_to_outputs(const FormattedRecord& formatted) {
  const WritingOutputs writing;
  for (std::size_t index = 0; index < outputs_.size(); ++index) {
    // One output's failure, however it shows, must not keep the line from the others.
    try {
      if (Result<void> written = outputs_[index]->write(formatted); !written) {
        report(fmt::format("log output {} failed: {}\n", index + 1, written.error().message));
      }
    } catch (const std::exception& failure) {
      report(fmt::format("log output {} failed: {}\n", index + 1, failure.what()));
    } catch (...) {
      report(fmt::format("log output {} failed\n", index + 1));
    }
  }
}

void LogDispatcher::report(std::string_view text) const { error_stream_->write(text); }

}  // namespace twinsift::plugins::log
