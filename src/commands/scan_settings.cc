#include "commands/scan_settings.h"

#include "base/byte_size.h"
#include "commands/system_folders.h"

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

// A file waiting under a backup name (backup_name.h) is another run's, on any drive: it waits to
// be put back, and a deletion that linked it would lose it.
const char* const kNativeBackupNames = R"(/.*\.\.tmp-dedupe$)";
const char* const kWindowsBackupNames = R"([a-zA-Z]:\\.*\.\.tmp-dedupe$)";

}  // namespace

std::vector<std::string> default_exclusions(scanner::PathStyle style) {
  // The same list the deletion and the restore refuse paths by.
  std::vector<std::string> patterns = system_folder_patterns(style);
  patterns.insert(patterns.end(), std::begin(kRelativeExclusions), std::end(kRelativeExclusions));
  patterns.emplace_back(style == scanner::kNativePathStyle ? kNativeBackupNames
                                                           : kWindowsBackupNames);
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
