/*
 * Turns scan observer callbacks into console output through the borrowed ScanLog. `stage_begun`
 * records the current phase and swaps in a display suited to that stage. `progress` feeds the
 * current display. `stage_counts` writes the stage's info lines, and `stage_finished` releases the
 * display. `warning` reads the recorded phase to decide whether the message also becomes a console
 * warn line. The phase is an atomic read and written with relaxed order, so warnings from other
 * threads can read it without taking a lock.
 */
#include "scanner/console/scan_console.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "base/byte_size.h"
#include "scanner/pipeline/logged_scan.h"

namespace twinsift::scanner {
namespace {

// The display name of a stage; empty for the one that shows no message.
std::string_view phase_display_name(ScanPhase phase) {
  switch (phase) {
    case ScanPhase::kScanFiles:
      return "Scanning files";
    case ScanPhase::kGroupByPaths:
      return "";
    case ScanPhase::kGroupBySize:
      return "Grouping by size";
    case ScanPhase::kGroupByPrefix:
      return "Grouping by prefix";
    case ScanPhase::kGroupBySuffix:
      return "Grouping by suffix";
    case ScanPhase::kGroupByContents:
      return "Grouping by contents";
    case ScanPhase::kInitializing:
      return "Initializing";
  }
  return "";
}

// "{number}/{count}: {name}" for a stage of kScanStageOrder; the bare name for the set-up.
std::string stage_message(ScanPhase phase) {
  const auto at = std::find(kScanStageOrder.begin(), kScanStageOrder.end(), phase);
  // A phase not listed in kScanStageOrder gets its bare name; a listed one is numbered from 1, so
  // the entry at index 2 of an order of N reads "3/N: name".
  if (at == kScanStageOrder.end()) return std::string(phase_display_name(phase));
  return fmt::format("{}/{}: {}", at - kScanStageOrder.begin() + 1, kScanStageOrder.size(),
                     phase_display_name(phase));
}

// What the report after a grouping stage calls the files it counts.
std::string_view counted_files(ScanPhase phase, ReportedFiles reported) {
  switch (phase) {
    case ScanPhase::kGroupBySize:
      return "candidates after grouping by size";
    case ScanPhase::kGroupByPaths:
      return "candidates after grouping by paths";
    case ScanPhase::kGroupByPrefix:
      return "candidates after grouping by prefix";
    case ScanPhase::kGroupBySuffix:
      return "candidates after grouping by suffix";
    default:
      break;
  }
  // Only reached for phases without a grouping text, such as the contents stage; there the kind of
  // file being reported chooses the wording.
  switch (reported) {
    case ReportedFiles::kUnique:
      return "unique files";
    case ReportedFiles::kUnderReplicated:
      return "under-replicated files";
    case ReportedFiles::kRedundant:
      break;
  }
  return "redundant files";
}

}  // namespace

void ScanConsole::stage_begun(ScanPhase phase, std::optional<std::uint64_t> total) {
  // Stored before the display is swapped, so a warning raised during the new stage is judged by
  // that stage.
  phase_.store(phase, std::memory_order_relaxed);
  switch (phase) {
    case ScanPhase::kInitializing:
    case ScanPhase::kScanFiles:
      display_ = log_.new_spinner(stage_message(phase));
      return;
    case ScanPhase::kGroupBySize:
    case ScanPhase::kGroupByPrefix:
    case ScanPhase::kGroupBySuffix:
      // An unknown total becomes a length of 0, which the bar renders as full.
      display_ = log_.new_item_bar(stage_message(phase), total.value_or(0));
      return;
    case ScanPhase::kGroupByContents:
      display_ = log_.new_byte_bar(stage_message(phase), total.value_or(0));
      return;
    // No display is created here, so `display_` stays as it was left by the previous stage's
    // `stage_finished`.
    case ScanPhase::kGroupByPaths:
      return;
  }
}

void ScanConsole::warning(const ScanWarning& warning) {
  const ScanPhase phase = phase_.load(std::memory_order_relaxed);
  // The hashing stages' warnings are about single files and the cache: the log file keeps them.
  if (!is_hashing_stage(phase)) log_.log_warn(warning.message);
  log_scan_warning(phase, warning.message);
}

void ScanConsole::stage_counts(ScanPhase phase, const StageCounts& counts) {
  // Set-up has no report of its own.
  if (phase == ScanPhase::kInitializing) return;
  if (phase == ScanPhase::kScanFiles) {
    log_.log_info(fmt::format("Scanned {} file entries", counts.entries));
    log_.log_info(fmt::format("Found {} ({}) files matching selection criteria", counts.files,
                              base::format_byte_size(counts.bytes)));
    return;
  }
  // Each grouping stage yields one line: the file count, the byte total as byte-size text, then
  // the wording from counted_files.
  log_.log_info(fmt::format("Found {} ({}) {}", counts.files, base::format_byte_size(counts.bytes),
                            counted_files(phase, counts.reported)));
}

// Called after the stage's counts have been logged, so the report lines have already been printed
// while the display was still in place.
void ScanConsole::stage_finished(ScanPhase) { display_.release(); }

}  // namespace twinsift::scanner
