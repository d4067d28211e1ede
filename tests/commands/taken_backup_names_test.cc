// A copy waits under a backup name while it is replaced or restored. In a shared folder another
// member may hold that name already (a file, a link, a folder of their own): the copy then waits
// under the next name that is free, and whatever holds the taken name stays as it is. Only when
// no name can be had, or another file takes the name after it was found free, does the copy
// fail, with the taken name in the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "commands/backup_name.h"
#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/recorded_paths.h"
#include "commands/restore_duplicates.h"
#include "platform/file_operations.h"
#include "platform/testing/faulty_file_operations.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultyFileOperations;
using platform::testing::FileOperation;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using twinsift::testing::group_for;
using twinsift::testing::read_file;
using twinsift::testing::same_file;
using twinsift::testing::ScratchDir;

constexpr std::string_view kContent = "the same bytes in every copy";
constexpr std::string_view kTheirs = "another member's file";

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The names of a folder's entries that have the form of a backup name.
std::set<std::string> backup_entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (is_backup_name(entry.path().string())) names.insert(entry.path().filename().string());
  }
  return names;
}

// Puts something of another member's at `path`, of the kind the case names.
enum class Holder { kFile, kDanglingLink, kFolder };

void hold_name(const fs::path& path, Holder holder) {
  switch (holder) {
    case Holder::kFile:
      write_file(path, kTheirs);
      return;
    case Holder::kDanglingLink:
      fs::create_symlink("nowhere", path);
      return;
    case Holder::kFolder:
      fs::create_directory(path);
      return;
  }
}

// Whatever held a name is still there, as it was.
void expect_held(const fs::path& path, Holder holder) {
  switch (holder) {
    case Holder::kFile:
      EXPECT_EQ(read_file(path), kTheirs) << path;
      return;
    case Holder::kDanglingLink:
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path))) << path;
      return;
    case Holder::kFolder:
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(path))) << path;
      return;
  }
}

struct TakenCase {
  const char* what;
  int alternatives_taken;  // besides the standard name, the first alternatives taken too
  Holder holder;
};

const TakenCase kTakenCases[] = {
    {"a file at the backup name", 0, Holder::kFile},
    {"a dangling symbolic link at the backup name", 0, Holder::kDanglingLink},
    {"a folder at the backup name", 0, Holder::kFolder},
    {"the first alternatives taken as well", 3, Holder::kFile},
};

// The names a copy's backup may have, taken in order: the standard one first.
std::vector<std::string> names_in_order(const std::string& path, int count) {
  std::vector<std::string> names;
  for (int alternative = 0; alternative < count; ++alternative) {
    names.push_back(
        backup_name(path, scanner::kNativePathStyle, static_cast<std::uint32_t>(alternative)));
  }
  return names;
}

TEST(TakenBackupNames, ADeletionWaitsUnderTheNextFreeName) {
  for (const TakenCase& c : kTakenCases) {
    SCOPED_TRACE(c.what);
    const ScratchDir dir("taken-backup-dedupe");
    dir.write("kept.dat", kContent);
    dir.write("copy.dat", kContent);
    const std::vector<std::string> taken =
        names_in_order(dir.at("copy.dat"), 1 + c.alternatives_taken);
    for (const std::string& name : taken) hold_name(name, c.holder);
    const std::set<std::string> before = backup_entries(dir.path());

    const DedupeResult result = dedupe({group_for(dir, "kept.dat", {"copy.dat"}, kContent)});

    ASSERT_EQ(result.groups.size(), 1u);
    EXPECT_THAT(result.groups[0].errors, IsEmpty());
    ASSERT_EQ(result.groups[0].linked.size(), 1u);
    EXPECT_TRUE(same_file(dir.at("kept.dat"), dir.at("copy.dat")));
    EXPECT_EQ(result.space_saved, kContent.size());
    for (const std::string& name : taken) expect_held(name, c.holder);
    // The copy's own backup is gone again; nothing else was left beside the members' names.
    EXPECT_EQ(backup_entries(dir.path()), before);
  }
}

