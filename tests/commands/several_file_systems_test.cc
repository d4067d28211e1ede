// Copies of one content on two file systems, as a user has them on several drives: the scan
// offers each drive's copies against a kept copy on that drive, and a deletion sent a group that
// mixes drives (an older scan's) fails the foreign copy without moving it.
//
// The two file systems need no mounting: a folder under /dev/shm (a memory file system) and one
// under the folder for temporary files (or, when that is a memory file system too, the current
// folder).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/backup_name.h"
#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/pending_runs.h"
#include "commands/scan_duplicates.h"
#include "commands/scan_settings.h"
#include "platform/testing/faulty_file_operations.h"
#include "scanner/console/scan_console.h"
#include "scanner/pipeline/scan.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultyFileOperations;
using platform::testing::FileOperation;
using twinsift::testing::group_for;
using twinsift::testing::read_file;
using twinsift::testing::same_file;
using twinsift::testing::ScratchDir;

std::optional<dev_t> device_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_dev;
}

// Two scratch folders on two file systems, or none (with the reason) where there are none.
struct TwoDrives {
  explicit TwoDrives(std::string_view purpose) {
    const std::optional<dev_t> shm = device_of("/dev/shm");
    if (!shm || !fs::is_directory("/dev/shm")) {
      why_not = "no /dev/shm folder here";
      return;
    }
    for (const fs::path& base : {fs::temp_directory_path(), fs::current_path()}) {
      const std::optional<dev_t> device = device_of(base);
      if (device && *device != *shm) {
        // Resolved, as the scan and the deletion name the files by their final paths.
        disk.emplace(purpose, fs::canonical(base));
        memory.emplace(purpose, fs::canonical("/dev/shm"));
        return;
      }
    }
    why_not = "the folder for temporary files and the current folder lie on /dev/shm's file system";
  }

  std::optional<ScratchDir> disk;
  std::optional<ScratchDir> memory;
  std::string why_not;
};

// Content the scan looks at (1,000,000 bytes and more), different for each `seed`.
std::string content(char seed) { return std::string(1'000'000, seed); }

struct Change {
  ino_t inode;
  struct timespec changed;
};
Change change_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return Change{info.st_ino, info.st_ctim};
}

// The scan command's answer for both folders: its scan, with its settings but for the exclusion
// of /dev (the command never looks there, and /dev/shm is the drive at hand), then its records.
Result<std::vector<DuplicateGroup>> scan_both(const ScratchDir& disk, const ScratchDir& memory) {
  scanner::ScanSettings settings =
      scan_command_settings({*scanner::path_from_str(disk.path().string()),
                             *scanner::path_from_str(memory.path().string())});
  std::erase(settings.exclude_paths, "/dev/.*");
  scanner::ScanLog log = scanner::new_scan_log();
  scanner::ScanConsole console(log);
  Result<std::vector<scanner::FileGroup>> groups = scanner::run_scan(settings, console);
  if (!groups) return groups.error();
  return duplicate_records(std::move(*groups));
}

// As the scan above, the commands here leave /dev alone: system folders below a root that holds
// none of the tests' files, so that /dev/shm can stand for a second drive.
const SystemFolders& none_of_the_tests_folders() {
  static const SystemFolders folders("/twinsift-no-system-folders-here");
  return folders;
}

