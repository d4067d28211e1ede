// Every file operation of deletion and restore, made to fail in turn: the answer names the
// failure with its reason and message, and not one byte of any file is lost; each copy's data is
// at its path or at its backup name, as the run left it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/backup_name.h"
#include "commands/dedupe.h"
#include "commands/restore_duplicates.h"
#include "file_tree.h"
#include "platform/testing/faulty_file_operations.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultyFileOperations;
using platform::testing::FileOperation;
using twinsift::testing::read_file;
using twinsift::testing::same_file;

constexpr std::string_view kContent = "content that must survive";
const std::string kIoError = "Input/output error (os error 5)";

// A test name from a case's description: letters and digits, the rest as "_".
std::string case_name(std::string name) {
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

struct Fault {
  FileOperation operation;
  int nth;
};

// Where a copy's data is after the run.
enum class CopyState { kUntouched, kLinked, kLinkedBackupKept, kAtBackup };

struct DedupeCase {
  const char* what;
  std::vector<Fault> faults;
  std::vector<std::pair<std::uint64_t, std::string>> errors;  // reason, message
  CopyState state;
};

class DedupeFaults : public ::testing::TestWithParam<DedupeCase> {};

TEST_P(DedupeFaults, ReportedAndNothingLost) {
  const DedupeCase& c = GetParam();
  const twinsift::testing::ScratchDir dir("dedupe-faults");
  dir.write("kept.txt", kContent);
  dir.write("copy.txt", kContent);
  const std::string kept = dir.at("kept.txt");
  const std::string copy = dir.at("copy.txt");
  const std::string backup = backup_name(copy);
  // Messages name paths as sent.
  std::vector<std::pair<std::uint64_t, std::string>> expected;
  for (auto [reason, message] : c.errors) {
    for (const auto& [name, path] : {std::pair{"{kept}", kept}, std::pair{"{copy}", copy}}) {
      if (const auto at = message.find(name); at != std::string::npos) {
        message.replace(at, std::string_view(name).size(), path);
      }
    }
    expected.emplace_back(reason, message);
  }

  FaultyFileOperations files(platform::native_file_operations());
  for (const Fault& fault : c.faults) files.fail(fault.operation, fault.nth);
  const DedupeResult result = dedupe({group_for(dir, "kept.txt", {"copy.txt"}, kContent)}, files);

  std::vector<std::pair<std::uint64_t, std::string>> errors;
  for (const FailedResult& failure : result.groups[0].errors) {
    errors.emplace_back(failure.reason, failure.reason_msg);
    EXPECT_EQ(failure.hash, twinsift::testing::hash_hex(kContent));
  }
  EXPECT_EQ(errors, expected) << c.what;
  EXPECT_EQ(result.space_saved, c.state == CopyState::kLinked ? kContent.size() : 0u) << c.what;

  EXPECT_EQ(read_file(kept), kContent) << c.what;
  switch (c.state) {
    case CopyState::kUntouched:
      EXPECT_FALSE(same_file(kept, copy)) << c.what;
      EXPECT_EQ(read_file(copy), kContent) << c.what;
      EXPECT_FALSE(fs::exists(backup)) << c.what;
      break;
    case CopyState::kLinked:
      EXPECT_TRUE(same_file(kept, copy)) << c.what;
      EXPECT_FALSE(fs::exists(backup)) << c.what;
      break;
    case CopyState::kLinkedBackupKept:
      EXPECT_TRUE(same_file(kept, copy)) << c.what;
      EXPECT_EQ(read_file(backup), kContent) << c.what;
      break;
    case CopyState::kAtBackup:
      EXPECT_FALSE(fs::exists(copy)) << c.what;
      EXPECT_EQ(read_file(backup), kContent) << c.what;
      break;
  }
}

// Calls of a one-copy group: resolve kept, status kept twice, resolve copy, status copy twice,
// owner of each, compare, move aside, link, delete the backup.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, DedupeFaults,
    ::testing::Values(
        DedupeCase{"none", {}, {}, CopyState::kLinked},
        DedupeCase{"resolve kept",
                   {{FileOperation::kResolve, 1}},
                   {{kKeptCopyUnresolved, "Could not canonicalize path: " + kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"kept exists",
                   {{FileOperation::kStatus, 1}},
                   {{kKeptCopyMissing, "File: [{kept}] does not exist"}},
                   CopyState::kUntouched},
        DedupeCase{"kept metadata",
                   {{FileOperation::kStatus, 2}},
                   {{kKeptCopyMetadata, kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"resolve copy",
                   {{FileOperation::kResolve, 2}},
                   {{kCopyUnresolved, "Could not canonicalize path: " + kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"copy metadata",
                   {{FileOperation::kStatus, 3}},
                   {{kCopyMetadata, kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"copy exists",
                   {{FileOperation::kStatus, 4}},
                   {{kCopyMissing, "File: [{copy}] does not exist"}},
                   CopyState::kUntouched},
        DedupeCase{"kept owner",
                   {{FileOperation::kOwner, 1}},
                   {{kKeptCopyOwnerUnknown, kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"copy owner",
                   {{FileOperation::kOwner, 2}},
                   {{kCopyOwnerUnknown, kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"compare",
                   {{FileOperation::kSameContent, 1}},
                   {{kContentsNotCompared, "Could not compare file: " + kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"move aside",
                   {{FileOperation::kRenameNoReplace, 1}},
                   {{kBackupRefused, "Could not rename file: " + kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"link",
                   {{FileOperation::kHardLink, 1}},
                   {{kLinkFailed, kIoError}},
                   CopyState::kUntouched},
        DedupeCase{
            "link and roll-back",
            {{FileOperation::kHardLink, 1}, {FileOperation::kRenameNoReplace, 2}},
            {{kLinkFailed, kIoError}, {kRecoveryFailed, "Could not recover file: " + kIoError}},
            CopyState::kAtBackup},
        DedupeCase{"delete backup",
                   {{FileOperation::kRemove, 1}},
                   {{kBackupNotDeleted, kIoError}},
                   CopyState::kLinkedBackupKept}),
    [](const auto& info) { return case_name(info.param.what); });

// Restore of a run over kept + linked, the linked path restored from the untouched kept copy.
struct RestoreCase {
  const char* what;
  std::vector<Fault> faults;
  std::string message;  // empty: restored
  enum { kOwnCopy, kStillLinked, kNewCopyBackupKept, kAtBackup } state;
};

class RestoreFaults : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreFaults, ReportedAndNothingLost) {
  const RestoreCase& c = GetParam();
  const twinsift::testing::ScratchDir dir("restore-faults");
  dir.write("kept.txt", kContent);
  dir.write("linked.txt", kContent);
  const std::string kept = dir.at("kept.txt");
  const std::string linked = dir.at("linked.txt");
  const std::string backup = backup_name(linked);
  const DedupeResult run = dedupe({group_for(dir, "kept.txt", {"linked.txt"}, kContent)});
  ASSERT_TRUE(same_file(kept, linked));

  FaultyFileOperations files(platform::native_file_operations());
  for (const Fault& fault : c.faults) files.fail(fault.operation, fault.nth);
  const RestoreResult result = restore_duplicates(run.groups, files);

  std::string message = c.message;
  for (const auto& [name, path] :
       {std::pair{"{kept}", kept}, std::pair{"{linked}", linked}, std::pair{"{backup}", backup}}) {
    if (const auto at = message.find(name); at != std::string::npos) {
      message.replace(at, std::string_view(name).size(), path);
    }
  }
  if (message.empty()) {
    EXPECT_TRUE(result.errors.empty()) << c.what;
  } else {
    ASSERT_EQ(result.errors.size(), 1u) << c.what;
    EXPECT_EQ(result.errors[0].reason, kFromKeptCopyFailed) << c.what;
    EXPECT_EQ(result.errors[0].path, linked) << c.what;
    EXPECT_EQ(result.errors[0].reason_msg, message) << c.what;
  }
  EXPECT_EQ(result.processed_groups.size(), 1u);

  EXPECT_EQ(read_file(kept), kContent) << c.what;
  switch (c.state) {
    case RestoreCase::kOwnCopy:
      EXPECT_FALSE(same_file(kept, linked)) << c.what;
      EXPECT_EQ(read_file(linked), kContent) << c.what;
      EXPECT_FALSE(fs::exists(backup)) << c.what;
      break;
    case RestoreCase::kStillLinked:
      EXPECT_TRUE(same_file(kept, linked)) << c.what;
      EXPECT_FALSE(fs::exists(backup)) << c.what;
      break;
    case RestoreCase::kNewCopyBackupKept:
      EXPECT_FALSE(same_file(kept, linked)) << c.what;
      EXPECT_EQ(read_file(linked), kContent) << c.what;
      EXPECT_TRUE(same_file(kept, backup)) << c.what;
      break;
    case RestoreCase::kAtBackup:
      EXPECT_FALSE(fs::exists(linked)) << c.what;
      EXPECT_TRUE(same_file(kept, backup)) << c.what;
      break;
  }
}

// Calls: status of kept (untouched test), status of kept twice, status of the target, move
// aside, copy, security of kept, owner, mode, access list, delete the backup.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, RestoreFaults,
    ::testing::Values(
        RestoreCase{"none", {}, "", RestoreCase::kOwnCopy},
        RestoreCase{"source exists",
                    {{FileOperation::kStatus, 2}},
                    "Original File: [{kept}] does not exist anymore",
                    RestoreCase::kStillLinked},
        RestoreCase{"source metadata",
                    {{FileOperation::kStatus, 3}},
                    "File: [{linked}] does not have valid metadata",
                    RestoreCase::kStillLinked},
        // The target seems missing, so no backup is made; the copy refuses the taken name.
        RestoreCase{"target status",
                    {{FileOperation::kStatus, 4}},
                    "File: [{linked}] could not be restored: File exists (os error 17)",
                    RestoreCase::kStillLinked},
        RestoreCase{"move aside",
                    {{FileOperation::kRenameNoReplace, 1}},
                    "File: [{linked}] could not be renamed",
                    RestoreCase::kStillLinked},
        RestoreCase{"copy",
                    {{FileOperation::kCopyFile, 1}},
                    "File: [{linked}] could not be restored. Backup file was recovered",
                    RestoreCase::kStillLinked},
        RestoreCase{"copy and recovery",
                    {{FileOperation::kCopyFile, 1}, {FileOperation::kRenameReplace, 1}},
                    "File: [{linked}] could not be restored and could not be recovered",
                    RestoreCase::kAtBackup},
        RestoreCase{"get security",
                    {{FileOperation::kSecurity, 1}},
                    "Could not get security info for [{kept}], Error: [" + kIoError + "]",
                    RestoreCase::kNewCopyBackupKept},
        RestoreCase{"set owner",
                    {{FileOperation::kSetOwner, 1}},
                    "Could not set security info for [{linked}], Error: [" + kIoError + "]",
                    RestoreCase::kNewCopyBackupKept},
        RestoreCase{"set mode",
                    {{FileOperation::kSetMode, 1}},
                    "Could not set security info for [{linked}], Error: [" + kIoError + "]",
                    RestoreCase::kNewCopyBackupKept},
        RestoreCase{"set access list",
                    {{FileOperation::kSetAccessAcl, 1}},
                    "Could not set security info for [{linked}], Error: [" + kIoError + "]",
                    RestoreCase::kNewCopyBackupKept},
        RestoreCase{"delete backup",
                    {{FileOperation::kRemove, 1}},
                    "Temp File: [{backup}] could not be deleted",
                    RestoreCase::kNewCopyBackupKept}),
    [](const auto& info) { return case_name(info.param.what); });

}  // namespace
}  // namespace twinsift::commands
