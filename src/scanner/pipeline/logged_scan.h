// A scan's warnings in the program's log, and the observer of a scan that no terminal shows (the
// window program's): it keeps the warnings and drops the stages, progress and counts.
//
// Warnings of the hashing stages (files that could not be read, cache entries that could not be
// used) go under the target "app::scanner::hasher", every other warning (a name that is not valid
// UTF-8, a path the system refuses as too long, a folder that cannot be read) under
// "app::scanner", both at level warn. A program started from the menu has no console anyone
// reads: the log file is where a user finds which files a scan left out.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "scanner/pipeline/scan_observer.h"

namespace twinsift::scanner {

// Whether `phase` hashes files: its warnings are about files and the cache, not about the walk.
bool is_hashing_stage(ScanPhase phase);

// Writes a warning met during `phase` to the program's log, under the target its stage calls for.
void log_scan_warning(ScanPhase phase, std::string_view message);

class LoggedScan final : public ScanObserver {
 public:
  void stage_begun(ScanPhase phase, std::optional<std::uint64_t>) override {
    phase_.store(phase, std::memory_order_relaxed);
  }
  void progress(std::uint64_t) override {}
  void warning(const ScanWarning& warning) override {
    log_scan_warning(phase_.load(std::memory_order_relaxed), warning.message);
  }
  void stage_counts(ScanPhase, const StageCounts&) override {}
  void stage_finished(ScanPhase) override {}

 private:
  // Warnings come from the stage's threads while the scan's thread may begin the next stage.
  std::atomic<ScanPhase> phase_{ScanPhase::kInitializing};
};

}  // namespace twinsift::scanner
