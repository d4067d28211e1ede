// The system folders (and swap files) the scan never enters, as one list: the scan excludes them
// with these patterns, and the deletion and the restore refuse every path inside them, as sent or
// where it leads, so that a group the page never got from a scan cannot reach them either.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_operations.h"
#include "platform/result.h"
#include "scanner/paths/path.h"

namespace twinsift::commands {

// The patterns (regular expressions over whole path texts) of the style's system folders.
std::vector<std::string> system_folder_patterns(
    scanner::PathStyle style = scanner::kNativePathStyle);

class SystemFolders {
 public:
  // The native system's folders, or, for tests, the same folders below `root` (which then
  // stands for "/").
  explicit SystemFolders(std::string_view root = "");
  ~SystemFolders();
  SystemFolders(SystemFolders&&) noexcept;
  SystemFolders& operator=(SystemFolders&&) noexcept;

  // Whether the path text names one of the folders or anything inside one.
  bool contain(std::string_view path) const;

  // Succeeds when neither `path` as sent nor where it leads (every link, "." and ".." resolved;
  // for a path not there yet, where its nearest folder that is there leads) lies inside one of
  // the folders; the error names the path and says why it is refused. A path whose end cannot be
  // told (a folder that cannot be read) is checked as sent only: the system stops it there too.
  Result<void> check(const std::string& path, platform::FileOperations& files) const;
  // The same for a path already resolved to `resolved`.
  Result<void> check(const std::string& path, const std::string& resolved) const;

 private:
  struct Patterns;
  std::unique_ptr<Patterns> patterns_;
};

// The native system's folders, made once.
const SystemFolders& native_system_folders();

// Where `path` leads, for a path that need not exist: the resolved path, or that of its nearest
// folder that exists followed by the names below it.
Result<std::string> final_path_of(std::string_view path, platform::FileOperations& files);

}  // namespace twinsift::commands
