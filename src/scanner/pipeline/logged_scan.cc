/*
 * Sends each scan warning to the program's log at level warn: under the hasher target when the
 * current phase is one of the three hashing stages, and under the general scanner target
 * otherwise.
 */
#include "scanner/pipeline/logged_scan.h"

#include "base/logging.h"

namespace twinsift::scanner {
namespace {

constexpr base::LogTarget kHashingLog("app::scanner::hasher");
constexpr base::LogTarget kScanLog("app::scanner");

}  // namespace

bool is_hashing_stage(ScanPhase phase) {
  return phase == ScanPhase::kGroupByPrefix || phase == ScanPhase::kGroupBySuffix ||
         phase == ScanPhase::kGroupByContents;
}

void log_scan_warning(ScanPhase phase, std::string_view message) {
  if (is_hashing_stage(phase)) {
    kHashingLog.warn("{}", message);
  } else {
    kScanLog.warn("{}", message);
  }
}

}  // namespace twinsift::scanner
