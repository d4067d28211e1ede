// The logging facade: every module logs records with a target (the module path, such as
// "app::scanner::hasher") and a level. Records go to the process-wide sinks; until the log
// plugin installs its outputs, that is standard error.
//
// Each target is one spdlog logger named after the target, so sinks and formatters see the
// target as the logger's name. Safe to use from any thread.
#pragma once

#include <spdlog/spdlog.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace twinsift::base {

// The longest message one record writes, in bytes; the rest of a longer one is replaced by a note
// of how many bytes were left out. 64 KiB holds any message the program means to write (a
// path is at most 4 KiB, a debug dump of a few hundred groups fits) while a page's or a
// command's argument of any size costs the log at most this much per record.
inline constexpr std::size_t kMaxLogRecordBytes = 64 * 1024;

// Where a module's records go. Cheap to keep as a constant; the logger is made on first use.
class LogTarget {
 public:
  explicit constexpr LogTarget(std::string_view name) : name_(name) {}
  std::string_view name() const { return name_; }
  spdlog::logger& logger() const;

  template <class... Args>
  void trace(spdlog::format_string_t<Args...> format, Args&&... args) const {
    logger().trace(format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void debug(spdlog::format_string_t<Args...> format, Args&&... args) const {
    logger().debug(format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void info(spdlog::format_string_t<Args...> format, Args&&... args) const {
    logger().info(format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void warn(spdlog::format_string_t<Args...> format, Args&&... args) const {
    logger().warn(format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void error(spdlog::format_string_t<Args...> format, Args&&... args) const {
    logger().error(format, std::forward<Args>(args)...);
  }

 private:
  std::string_view name_;
};

// Replaces the sinks of every target, present and future, and sets the level they pass. Meant
// for tests and tools (the program itself installs its logger once, below): records logged on
// other threads meanwhile may race with it.
void install_sinks(std::vector<spdlog::sink_ptr> sinks, spdlog::level::level_enum level);

// The program's logger, installed once at start-up (by the log plugin) and kept until the
// process ends: install_sinks, refused with "attempted to set a logger after the logging system
// was already initialized" when a process logger is already in place. Only the first call
// counts, even when it comes with no sinks.
Result<void> install_process_logger(std::vector<spdlog::sink_ptr> sinks,
                                    spdlog::level::level_enum level);

// Flushes every installed sink: a sink that writes in the background has written every record
// logged before the call when it returns. The program calls it before it exits.
void flush_log();

}  // namespace twinsift::base
