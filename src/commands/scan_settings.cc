#include "commands/scan_settings.h"

#include "base/byte_size.h"

namespace twinsift::commands {
namespace {

// Both systems share these: Windows upgrade leftovers, NTFS metadata files and backup files.
const char* const kRelativeExclusions[] = {
    R"(.*\$WINDOWS\.~BT.*)", R"(.*\$Mft$)",     R"(.*\$MftMirr$)", R"(.*\$LogFile$)",
    R"(.*\$Volume$)",        R"(.*\$AttrDef$)", R"(.*\$Bitmap$)",  R"(.*\$Boot$)",
    R"(.*\$BadClus$)",       R"(.*\$Secure$)",  R"(.*\$Upcase$)",  R"(.*\$Extend$)",
    R"(.*\$Quota$)",         R"(.*\$ObjId$)",   R"(.*\$Reparse$)", R"(.*\.bak$)",
    R"(.*\.backup$)",
};

const char* const kWindowsSystemExclusions[] = {
    R"([a-zA-Z]:\\[wW]indows\\.*)", R"([a-zA-Z]:\\ProgramData\\Microsoft\\Windows Defender\\.*)",
    R"([a-zA-Z]:\\pagefile\.sys$)", R"([a-zA-Z]:\\(?:\$Recycle\.Bin|\$RECYCLE\.BIN).*)",
    R"([a-zA-Z]:\\Recovery\\.*)",
};

// Kernel and device trees, the installed system, and swap files: never the user's data, and
// the system's own hard links must stay as they are.
const char* const kPosixSystemExclusions[] = {
    "/proc/.*", "/sys/.*",  "/dev/.*",     "/run/.*",       "/boot/.*",       "/usr/.*",
    "/etc/.*",  "/snap/.*", "/var/lib/.*", R"(/swapfile$)", R"(/swap\.img$)",
};

}  // namespace

std::vector<std::string> default_exclusions(scanner::PathStyle style) {
  std::vector<std::string> patterns;
  if (style == scanner::PathStyle::kWindows) {
    patterns.assign(std::begin(kWindowsSystemExclusions), std::end(kWindowsSystemExclusions));
  } else {
    patterns.assign(std::begin(kPosixSystemExclusions), std::end(kPosixSystemExclusions));
  }
  patterns.insert(patterns.end(), std::begin(kRelativeExclusions), std::end(kRelativeExclusions));
  return patterns;
}

scanner::ScanSettings scan_command_settings(std::vector<scanner::ScanPath> roots) {
  scanner::ScanSettings settings;
  settings.exclude_paths = default_exclusions();
  settings.base_dir = *scanner::path_from_str(".");
  settings.paths = std::move(roots);
  settings.min_size = *base::parse_byte_size("1MB");
  settings.regex_patterns = true;
  return settings;
}

}  // namespace twinsift::commands
