/*
 * Each call that makes, moves or removes a name is passed to the wrapped FileOperations, and its
 * answer goes through noted. noted records the parent folder of each touched path and whether the
 * call failed as not found, all under one mutex, so groups run in parallel can share a tracker.
 * The readers take copies under the same lock.
 */
#include "commands/change_tracker.h"

#include "platform/parent_folder.h"

namespace twinsift::commands {

std::set<std::string> ChangeTracker::folders() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

bool ChangeTracker::path_lost() const {
  std::lock_guard lock(mutex_);
  return path_lost_;
}

Result<void> ChangeTracker::noted(Result<void> answer,
                                  std::initializer_list<std::string_view> paths) {
  std::lock_guard lock(mutex_);
  for (const std::string_view path : paths) folders_.emplace(platform::parent_folder(path));
  // Sticky: once any call fails as not found, path_lost stays true whatever later calls answer.
  path_lost_ = path_lost_ || (!answer && answer.error().kind() == ErrorKind::kNotFound);
  return answer;
}

Result<void> ChangeTracker::rename_no_replace(std::string_view from, std::string_view to) {
  // A rename changes both folders' entries, so both are noted.
  return noted(files_.rename_no_replace(from, to), {from, to});
}

Result<void> ChangeTracker::hard_link(std::string_view existing, std::string_view link) {
  return noted(files_.hard_link(existing, link), {link});
}

Result<void> ChangeTracker::remove(std::string_view path) {
  return noted(files_.remove(path), {path});
}

Result<void> ChangeTracker::copy_file(std::string_view from, std::string_view to,
                                      std::optional<std::int64_t> modified_ns) {
  return noted(files_.copy_file(from, to, modified_ns), {to});
}

Result<void> ChangeTracker::set_modified_time(std::string_view path, std::int64_t modified_ns) {
  // No name changes, so no folder is noted, but a not-found answer still sets path_lost.
  return noted(files_.set_modified_time(path, modified_ns), {});
}

Result<void> ChangeTracker::sync_folder(std::string_view folder) {
  // Not noted, so syncing the noted folders never changes what folders() answers.
  return files_.sync_folder(folder);
}

}  // namespace twinsift::commands
