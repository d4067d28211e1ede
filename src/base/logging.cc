/*
 * Keeps one process-wide list of sinks and a level in a Dispatch made on first use, and gives each
 * target an spdlog logger registered under its name that shares those sinks. install_sinks
 * replaces the list and pushes it into every logger already registered, while loggers made later
 * copy it when they are built. flush_log copies the list under the lock and flushes it outside.
 */
#include "base/logging.h"

#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <mutex>

namespace twinsift::base {
namespace {

spdlog::sink_ptr default_sink() {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  sink->set_pattern("[%Y-%m-%d][%H:%M:%S][%n][%l] %v");
  return sink;
}

// Formatting belongs to the sinks: a logger's own pattern would overwrite that of every sink.
struct Dispatch {
  std::mutex mutex;
  std::vector<spdlog::sink_ptr> sinks{default_sink()};
  spdlog::level::level_enum level = spdlog::level::trace;
};

Dispatch& dispatch() {
  static Dispatch instance;
  return instance;
}

}  // namespace

spdlog::logger& LogTarget::logger() const {
  const std::string name(name_);
  // The first lookup takes no lock; the second, under the mutex, keeps two threads from both
  // building and registering a logger of the same name.
  if (auto existing = spdlog::get(name)) return *existing;
  Dispatch& shared = dispatch();
  std::lock_guard lock(shared.mutex);
  if (auto existing = spdlog::get(name)) return *existing;  // made while we waited
  auto made = std::make_shared<spdlog::logger>(name, shared.sinks.begin(), shared.sinks.end());
  made->set_level(shared.level);
  spdlog::register_logger(made);
  return *made;
}

void install_sinks(std::vector<spdlog::sink_ptr> sinks, spdlog::level::level_enum level) {
  Dispatch& shared = dispatch();
  std::lock_guard lock(shared.mutex);
  shared.sinks = std::move(sinks);
  shared.level = level;
  // Existing loggers get the new sinks and level here; loggers made afterwards take them from
  // shared.sinks and shared.level.
  spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
    logger->sinks() = shared.sinks;
    logger->set_level(level);
  });
}

Result<void> install_process_logger(std::vector<spdlog::sink_ptr> sinks,
                                    spdlog::level::level_enum level) {
  static std::atomic<bool> installed{false};
  // The flag is set before the sinks go in, so a second call is refused even when the first
  // brought no sinks.
  if (installed.exchange(true)) {
    return plain_error(
        "attempted to set a logger after the logging system was already initialized");
  }
  install_sinks(std::move(sinks), level);
  return {};
}

void flush_log() {
  std::vector<spdlog::sink_ptr> sinks;
  {
    Dispatch& shared = dispatch();
    std::lock_guard lock(shared.mutex);
    sinks = shared.sinks;
  }
  // Flushing happens outside the lock, so a slow sink does not hold up new loggers or
  // install_sinks.
  for (const spdlog::sink_ptr& sink : sinks) sink->flush();
}

}  // namespace twinsift::base
