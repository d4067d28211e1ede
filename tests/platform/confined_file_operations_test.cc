/*
 * Checks that confined_file_operations refuses a symbolic link on any component of a path, with
 * kThroughSymbolicLink and one fixed message, and leaves the 0600 file behind the link untouched.
 * Each entry of path_calls runs on a fresh Layout. A Snapshot of the private file taken before the
 * call is compared after it. Other tests check that the same calls work on link-free paths, and
 * that both folder-opening methods agree. They also check a folder swapped between two calls
 * through FaultyFileOperations, and a real race against a child process that keeps exchanging a
 * folder with a link.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_operations.h"
#include "platform/filesystem.h"
#include "platform/posix/path_anchor.h"
#include "platform/testing/child_process.h"
#include "platform/testing/faulty_file_operations.h"
#include "scratch_dir.h"

namespace twinsift::platform {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

// Every refusal carries this same text, whichever call refused.
constexpr const char* kLinkMessage =
    "a folder on the path or the file itself is a symbolic link (os error 40)";
// This time in nanoseconds has a non-zero fractional part, so a call that kept only whole seconds
// would show.
constexpr std::int64_t kOldTime = 1'000'000'000'123'456'789;

template <class T>
Result<void> as_void(const Result<T>& answer) {
  // The value is dropped and the error passed on, so calls with different result types fit in one
  // table.
  if (!answer) return answer.error();
  return {};
}

// What another user's private file must still be after every refused call.
struct Snapshot {
  std::string content;
  struct stat info {};
  std::vector<std::string> folder;  // the names in its folder

  // The content is read, or marked "<unreadable>". lstat describes the entry itself without
  // following a link. The sorted names of its folder show any entry added, removed or renamed
  // beside the file.
  static Snapshot of(const std::string& path) {
    Snapshot snapshot;
    snapshot.content = read_file(path).ok() ? *read_file(path) : std::string("<unreadable>");
    EXPECT_EQ(::lstat(path.c_str(), &snapshot.info), 0) << path;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(path).parent_path())) {
      snapshot.folder.push_back(entry.path().filename().string());
    }
    std::sort(snapshot.folder.begin(), snapshot.folder.end());
    return snapshot;
  }
};

void expect_unchanged(const Snapshot& before, const std::string& path, const std::string& context) {
  const Snapshot after = Snapshot::of(path);
  EXPECT_EQ(after.content, before.content) << context;
  EXPECT_EQ(after.info.st_ino, before.info.st_ino) << context;
  EXPECT_EQ(after.info.st_mode, before.info.st_mode) << context;
  EXPECT_EQ(after.info.st_uid, before.info.st_uid) << context;
  EXPECT_EQ(after.info.st_gid, before.info.st_gid) << context;
  // The link count moves if a hard link to the private file was made.
  EXPECT_EQ(after.info.st_nlink, before.info.st_nlink) << context;
  EXPECT_EQ(after.info.st_mtim.tv_sec, before.info.st_mtim.tv_sec) << context;
  EXPECT_EQ(after.info.st_mtim.tv_nsec, before.info.st_mtim.tv_nsec) << context;
  // Any change of owner, mode, list, attributes or links moves the change time.
  EXPECT_EQ(after.info.st_ctim.tv_sec, before.info.st_ctim.tv_sec) << context;
  EXPECT_EQ(after.info.st_ctim.tv_nsec, before.info.st_ctim.tv_nsec) << context;
  EXPECT_EQ(after.folder, before.folder) << context;
}

// One call of the interface on `path`; other paths it needs lie in `spare` (a plain folder).
struct PathCall {
  const char* name;
  std::function<Result<void>(FileOperations&, const std::string& path, const std::string& spare)>
      call;
  bool path_names_new_entry = false;  // `path` is where something is made
  bool reports_link_at_end = false;   // a link at the end is the entry asked about, not refused
};

// Each entry calls one interface method on `path`. The other path it needs lies in the plain spare
// folder, so a refusal can only come from `path`.
std::vector<PathCall> path_calls() {
  return {
      {"resolve", [](FileOperations& ops, const std::string& p,
                     const std::string&) { return as_void(ops.resolve(p)); }},
      {"status", [](FileOperations& ops, const std::string& p,
                    const std::string&) { return as_void(ops.status(p)); }},
      {"entry_status",
       [](FileOperations& ops, const std::string& p, const std::string&) {
         return as_void(ops.entry_status(p));
       },
       false, true},
      {"mount_of", [](FileOperations& ops, const std::string& p,
                      const std::string&) { return as_void(ops.mount_of(p)); }},
      {"hold", [](FileOperations& ops, const std::string& p,
                  const std::string&) { return as_void(ops.hold(p)); }},
      {"lease", [](FileOperations& ops, const std::string& p,
                   const std::string&) { return as_void(ops.lease(p)); }},
      {"owner", [](FileOperations& ops, const std::string& p,
                   const std::string&) { return as_void(ops.owner(p)); }},
      {"rename from",
       [](FileOperations& ops, const std::string& p, const std::string& spare) {
         return ops.rename_no_replace(p, spare + "/renamed");
       }},
      {"rename to",
       [](FileOperations& ops, const std::string& p, const std::string& spare) {
         // spare/file always exists, so the "to" calls can fail only because of `path`.
         return ops.rename_no_replace(spare + "/file", p);
       },
       true},
      {"hard link from",
       [](FileOperations& ops, const std::string& p, const std::string& spare) {
         return ops.hard_link(p, spare + "/linked");
       }},
      {"hard link to",
       [](FileOperations& ops, const std::string& p, const std::string& spare) {
         return ops.hard_link(spare + "/file", p);
       },
       true},
      {"remove",
       [](FileOperations& ops, const std::string& p, const std::string&) { return ops.remove(p); }},
      {"copy from",
       [](FileOperations& ops, const std::string& p, const std::string& spare) {
         return ops.copy_file(p, spare + "/copy", kOldTime);
       }},
      {"copy to",
       [](FileOperations& ops, const std::string& p, const std::string& spare) {
         return ops.copy_file(spare + "/file", p, kOldTime);
       },
       true},
      {"same content, first",
       [](FileOperations& ops, const std::string& p, const std::string& spare) {
         return as_void(ops.same_content(p, spare + "/file"));
       }},
      {"same content, second",
       [](FileOperations& ops, const std::string& p, const std::string& spare) {
         return as_void(ops.same_content(spare + "/file", p));
       }},
      {"security", [](FileOperations& ops, const std::string& p,
                      const std::string&) { return as_void(ops.security(p)); }},
      {"access_acl", [](FileOperations& ops, const std::string& p,
                        const std::string&) { return as_void(ops.access_acl(p)); }},
      {"flags", [](FileOperations& ops, const std::string& p,
                   const std::string&) { return as_void(ops.flags(p)); }},
      {"user_attributes", [](FileOperations& ops, const std::string& p,
                             const std::string&) { return as_void(ops.user_attributes(p)); }},
      {"set_modified_time", [](FileOperations& ops, const std::string& p,
                               const std::string&) { return ops.set_modified_time(p, kOldTime); }},
  };
}

// A folder of each case: `plain/` (the user's), `private/file` (another user's, 0600), `via` a
// link to `private`, `plain/link` a link to `private/file`, `spare/` with a file of its own.
struct Layout {
  std::string plain;
  std::string private_file;
  std::string via;
  std::string spare;

  static Layout make(const ScratchDir& dir, const std::string& name) {
    const fs::path root = dir.path() / name;
    fs::create_directories(root / "plain");
    fs::create_directories(root / "private");
    fs::create_directories(root / "spare");
    Layout layout{(root / "plain").string(), (root / "private" / "file").string(),
                  (root / "via").string(), (root / "spare").string()};
    dir.write(fs::path(name) / "plain" / "file", "mine");
    dir.write(fs::path(name) / "private" / "file", "private");
    dir.write(fs::path(name) / "spare" / "file", "spare");
    // The private file is readable and writable by its owner alone.
    fs::permissions(layout.private_file, fs::perms(0600));
    // `via` links to the private folder, so via/file reaches the private file through a linked
    // folder.
    fs::create_directory_symlink(root / "private", root / "via");
    // plain/link points straight at the private file, so the link is the last component of the
    // path.
    fs::create_symlink(layout.private_file, root / "plain" / "link");
    return layout;
  }
};

TEST(ConfinedFileOperations, EveryCallRefusesALinkOnThePathAndTouchesNothingBehindIt) {
  const ScratchDir dir("confined-refusals");
  FileOperations& ops = confined_file_operations();
  int case_number = 0;
  for (const PathCall& call : path_calls()) {
    struct Way {
      const char* name;
      std::function<std::string(const Layout&)> path;
      bool at_end;
    };
    const std::vector<Way> ways = {
        {"through a linked folder",
         [&](const Layout& l) { return l.via + (call.path_names_new_entry ? "/new" : "/file"); },
         false},
        {"at the end", [](const Layout& l) { return l.plain + "/link"; }, true},
    };
    for (const Way& way : ways) {
      // A new entry's name that is taken is refused for being taken, whatever it is.
      if (way.at_end && call.path_names_new_entry) continue;
      const std::string context = std::string(call.name) + " " + way.name;
      // Each call and way gets its own numbered layout, so one call's effects never reach another
      // case.
      const Layout layout = Layout::make(dir, "case-" + std::to_string(++case_number));
      const Snapshot before = Snapshot::of(layout.private_file);
      const std::string path = way.path(layout);

      const Result<void> answer = call.call(ops, path, layout.spare);
      // entry_status on plain/link succeeds and describes the link itself, kind kSymlink, without
      // following it.
      if (way.at_end && call.reports_link_at_end) {
        EXPECT_TRUE(answer.ok()) << context << ": " << answer.error().message;
        EXPECT_EQ(ops.entry_status(path)->kind, FileKind::kSymlink) << context;
      } else {
        ASSERT_FALSE(answer.ok()) << context;
        EXPECT_EQ(answer.error().kind(), ErrorKind::kThroughSymbolicLink) << context;
        EXPECT_EQ(answer.error().message, kLinkMessage) << context;
      }
      expect_unchanged(before, layout.private_file, context);
      // `via` must still be a link, so no call replaced or removed it.
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(layout.via))) << context;
    }
  }
}

TEST(ConfinedFileOperations, EveryCallWorksOnAPathWithoutLinks) {
  const ScratchDir dir("confined-plain");
  FileOperations& ops = confined_file_operations();
  int case_number = 0;
  for (const PathCall& call : path_calls()) {
    const Layout layout = Layout::make(dir, "case-" + std::to_string(++case_number));
    // New-entry calls get plain/new, which is free. All others get plain/file, which exists.
    const std::string path = layout.plain + (call.path_names_new_entry ? "/new" : "/file");
    const Result<void> answer = call.call(ops, path, layout.spare);
    EXPECT_TRUE(answer.ok()) << call.name << ": " << answer.error().message;
  }
  // What the calls did, where it shows.
  const Layout layout = Layout::make(dir, "effects");
  const std::string file = layout.plain + "/file";
  ASSERT_TRUE(ops.set_modified_time(file, kOldTime).ok());
  // The time is kept exactly, nanoseconds included.
  EXPECT_EQ(file_status(file, false)->modified_ns, kOldTime);
  ASSERT_TRUE(ops.hard_link(file, layout.spare + "/second").ok());
  // The file's link count is 2 after the hard link, and the link is removed again before the copy.
  EXPECT_EQ(file_status(file, false)->link_count, 2u);
  ASSERT_TRUE(ops.remove(layout.spare + "/second").ok());
  ASSERT_TRUE(ops.copy_file(file, layout.plain + "/copy", std::nullopt).ok());
  EXPECT_EQ(*read_file(layout.plain + "/copy"), "mine");
  // The copy was given no time (nullopt). It carries the source's time, which was set to kOldTime
  // above.
  EXPECT_EQ(file_status(layout.plain + "/copy", false)->modified_ns, kOldTime);
  // ".." and "." are resolved to the canonical path of the same file.
  EXPECT_EQ(*ops.resolve(layout.plain + "/../plain/./file"), fs::canonical(file).string());
  ASSERT_TRUE(ops.rename_no_replace(file, layout.plain + "/moved").ok());
  EXPECT_EQ(*read_file(layout.plain + "/moved"), "mine");
  // After the rename, the old name is gone and reports kNotFound.
  EXPECT_EQ(ops.status(file).error().kind(), ErrorKind::kNotFound);
  // A missing folder on the path is also kNotFound, not a link error.
  EXPECT_EQ(ops.status(layout.plain + "/missing/file").error().kind(), ErrorKind::kNotFound);
}

// Both ways of opening a folder without links (the kernel's, and the walk for kernels without
// it) agree on every kind of path.
TEST(ConfinedFileOperations, FolderOpeningRefusesLinksBothWays) {
  const ScratchDir dir("confined-folders");
  fs::create_directories(dir.path() / "a" / "b");
  dir.write("a/file", "x");
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "to-a");
  // The target is the relative "b", so a/to-b links to a/b inside a.
  fs::create_directory_symlink("b", dir.path() / "a" / "to-b");
  struct Case {
    std::string path;
    int code;  // 0: opens
  };
  // Link-free paths open, including ones with a trailing slash, doubled slashes, "." and "..", and
  // the root. A link anywhere gives ELOOP, including at the end (to-a). A file gives ENOTDIR, and
  // a missing name gives ENOENT.
  const std::vector<Case> cases = {
      {dir.at("a/b"), 0},
      {dir.at("a/b/"), 0},
      {dir.at("a//b/./.."), 0},
      {"/", 0},
      {dir.at("to-a/b"), ELOOP},
      {dir.at("to-a"), ELOOP},
      {dir.at("a/to-b"), ELOOP},
      {dir.at("a/file"), ENOTDIR},
      {dir.at("a/missing"), ENOENT},
  };
  for (const Case& c : cases) {
    for (const bool walk : {false, true}) {
      const std::string context = c.path + (walk ? " (walk)" : " (openat2)");
      const Result<OwnedFd> folder =
          walk ? open_folder_by_components(c.path) : open_folder_without_links(c.path);
      // A failure's code is the errno, and success counts as 0, so both methods must give the same
      // number.
      EXPECT_EQ(folder.ok() ? 0 : folder.error().code, c.code) << context;
    }
  }
}

// A folder on the path swapped for a link to another user's folder between two calls, as the
// deletion's and the restore's steps follow each other: the next call is refused.
TEST(ConfinedFileOperations, AFolderSwappedForALinkBetweenTwoCallsIsNotFollowed) {
  const ScratchDir dir("confined-swap");
  int case_number = 0;
  for (const PathCall& call : path_calls()) {
    // New-entry calls are skipped, since their path would not be plain/file.
    if (call.path_names_new_entry) continue;
    const std::string context = call.name;
    const Layout layout = Layout::make(dir, "case-" + std::to_string(++case_number));
    const Snapshot before = Snapshot::of(layout.private_file);
    const std::string file = layout.plain + "/file";
    testing::FaultyFileOperations ops(confined_file_operations());
    // After entry_status on plain/file, the hook moves plain away and puts a link to the private
    // folder in its place. The same path then names the private file.
    ops.after({testing::FileOperation::kEntryStatus, file}, [&] {
      fs::rename(layout.plain, layout.plain + "-away");
      fs::create_directory_symlink(fs::path(layout.private_file).parent_path(), layout.plain);
    });

    // This first call still sees the real folder and succeeds. The swap happens only after it
    // returns.
    ASSERT_TRUE(ops.entry_status(file).ok()) << context;
    // The next call, on the same path, must now meet the link and refuse.
    const Result<void> answer = call.call(ops, file, layout.spare);
    ASSERT_FALSE(answer.ok()) << context;
    EXPECT_EQ(answer.error().kind(), ErrorKind::kThroughSymbolicLink) << context;
    expect_unchanged(before, layout.private_file, context);
  }
}

// A real race: another process swaps a folder of the path between a real folder and a link to a
// private folder while the calls run. Whatever the timing, the private file is never reached.
TEST(ConfinedFileOperations, ARacingSwapOfAFolderNeverReachesThePrivateFile) {
  // When the variable is set, this process is the swapper child, so the parent test skips itself.
  if (std::getenv("TWINSIFT_SWAP_FOLDER") != nullptr) GTEST_SKIP() << "parent role only";
  const ScratchDir dir("confined-race");
  fs::create_directories(dir.path() / "private");
  fs::create_directories(dir.path() / "share");
  const std::string private_file = dir.write("private/file", "private");
  fs::permissions(private_file, fs::perms(0600));
  dir.write("share/file", "shared");
  // `spare` starts as a link to the private folder. As the child exchanges the two names,
  // share/file names either the shared file or the private file.
  fs::create_directory_symlink(dir.path() / "private", dir.path() / "spare");
  const Snapshot before = Snapshot::of(private_file);

  Result<testing::ChildProcess> swapper =
      testing::ChildProcess::create({"--gtest_filter=ConfinedFileOperationsChild.SwapsAFolder"},
                                    {"TWINSIFT_SWAP_FOLDER=" + dir.path().string()});
  ASSERT_TRUE(swapper.ok()) << swapper.error().message;

  FileOperations& ops = confined_file_operations();
  const std::string file = dir.at("share/file");
  int refused = 0;
  int done = 0;
  // On a loaded machine the swapper may start late: past the first rounds, the calls go on until
  // both sides of the race were met (or a minute has passed).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // The loop runs at least 3000 rounds. After that it goes on until there is at least one refusal
  // and one success, or the minute is up.
  for (int i = 0;
       i < 3000 || ((refused == 0 || done == 0) && std::chrono::steady_clock::now() < give_up);
       ++i) {
    const std::string name = std::to_string(i);
    std::vector<Result<void>> answers;
    // Adding i gives each round a different time.
    answers.push_back(ops.set_modified_time(file, kOldTime + i));
    answers.push_back(ops.hard_link(file, dir.at("share/link-" + name)));
    answers.push_back(ops.remove(dir.at("share/link-" + name)));
    answers.push_back(as_void(ops.lease(file)));
    answers.push_back(as_void(ops.same_content(file, file)));
    // copy_file runs only on rounds 0, 32, 64 and so on, with time 0.
    if (i % 32 == 0) answers.push_back(ops.copy_file(file, dir.at("share/copy-" + name), 0));
    // Errors of any other kind count as neither a refusal nor a success.
    for (const Result<void>& answer : answers) {
      if (answer.ok()) {
        ++done;
      } else if (answer.error().kind() == ErrorKind::kThroughSymbolicLink) {
        ++refused;
      }
    }
  }
  // The swapper never stops by itself, so it is killed. Its exit status is not checked.
  ASSERT_TRUE(swapper->kill_hard().ok());
  (void)swapper->wait();

  // If any call had reached the private file, its content, times, link count or folder would have
  // changed.
  expect_unchanged(before, private_file, "after the race");
  // Both sides of the race were met.
  EXPECT_GT(refused, 0);
  EXPECT_GT(done, 0);
}

TEST(ConfinedFileOperationsChild, SwapsAFolder) {
  const char* folder = std::getenv("TWINSIFT_SWAP_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "run by ARacingSwapOfAFolderNeverReachesThePrivateFile";
  // An O_PATH handle on the scratch folder lets renameat2 name both entries relative to it.
  const OwnedFd parent(::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(parent.valid());
  // "share" and "spare" trade places: a real folder one moment, a link the next.
  for (;;) {
    // RENAME_EXCHANGE swaps the two names in one step, so at every moment one of share and spare
    // is the real folder and the other is the link. The loop ends only when the parent kills this
    // process.
    if (renameat2(parent.get(), "share", parent.get(), "spare", RENAME_EXCHANGE) != 0) {
      // A failed exchange stops swapping and marks this child test failed with the errno.
      ADD_FAILURE() << "exchange failed: " << errno;
      return;
    }
  }
}

}  // namespace
}  // namespace twinsift::platform
