/*
 * Keeps what each scan could not read and holds the last finished scan's gaps in one process-wide
 * record behind a mutex. GapCollector logs every warning, counts each one that has a gap code and
 * keeps it, and cuts its list back to the first kMostScanGapsSent by path whenever it reaches
 * twice that, so memory stays bounded however many entries fail. scan_started raises the ticket
 * and drops the old gaps; scan_finished stores gaps only for the newest ticket, and scan_gaps
 * answers an empty ScanGaps until then.
 */
#include "commands/scan_gaps.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "base/visible_text.h"

namespace twinsift::commands {
namespace {

// Ties on path fall to kind, then message, so the entries sent do not depend on the order in which
// threads reported them.
bool by_path(const ScanGap& a, const ScanGap& b) {
  return std::tie(a.path, a.kind, a.message) < std::tie(b.path, b.kind, b.message);
}

// Keeps the first kMostScanGapsSent of `gaps` by path, in that order.
void cut_to_most_sent(std::vector<ScanGap>& gaps) {
  if (gaps.size() > kMostScanGapsSent) {
    // Only the kept front is put in order: of 600 entries, the 300 smallest by path are sorted and
    // the other 300 are dropped.
    std::partial_sort(gaps.begin(), gaps.begin() + kMostScanGapsSent, gaps.end(), by_path);
    gaps.resize(kMostScanGapsSent);
  } else {
    std::sort(gaps.begin(), gaps.end(), by_path);
  }
}

struct LastScan {
  std::mutex mutex;
  std::uint64_t latest_ticket = 0;
  // Set when the scan of latest_ticket has finished.
  std::optional<ScanGaps> gaps;
};

LastScan& last_scan() {
  static LastScan last;
  return last;
}

}  // namespace

std::string_view scan_gap_kind(scanner::WarningKind kind) {
  switch (kind) {
    case scanner::WarningKind::kFolderUnread:
      return "folder";
    case scanner::WarningKind::kFileUnread:
      return "file";
    case scanner::WarningKind::kNameNotUtf8:
      return "name";
    case scanner::WarningKind::kPathTooLong:
      return "too-long";
    case scanner::WarningKind::kLinkUnread:
      return "link";
    case scanner::WarningKind::kIgnoreRules:
    case scanner::WarningKind::kCacheEntry:
    case scanner::WarningKind::kNotWalked:
      break;
  }
  return {};
}

void GapCollector::warning(const scanner::ScanWarning& warning) {
  log_.warning(warning);
  const std::string_view kind = scan_gap_kind(warning.kind);
  // Ignore rules, cache entries and unwalked paths are logged but neither counted nor kept.
  if (kind.empty()) return;
  ScanGap gap{base::visible_text(warning.path), std::string(kind),
              base::visible_text(warning.reason)};
  const std::lock_guard lock(mutex_);
  ++count_;
  kept_.push_back(std::move(gap));
  // Cutting keeps the smallest entries seen so far, and any later entry that belongs among the
  // final first ones is still added after the cut, so the result is the same as sorting
  // everything; count_ keeps counting past the cut.
  if (kept_.size() >= 2 * kMostScanGapsSent) cut_to_most_sent(kept_);
}

ScanGaps GapCollector::gaps() const {
  const std::lock_guard lock(mutex_);
  cut_to_most_sent(kept_);
  return ScanGaps{count_, kept_};
}

std::uint64_t scan_started() {
  LastScan& last = last_scan();
  const std::lock_guard lock(last.mutex);
  last.gaps.reset();
  // The first ticket is 1. A scan that started earlier and finishes after this one has started no
  // longer matches latest_ticket.
  return ++last.latest_ticket;
}

void scan_finished(std::uint64_t ticket, ScanGaps gaps) {
  LastScan& last = last_scan();
  const std::lock_guard lock(last.mutex);
  if (ticket == last.latest_ticket) last.gaps = std::move(gaps);
}

ScanGaps scan_gaps() {
  LastScan& last = last_scan();
  const std::lock_guard lock(last.mutex);
  return last.gaps.value_or(ScanGaps{});
}

}  // namespace twinsift::commands
