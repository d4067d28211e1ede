// What the last finished scan could not read: folders it could not open or list, files whose
// status or bytes it could not read, names that are not valid UTF-8 and paths the system refuses
// as too long. A scan that did not look everywhere must not read as complete, so the page asks
// for these after every scan (command scan_gaps). The scan command's own answer stays a list of
// groups, which other callers rely on; its gaps are kept here, in memory, from its end until the
// next scan starts. Cache entries the scan could not use and ignore files it could not read are
// not gaps: the files were read all the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "json/record_shape.h"
#include "scanner/pipeline/logged_scan.h"
#include "scanner/pipeline/scan_observer.h"

namespace twinsift::commands {

// One entry a scan could not read.
struct ScanGap {
  // The path as visible text (base::visible_text, as the log shows it): valid UTF-8 whatever the
  // bytes of the name, with hidden characters, invalid bytes and the backslash escaped.
  std::string path;
  // Why, as a code the page puts in words: "folder" (could not be opened or listed), "file"
  // (its status or bytes could not be read), "name" (not valid UTF-8), "too-long" (the system
  // refuses the path as too long), "link" (a link to follow that could not be read).
  std::string kind;
  // The system's message (visible text); empty when the scan found the fault itself.
  std::string message;

  friend bool operator==(const ScanGap&, const ScanGap&) = default;
};

// How many entries to send at most: enough to see what is wrong, few enough for any page.
inline constexpr std::size_t kMostScanGapsSent = 300;

struct ScanGaps {
  std::uint64_t count = 0;       // every entry the scan could not read
  std::vector<ScanGap> entries;  // the first kMostScanGapsSent of them by path, in that order
};

// The code of a warning kind that leaves an entry out; empty for any other kind.
std::string_view scan_gap_kind(scanner::WarningKind kind);

// The observer of the scan command: every warning goes to the program's log (LoggedScan), and
// each that leaves an entry out is kept as a gap. Any thread.
class GapCollector final : public scanner::ScanObserver {
 public:
  void stage_begun(scanner::ScanPhase phase, std::optional<std::uint64_t> total) override {
    log_.stage_begun(phase, total);
  }
  void progress(std::uint64_t) override {}
  void warning(const scanner::ScanWarning& warning) override;
  void stage_counts(scanner::ScanPhase, const scanner::StageCounts&) override {}
  void stage_finished(scanner::ScanPhase phase) override { log_.stage_finished(phase); }

  // The gaps so far, the entries in order and cut to kMostScanGapsSent.
  ScanGaps gaps() const;

 private:
  scanner::LoggedScan log_;
  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
  // Cut back to the first kMostScanGapsSent by path whenever it holds twice as many.
  mutable std::vector<ScanGap> kept_;
};

// A scan starts: the last one's gaps are forgotten. Answers the scan's ticket for scan_finished.
std::uint64_t scan_started();

// The scan of `ticket` has finished with `gaps`; kept unless another scan started since.
void scan_finished(std::uint64_t ticket, ScanGaps gaps);

// The command's answer: the gaps of the last scan, when it finished and no other scan has
// started since; none otherwise.
ScanGaps scan_gaps();

}  // namespace twinsift::commands

namespace twinsift::json {

template <>
struct RecordShape<commands::ScanGap> {
  static constexpr std::string_view name = "ScanGap";
  static constexpr auto fields = std::make_tuple(field("path", &commands::ScanGap::path),
                                                 field("kind", &commands::ScanGap::kind),
                                                 field("message", &commands::ScanGap::message));
};

template <>
struct RecordShape<commands::ScanGaps> {
  static constexpr std::string_view name = "ScanGaps";
  static constexpr auto fields = std::make_tuple(field("count", &commands::ScanGaps::count),
                                                 field("entries", &commands::ScanGaps::entries));
};

}  // namespace twinsift::json
