// The fixed settings with which the scan command runs the scan engine: every root the page sends,
// files of at least 1 MB, system folders and backup files excluded, ignore files honoured, and
// hard links of one file counted as one copy.
#pragma once

#include <string>
#include <vector>

#include "scanner/paths/path.h"
#include "scanner/pipeline/scan.h"

namespace twinsift::commands {

// The exclusion patterns (regular expressions) of the style's system. Those that begin with a
// root or a drive apply everywhere; those that begin with ".*" are relative, so the selector
// anchors them to the current directory.
std::vector<std::string> default_exclusions(scanner::PathStyle style = scanner::kNativePathStyle);

scanner::ScanSettings scan_command_settings(std::vector<scanner::ScanPath> roots);

}  // namespace twinsift::commands