TEST(TakenBackupNames, ARestoreWaitsUnderTheNextFreeName) {
  for (const TakenCase& c : kTakenCases) {
    SCOPED_TRACE(c.what);
    const ScratchDir dir("taken-backup-restore");
    dir.write("kept.dat", kContent);
    dir.write("copy.dat", kContent);
    const DedupeResult run = dedupe({group_for(dir, "kept.dat", {"copy.dat"}, kContent)});
    ASSERT_EQ(run.groups.size(), 1u);
    ASSERT_EQ(run.groups[0].linked.size(), 1u);
    const std::vector<std::string> taken =
        names_in_order(dir.at("copy.dat"), 1 + c.alternatives_taken);
    for (const std::string& name : taken) hold_name(name, c.holder);
    const std::set<std::string> before = backup_entries(dir.path());

    const RestoreResult result = restore_duplicates(run.groups, recorded_paths_of(run.groups));

    EXPECT_THAT(result.errors, IsEmpty());
    EXPECT_FALSE(same_file(dir.at("kept.dat"), dir.at("copy.dat")));
    EXPECT_EQ(read_file(dir.at("copy.dat")), kContent);
    for (const std::string& name : taken) expect_held(name, c.holder);
    EXPECT_EQ(backup_entries(dir.path()), before);
  }
}

// With every name a copy may try held by others, the copy stays as it is and the reason names a
// name that is taken, so the user can see what holds it.
TEST(TakenBackupNames, WithNoFreeNameTheReasonNamesTheTakenOne) {
  const ScratchDir dir("taken-backup-all");
  dir.write("kept.dat", kContent);
  dir.write("copy.dat", kContent);
  // Far more than any folder holds by chance.
  for (const std::string& name : names_in_order(dir.at("copy.dat"), 200)) {
    hold_name(name, Holder::kFile);
  }

  const DedupeResult result = dedupe({group_for(dir, "kept.dat", {"copy.dat"}, kContent)});

  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_THAT(result.groups[0].linked, IsEmpty());
  ASSERT_EQ(result.groups[0].errors.size(), 1u);
  const FailedResult& failure = result.groups[0].errors[0];
  EXPECT_EQ(failure.reason, reason_code(DedupeReason::kBackupRefused));
  const std::string prefix =
      "Could not rename file: [" + dir.at("copy.dat") + "]: its backup name [";
  ASSERT_THAT(failure.reason_msg, HasSubstr(prefix));
  const std::string named = failure.reason_msg.substr(
      prefix.size(), failure.reason_msg.find(']', prefix.size()) - prefix.size());
  EXPECT_TRUE(is_backup_name(named)) << named;
  EXPECT_EQ(read_file(named), kTheirs);
  EXPECT_THAT(failure.reason_msg, HasSubstr("] is taken by another file"));
  EXPECT_FALSE(same_file(dir.at("kept.dat"), dir.at("copy.dat")));
  EXPECT_EQ(read_file(dir.at("copy.dat")), kContent);
}

// Another member makes a file at the very name right after it was found free: the move aside
// never replaces it, and the reason names it.
TEST(TakenBackupNames, ANameTakenAfterItWasFoundFreeIsNamedInTheReason) {
  struct RaceCase {
    const char* what;
    std::function<std::vector<FailedResult>(const ScratchDir&, FaultyFileOperations&)> run;
    std::string expected_start;  // the reason's text before the taken name
  };
  const ScratchDir dir("taken-backup-race");
  const std::vector<RaceCase> cases = {
      {"deletion",
       [](const ScratchDir& d, FaultyFileOperations& files) {
         return dedupe({group_for(d, "kept.dat", {"copy.dat"}, kContent)}, files)
             .groups.at(0)
             .errors;
       },
       "Could not rename file: [" + dir.at("copy.dat") + "]: its backup name ["},
      {"restore",
       [](const ScratchDir& d, FaultyFileOperations& files) {
         const DedupeResult run = dedupe({group_for(d, "kept.dat", {"copy.dat"}, kContent)});
         EXPECT_EQ(run.groups.at(0).linked.size(), 1u);
         return restore_duplicates(run.groups, recorded_paths_of(run.groups), files).errors;
       },
       "File: [" + dir.at("copy.dat") + "] could not be renamed: its backup name ["},
  };
  for (const RaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    dir.write("kept.dat", kContent);
    dir.write("copy.dat", kContent);
    const std::string backup = backup_name(dir.at("copy.dat"));
    FaultyFileOperations files(platform::confined_file_operations());
    files.after({FileOperation::kEntryStatus, backup}, [&] { write_file(backup, kTheirs); });

    const std::vector<FailedResult> errors = c.run(dir, files);

    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].path, dir.at("copy.dat"));
    EXPECT_EQ(errors[0].reason_msg, c.expected_start + backup + "] is taken by another file");
    EXPECT_EQ(read_file(backup), kTheirs);
    EXPECT_EQ(read_file(dir.at("copy.dat")), kContent);
  }
}

}  // namespace
}  // namespace twinsift::commands
