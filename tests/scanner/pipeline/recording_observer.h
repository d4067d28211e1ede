// A scan observer for tests: keeps every stage a scan announced, with its expected total, the
// progress it reported, its counts and its warnings, so that tests assert numbers rather than
// the console's text. Safe for the engine's many threads, like any observer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/pipeline/scan_observer.h"

namespace twinsift::scanner::testing {

class RecordingObserver final : public ScanObserver {
 public:
  // A warning as it came, its views copied.
  struct Warning {
    WarningKind kind;
    std::string path;
    std::string reason;
    std::string message;
  };

  struct Stage {
    ScanPhase phase;
    std::optional<std::uint64_t> total = std::nullopt;
    std::uint64_t progress = 0;  // set when the stage finishes
    std::optional<StageCounts> counts = std::nullopt;
    std::vector<std::string> warnings = {};
    bool finished = false;
  };

  void stage_begun(ScanPhase phase, std::optional<std::uint64_t> total) override {
    const std::lock_guard lock(mutex_);
    stages_.push_back(Stage{.phase = phase, .total = total});
    progress_.store(0);
  }
  void progress(std::uint64_t amount) override { progress_.fetch_add(amount); }
  void warning(const ScanWarning& warning) override {
    const std::lock_guard lock(mutex_);
    warnings_.emplace_back(warning.message);
    records_.push_back(Warning{warning.kind, std::string(warning.path), std::string(warning.reason),
                               std::string(warning.message)});
    if (!stages_.empty() && !stages_.back().finished) {
      stages_.back().warnings.emplace_back(warning.message);
    }
  }
  void stage_counts(ScanPhase phase, const StageCounts& counts) override {
    const std::lock_guard lock(mutex_);
    if (!stages_.empty() && stages_.back().phase == phase) stages_.back().counts = counts;
  }
  void stage_finished(ScanPhase phase) override {
    const std::lock_guard lock(mutex_);
    if (stages_.empty() || stages_.back().phase != phase) return;
    stages_.back().progress = progress_.exchange(0);
    stages_.back().finished = true;
  }

  // The stages in the order they began.
  std::vector<Stage> stages() const {
    const std::lock_guard lock(mutex_);
    return stages_;
  }
  // The stage's record; a record with no counts when the stage never began.
  Stage stage(ScanPhase phase) const {
    const std::lock_guard lock(mutex_);
    for (const Stage& stage : stages_) {
      if (stage.phase == phase) return stage;
    }
    return Stage{.phase = phase};
  }
  // Progress reported since the last stage began or finished.
  std::uint64_t pending_progress() const { return progress_.load(); }
  // Every warning's message so far, in order, and forgets them.
  std::vector<std::string> take_warnings() {
    const std::lock_guard lock(mutex_);
    records_.clear();
    return std::exchange(warnings_, {});
  }
  // The kinds of the warnings so far, in order, keeping them.
  std::vector<WarningKind> warning_kinds() const {
    const std::lock_guard lock(mutex_);
    std::vector<WarningKind> kinds;
    for (const Warning& record : records_) kinds.push_back(record.kind);
    return kinds;
  }
  // The same as whole records.
  std::vector<Warning> take_warning_records() {
    const std::lock_guard lock(mutex_);
    warnings_.clear();
    return std::exchange(records_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Stage> stages_;
  std::vector<std::string> warnings_;
  std::vector<Warning> records_;
  std::atomic<std::uint64_t> progress_{0};
};

}  // namespace twinsift::scanner::testing