// Files of one content on two drives come back as one group per drive, each with its kept copy
// on that drive and sizes that count that drive's copies only; the deletion then links each
// drive's copies within it and frees exactly what the answer counted. A content of which one
// drive holds a single file is offered on the other drive only.
TEST(SeveralFileSystems, ScanAnswersOneGroupPerDriveAndEachIsLinkedWithinIt) {
  const TwoDrives drives("file-systems-scan");
  if (!drives.disk) GTEST_SKIP() << drives.why_not;
  const ScratchDir& disk = *drives.disk;
  const ScratchDir& memory = *drives.memory;
  const std::string both = content('b');
  const std::string mostly_disk = content('d');
  const std::string a1 = disk.write("a1.bin", both);
  const std::string a2 = disk.write("a2.bin", both);
  memory.write("m1.bin", both);
  memory.write("m2.bin", both);
  const std::string d1 = disk.write("d1.dat", mostly_disk);
  const std::string d2 = disk.write("d2.dat", mostly_disk);
  const std::string lone = memory.write("lone.dat", mostly_disk);
  const std::string m1 = memory.at("m1.bin");
  const std::string m2 = memory.at("m2.bin");

  const Result<std::vector<DuplicateGroup>> answer = scan_both(disk, memory);
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  // A second scan answers the same list in the same order.
  const Result<std::vector<DuplicateGroup>> again = scan_both(disk, memory);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *answer);

  std::map<std::string, std::set<std::string>> paths_by_kept;
  for (const DuplicateGroup& group : *answer) {
    std::set<std::string>& paths = paths_by_kept[group.hash + " " + group.path];
    paths.insert(group.path);
    paths.insert(group.files.begin(), group.files.end());
    EXPECT_EQ(group.file_size, 1'000'000u);
    EXPECT_EQ(group.group_size, group.file_size * (group.files.size() + 1));
    EXPECT_EQ(group.duplicates_size, group.file_size * group.files.size());
  }
  const std::string both_hash = twinsift::testing::hash_hex(both);
  const std::string disk_hash = twinsift::testing::hash_hex(mostly_disk);
  const std::map<std::string, std::set<std::string>> expected = {
      {both_hash + " " + a1, {a1, a2}},
      {both_hash + " " + m1, {m1, m2}},
      {disk_hash + " " + d1, {d1, d2}},
  };
  EXPECT_EQ(paths_by_kept, expected);
  // The parts of one content stand next to each other (in the same order scan after scan).
  const auto first_part = std::find_if(
      answer->begin(), answer->end(), [&](const DuplicateGroup& g) { return g.hash == both_hash; });
  ASSERT_NE(first_part, answer->end());
  ASSERT_NE(first_part + 1, answer->end());
  EXPECT_EQ((std::set<std::string>{first_part->path, (first_part + 1)->path}),
            (std::set<std::string>{a1, m1}));

  std::uint64_t offered = 0;
  for (const DuplicateGroup& group : *answer) offered += group.duplicates_size;
  const DedupeResult result = dedupe(*answer, platform::native_file_operations(),
                                     default_journal_folder(), none_of_the_tests_folders());
  ASSERT_EQ(result.groups.size(), 3u);
  for (const DedupeFileGroup& group : result.groups) {
    EXPECT_THAT(group.errors, ::testing::IsEmpty()) << group.original;
    EXPECT_EQ(group.linked.size(), 1u) << group.original;
  }
  EXPECT_EQ(result.space_saved, offered);
  EXPECT_TRUE(same_file(a1, a2));
  EXPECT_TRUE(same_file(m1, m2));
  EXPECT_TRUE(same_file(d1, d2));
  EXPECT_EQ(read_file(lone), mostly_disk);
  EXPECT_EQ(fs::hard_link_count(lone), 1u);
  for (const std::string& path : {a2, m2, d2}) EXPECT_FALSE(fs::exists(backup_name(path)));
  run_recorded(result.run_id);
}

// A group that still mixes drives (sent from an older scan): the copy beside the kept copy is
// linked, the one on the other drive fails as such and is never moved aside, leased or read.
TEST(SeveralFileSystems, ACopyOnAnotherDriveIsFailedWithoutBeingMoved) {
  const TwoDrives drives("file-systems-dedupe");
  if (!drives.disk) GTEST_SKIP() << drives.why_not;
  const ScratchDir& disk = *drives.disk;
  const ScratchDir& memory = *drives.memory;
  const std::string shared = "the same bytes on two drives";
  const std::string kept = disk.write("kept.txt", shared);
  const std::string beside = disk.write("beside.txt", shared);
  const std::string foreign = memory.write("foreign.txt", shared);
  const Change before = change_of(foreign);

  DuplicateGroup group = group_for(disk, "kept.txt", {"beside.txt"}, shared);
  group.files = {foreign, beside};
  FaultyFileOperations files(platform::native_file_operations());
  const DedupeResult result =
      dedupe({group}, files, disk.at("journal"), none_of_the_tests_folders());

  ASSERT_EQ(result.groups.size(), 1u);
  const DedupeFileGroup& entry = result.groups[0];
  ASSERT_EQ(entry.linked.size(), 1u);
  EXPECT_EQ(entry.linked[0].path, beside);
  ASSERT_EQ(entry.errors.size(), 1u);
  EXPECT_EQ(entry.errors[0].path, foreign);
  EXPECT_EQ(entry.errors[0].reason, 20u);
  EXPECT_EQ(entry.errors[0].reason, reason_code(DedupeReason::kOtherFileSystem));
  EXPECT_EQ(entry.errors[0].reason_msg,
            "File: [" + foreign + "] is on another drive than the original [" + kept + "]");
  EXPECT_EQ(entry.errors[0].hash, group.hash);
  EXPECT_EQ(result.space_saved, entry.space_saved);

  for (const platform::testing::FileOperationCall& call : files.calls()) {
    const bool touches_foreign =
        std::find(call.arguments.begin(), call.arguments.end(), foreign) != call.arguments.end();
    const bool only_looked_at =
        call.operation == FileOperation::kResolve || call.operation == FileOperation::kStatus ||
        call.operation == FileOperation::kEntryStatus || call.operation == FileOperation::kOwner ||
        call.operation == FileOperation::kMountOf || call.operation == FileOperation::kFlags;
    EXPECT_TRUE(!touches_foreign || only_looked_at) << call;
  }
  const Change after = change_of(foreign);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.changed.tv_sec, before.changed.tv_sec);
  EXPECT_EQ(after.changed.tv_nsec, before.changed.tv_nsec);
  EXPECT_EQ(read_file(foreign), shared);
  EXPECT_THAT(twinsift::testing::entries(memory.path()), ::testing::ElementsAre("foreign.txt"));
  EXPECT_TRUE(same_file(kept, beside));
  run_recorded(result.run_id);
}

}  // namespace
}  // namespace twinsift::commands
