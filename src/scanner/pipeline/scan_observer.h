// What a scan tells whoever watches it, and nothing of how that is shown: which stage runs, how
// far it has got, what went wrong with single entries and files, and what each stage found.
//
// For each stage, in the order of kScanStageOrder after kInitializing: stage_begun, then any
// number of progress and warning calls, from any threads at once, then stage_counts (not for
// kInitializing, and not when the scan fails in the stage) and stage_finished (always). No
// progress or warning call of a stage is still running when its stage_finished comes, and
// stage_begun and stage_finished come from the thread running the scan. An observer must take
// progress cheaply: the engine reports every entry walked, every file hashed and every block read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/result.h"

namespace twinsift::scanner {

enum class ScanPhase : std::uint8_t {
  kScanFiles = 0,
  kGroupByPaths = 1,
  kGroupBySize = 2,
  kGroupByPrefix = 3,
  kGroupBySuffix = 4,
  kGroupByContents = 5,
  kInitializing = 6,  // set-up: settings checked, devices listed, cache opened; no stage number
};

// The stages in the order they run.
inline constexpr std::array<ScanPhase, 6> kScanStageOrder = {
    ScanPhase::kScanFiles,     ScanPhase::kGroupBySize,   ScanPhase::kGroupByPaths,
    ScanPhase::kGroupByPrefix, ScanPhase::kGroupBySuffix, ScanPhase::kGroupByContents,
};

// What the files counted by the last stage are: the copies beyond those the rule allows, the
// copies missing below it, or the files with no other copy.
enum class ReportedFiles : std::uint8_t { kRedundant, kUnderReplicated, kUnique };

struct StageCounts {
  // kScanFiles: the files the selection took. Later stages: what count_groups counts over the
  // groups the stage hands on (candidates, and in the last stage the files it reports).
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;                           // kScanFiles: every entry walked
  ReportedFiles reported = ReportedFiles::kRedundant;  // kGroupByContents: what `files` are
};

// What a warning is about. The first kinds are parts of the drives the scan did not look at (a
// caller that shows the result must say so: the scan did not look everywhere); the others cost
// nothing of what the scan could find.
enum class WarningKind : std::uint8_t {
  kFolderUnread,  // a folder that could not be opened or listed: nothing below it was seen
  kFileUnread,    // a file whose status or bytes could not be read
  kNameNotUtf8,   // an entry whose name is not valid UTF-8, passed over with all it holds
  kPathTooLong,   // a folder or file whose path the system refuses as too long
  kLinkUnread,    // a symbolic link to follow whose target could not be read
  kIgnoreRules,   // an ignore file that could not be read: its folder was walked all the same
  kCacheEntry,    // a cache entry that could not be used: the file was read all the same
  kNotWalked,     // a folder the settings keep the scan out of (recursion turned off)
};

// Whether a warning of `kind` means the scan left an entry out that it meant to look at.
constexpr bool leaves_entry_out(WarningKind kind) {
  switch (kind) {
    case WarningKind::kFolderUnread:
    case WarningKind::kFileUnread:
    case WarningKind::kNameNotUtf8:
    case WarningKind::kPathTooLong:
    case WarningKind::kLinkUnread:
      return true;
    case WarningKind::kIgnoreRules:
    case WarningKind::kCacheEntry:
    case WarningKind::kNotWalked:
      break;
  }
  return false;
}

// `fallback`, unless the system refused the path as too long, which says more.
inline WarningKind unread_kind(const Error& error, WarningKind fallback) {
  return error.kind() == ErrorKind::kNameTooLong ? WarningKind::kPathTooLong : fallback;
}

// One warning. The views are valid during the call only.
struct ScanWarning {
  WarningKind kind;
  std::string_view path;     // the entry concerned, its bytes as the system gave them; may be empty
  std::string_view reason;   // the system's message; empty when the scan found the fault itself
  std::string_view message;  // the warning for people, naming the path (quoted) and the reason
};

class ScanObserver {
 public:
  virtual ~ScanObserver() = default;

  // `total` is the progress the stage expects, when it knows it in advance: the files of the
  // size, prefix and suffix stages, the bytes of the contents stage.
  virtual void stage_begun(ScanPhase phase, std::optional<std::uint64_t> total) = 0;
  // `amount` more done in the current stage: entries walked (kScanFiles), files grouped or
  // hashed (size, prefix, suffix), bytes hashed or answered by the cache (contents).
  virtual void progress(std::uint64_t amount) = 0;
  // An entry or file the scan had to leave out, or a cache entry it could not use; the scan goes
  // on.
  virtual void warning(const ScanWarning& warning) = 0;
  virtual void stage_counts(ScanPhase phase, const StageCounts& counts) = 0;
  virtual void stage_finished(ScanPhase phase) = 0;
};

}  // namespace twinsift::scanner
