// The scan as the program shows it: the observer that turns a scan's stages and counts into the
// console's displays and info lines, and its warnings into warn lines, all through a ScanLog.
//
// Each stage but GroupByPaths gets a display: a spinner for "Initializing" and for the walk, an
// item bar for the size, prefix and suffix stages, a byte bar for the contents stage. A stage's
// display carries the message "{number}/{count}: {name}", numbered by the stage's place in
// kScanStageOrder, and is released once the stage's report has been written above it.
//
// Every warning goes to the program's log as scanner/pipeline/logged_scan.h says; those of the
// hashing stages (single files, cache entries) only there, every other one is a console warn line
// too. Paths in them are in their escaped display form.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "scanner/console/log.h"
#include "scanner/pipeline/scan_observer.h"

namespace twinsift::scanner {

class ScanConsole final : public ScanObserver {
 public:
  // `log` must outlive the console.
  explicit ScanConsole(ScanLog& log) : log_(log) {}

  void stage_begun(ScanPhase phase, std::optional<std::uint64_t> total) override;
  void progress(std::uint64_t amount) override { display_.add_to_position(amount); }
  void warning(const ScanWarning& warning) override;
  void stage_counts(ScanPhase phase, const StageCounts& counts) override;
  void stage_finished(ScanPhase phase) override;

 private:
  ScanLog& log_;
  // Replaced only between stages, while no progress call can run.
  ScanBar display_;
  std::atomic<ScanPhase> phase_{ScanPhase::kInitializing};
};

}  // namespace twinsift::scanner
