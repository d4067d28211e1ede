// Every file operation of deletion and restore, made to fail in turn: the answer names the
// failure with its reason and message, and not one byte of any file is lost; each copy's data is
// at its path or at its backup name, as the run left it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "commands/backup_name.h"
#include "commands/dedupe.h"
#include "commands/failures_standing.h"
#include "commands/file_tree.h"
#include "commands/restore_duplicates.h"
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

// A failing call: the `nth` call of `operation` on the file the test calls `name` ("{kept}",
// "{copy}", "{linked}" or "{backup}"), answered with the system error `code`.
struct Fault {
  FileOperation operation;
  std::string_view name;
  int nth = 1;
  int code = EIO;
};

using Names = std::vector<std::pair<std::string_view, std::string>>;

// `text` with each of the test's names replaced by its path.
std::string named(std::string text, const Names& names) {
  for (const auto& [name, path] : names) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, name.size(), path);
    }
  }
  return text;
}

void fail_each(FaultyFileOperations& files, const std::vector<Fault>& faults, const Names& names) {
  for (const Fault& fault : faults) {
    files.fail({fault.operation, named(std::string(fault.name), names), fault.nth}, fault.code);
  }
}

// A folder whose path has no link in it: the path a file is sent by is the one it is resolved
// to, so a fault chosen by either meets the same calls.
twinsift::testing::ScratchDir resolved_scratch_dir(std::string_view purpose) {
  return twinsift::testing::ScratchDir(purpose, fs::canonical(fs::temp_directory_path()));
}

// Where a copy's data is after the run. kLinkedUncounted: linked, but whether that freed its
// data could not be told, so it is counted as freeing nothing.
enum class CopyState { kUntouched, kLinked, kLinkedUncounted, kLinkedBackupKept, kAtBackup };

struct DedupeCase {
  const char* what;
  std::vector<Fault> faults;
  std::vector<std::pair<std::uint64_t, std::string>> errors;  // reason, message
  CopyState state;
  // The first failure recurs for as long as the files stay as they are, and carries their
  // state; every other failure can pass on its own and carries none.
  bool recurs = false;
};

class DedupeFaults : public ::testing::TestWithParam<DedupeCase> {};

TEST_P(DedupeFaults, ReportedAndNothingLost) {
  const DedupeCase& c = GetParam();
  const twinsift::testing::ScratchDir dir = resolved_scratch_dir("dedupe-faults");
  dir.write("kept.txt", kContent);
  dir.write("copy.txt", kContent);
  const std::string kept = dir.at("kept.txt");
  const std::string copy = dir.at("copy.txt");
  const std::string backup = backup_name(copy);
  const Names names{{"{kept}", kept}, {"{copy}", copy}, {"{backup}", backup}};
  std::vector<std::pair<std::uint64_t, std::string>> expected;
  for (const auto& [reason, message] : c.errors)
    expected.emplace_back(reason, named(message, names));

  FaultyFileOperations files(platform::confined_file_operations());
  fail_each(files, c.faults, names);
  const DedupeResult result = dedupe({group_for(dir, "kept.txt", {"copy.txt"}, kContent)}, files);

  std::vector<std::pair<std::uint64_t, std::string>> errors;
  for (const FailedResult& failure : result.groups[0].errors) {
    errors.emplace_back(failure.reason, failure.reason_msg);
    EXPECT_EQ(failure.hash, twinsift::testing::hash_hex(kContent));
    const bool recurs = c.recurs && &failure == &result.groups[0].errors.front();
    EXPECT_EQ(failure.file_state.has_value(), recurs) << c.what;
    if (recurs) {
      EXPECT_THAT(failures_standing({RememberedFailure{kept, copy, *failure.file_state}}),
                  ::testing::ElementsAre(true))
          << c.what;
    }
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
    case CopyState::kLinkedUncounted:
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

// Calls of a one-copy group: resolve kept and copy; status and mount of kept, status of the copy
// (a missing file tells itself by the error's kind); owner of each; the copy's mount; the kept
// copy's stamp; access list of each; compare; both stamps again; lease the copy and check it;
// move aside; hold the backup and check it; link; check the held backup, the backup's name, the
// kept copy and the lease; delete the backup. A roll-back: what is at the path, remove the link,
// move the backup back.
const std::string kCopyChanged = "File: [{copy}] was changed while it was being replaced";
const std::string kKeptChanged =
    "Original file: [{kept}] was changed while [{copy}] was being replaced";
INSTANTIATE_TEST_SUITE_P(
    EveryStep, DedupeFaults,
    ::testing::Values(
        DedupeCase{"none", {}, {}, CopyState::kLinked},
        DedupeCase{"resolve kept",
                   {{FileOperation::kResolve, "{kept}"}},
                   {{reason_code(DedupeReason::kKeptCopyUnresolved),
                     "Could not canonicalize path: " + kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"kept exists",
                   {{FileOperation::kStatus, "{kept}", 1, ENOENT}},
                   {{reason_code(DedupeReason::kKeptCopyMissing), "File: [{kept}] does not exist"}},
                   CopyState::kUntouched},
        DedupeCase{"kept metadata",
                   {{FileOperation::kStatus, "{kept}"}},
                   {{reason_code(DedupeReason::kKeptCopyMetadata), kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"kept mount",
                   {{FileOperation::kMountOf, "{kept}"}},
                   {{reason_code(DedupeReason::kKeptCopyMetadata), kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"resolve copy",
                   {{FileOperation::kResolve, "{copy}"}},
                   {{reason_code(DedupeReason::kCopyUnresolved),
                     "Could not canonicalize path: " + kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"copy metadata",
                   {{FileOperation::kStatus, "{copy}"}},
                   {{reason_code(DedupeReason::kCopyMetadata), kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"copy exists",
                   {{FileOperation::kStatus, "{copy}", 1, ENOENT}},
                   {{reason_code(DedupeReason::kCopyMissing), "File: [{copy}] does not exist"}},
                   CopyState::kUntouched},
        DedupeCase{"kept owner",
                   {{FileOperation::kOwner, "{kept}"}},
                   {{reason_code(DedupeReason::kKeptCopyOwnerUnknown), kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"copy owner",
                   {{FileOperation::kOwner, "{copy}"}},
                   {{reason_code(DedupeReason::kCopyOwnerUnknown), kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"copy mount",
                   {{FileOperation::kMountOf, "{copy}"}},
                   {{reason_code(DedupeReason::kCopyMetadata), kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"kept access list",
                   {{FileOperation::kAccessAcl, "{kept}"}},
                   {{reason_code(DedupeReason::kKeptCopyOwnerUnknown), kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"copy access list",
                   {{FileOperation::kAccessAcl, "{copy}"}},
                   {{reason_code(DedupeReason::kCopyOwnerUnknown), kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"kept stamp",
                   {{FileOperation::kStatus, "{kept}", 2}},
                   {{reason_code(DedupeReason::kContentsNotCompared),
                     "Could not compare file: " + kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"compare",
                   {{FileOperation::kSameContent, "{kept}"}},
                   {{reason_code(DedupeReason::kContentsNotCompared),
                     "Could not compare file: " + kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"copy stamp after compare",
                   {{FileOperation::kStatus, "{copy}", 2}},
                   {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged}},
                   CopyState::kUntouched},
        DedupeCase{"kept stamp after compare",
                   {{FileOperation::kStatus, "{kept}", 3}},
                   {{reason_code(DedupeReason::kContentsDiffer), kKeptChanged}},
                   CopyState::kUntouched},
        DedupeCase{
            "lease refused: the copy is open elsewhere",
            {{FileOperation::kLease, "{copy}", 1, EAGAIN}},
            {{reason_code(DedupeReason::kInUse), "File: [{copy}] is in use by another program"}},
            CopyState::kUntouched},
        DedupeCase{
            "lease refused: another holder's lease",
            {{FileOperation::kLease, "{copy}", 1, EWOULDBLOCK}},
            {{reason_code(DedupeReason::kInUse), "File: [{copy}] is in use by another program"}},
            CopyState::kUntouched},
        DedupeCase{"lease refused: a file system without leases",
                   {{FileOperation::kLease, "{copy}", 1, EINVAL}},
                   {{reason_code(DedupeReason::kInUseUnchecked),
                     "File: [{copy}] cannot be checked for other programs: Invalid argument (os "
                     "error 22)"}},
                   CopyState::kUntouched,
                   true},
        DedupeCase{"lease refused: not the owner",
                   {{FileOperation::kLease, "{copy}", 1, EACCES}},
                   {{reason_code(DedupeReason::kInUseUnchecked),
                     "File: [{copy}] cannot be checked for other programs: Permission denied (os "
                     "error 13)"}},
                   CopyState::kUntouched,
                   true},
        DedupeCase{"lease refused: out of memory",
                   {{FileOperation::kLease, "{copy}", 1, ENOMEM}},
                   {{reason_code(DedupeReason::kInUseUnchecked),
                     "File: [{copy}] cannot be checked for other programs: Cannot allocate memory "
                     "(os error 12)"}},
                   CopyState::kUntouched},
        DedupeCase{"check leased copy",
                   {{FileOperation::kLeasedStatus, "{copy}"}},
                   {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged}},
                   CopyState::kUntouched},
        DedupeCase{"check the lease after the link",
                   {{FileOperation::kLeaseBroken, "{copy}"}},
                   {{reason_code(DedupeReason::kInUseUnchecked),
                     "File: [{copy}] cannot be checked for other programs: " + kIoError}},
                   CopyState::kUntouched},
        DedupeCase{
            "check the lease and unlink",
            {{FileOperation::kLeaseBroken, "{copy}"}, {FileOperation::kRemove, "{copy}"}},
            {{reason_code(DedupeReason::kInUseUnchecked),
              "File: [{copy}] cannot be checked for other programs: " + kIoError},
             {reason_code(DedupeReason::kRecoveryFailed),
              "Could not recover file: " + kIoError + ": the copy's data is kept at [{backup}]"}},
            CopyState::kLinkedBackupKept},
        DedupeCase{"move aside",
                   {{FileOperation::kRenameNoReplace, "{copy}"}},
                   {{reason_code(DedupeReason::kBackupRefused),
                     "Could not rename file: [{copy}]: " + kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"move aside refused by the folder",
                   {{FileOperation::kRenameNoReplace, "{copy}", 1, EACCES}},
                   {{reason_code(DedupeReason::kBackupRefused),
                     "Could not rename file: [{copy}]: Permission denied (os error 13)"}},
                   CopyState::kUntouched,
                   true},
        DedupeCase{"move aside refused: immutable copy",
                   {{FileOperation::kRenameNoReplace, "{copy}", 1, EPERM}},
                   {{reason_code(DedupeReason::kBackupRefused),
                     "Could not rename file: [{copy}]: Operation not permitted (os error 1)"}},
                   CopyState::kUntouched,
                   true},
        // Passes once the drive is mounted writable again, which changes none of the files.
        DedupeCase{"move aside refused: read-only drive",
                   {{FileOperation::kRenameNoReplace, "{copy}", 1, EROFS}},
                   {{reason_code(DedupeReason::kBackupRefused),
                     "Could not rename file: [{copy}]: Read-only file system (os error 30)"}},
                   CopyState::kUntouched},
        DedupeCase{"move aside: no space",
                   {{FileOperation::kRenameNoReplace, "{copy}", 1, ENOSPC}},
                   {{reason_code(DedupeReason::kBackupRefused),
                     "Could not rename file: [{copy}]: No space left on device (os error 28)"}},
                   CopyState::kUntouched},
        DedupeCase{"hold backup",
                   {{FileOperation::kHold, "{backup}"}},
                   {{reason_code(DedupeReason::kContentsNotCompared),
                     "Could not compare file: " + kIoError}},
                   CopyState::kUntouched},
        DedupeCase{"check moved copy",
                   {{FileOperation::kHeldStatus, "{backup}"}},
                   {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged}},
                   CopyState::kUntouched},
        DedupeCase{
            "check moved copy and roll-back",
            {{FileOperation::kHeldStatus, "{backup}"},
             {FileOperation::kRenameNoReplace, "{backup}"}},
            {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged},
             {reason_code(DedupeReason::kRecoveryFailed),
              "Could not recover file: " + kIoError + ": the copy's data is kept at [{backup}]"}},
            CopyState::kAtBackup},
        DedupeCase{"link",
                   {{FileOperation::kHardLink, "{kept}"}},
                   {{reason_code(DedupeReason::kLinkFailed), kIoError}},
                   CopyState::kUntouched},
        DedupeCase{
            "link: no space",
            {{FileOperation::kHardLink, "{kept}", 1, ENOSPC}},
            {{reason_code(DedupeReason::kLinkFailed), "No space left on device (os error 28)"}},
            CopyState::kUntouched},
        DedupeCase{
            "link refused: not this user's to link",
            {{FileOperation::kHardLink, "{kept}", 1, EPERM}},
            {{reason_code(DedupeReason::kLinkFailed), "Operation not permitted (os error 1)"}},
            CopyState::kUntouched,
            true},
        DedupeCase{"link refused: the kept copy has all its names",
                   {{FileOperation::kHardLink, "{kept}", 1, EMLINK}},
                   {{reason_code(DedupeReason::kLinkFailed), "Too many links (os error 31)"}},
                   CopyState::kUntouched,
                   true},
        DedupeCase{
            "link refused for good and roll-back",
            {{FileOperation::kHardLink, "{kept}", 1, EPERM},
             {FileOperation::kRenameNoReplace, "{backup}"}},
            {{reason_code(DedupeReason::kLinkFailed), "Operation not permitted (os error 1)"},
             {reason_code(DedupeReason::kRecoveryFailed),
              "Could not recover file: " + kIoError + ": the copy's data is kept at [{backup}]"}},
            CopyState::kAtBackup},
        DedupeCase{
            "link and roll-back",
            {{FileOperation::kHardLink, "{kept}"}, {FileOperation::kRenameNoReplace, "{backup}"}},
            {{reason_code(DedupeReason::kLinkFailed), kIoError},
             {reason_code(DedupeReason::kRecoveryFailed),
              "Could not recover file: " + kIoError + ": the copy's data is kept at [{backup}]"}},
            CopyState::kAtBackup},
        DedupeCase{"check backup before deleting",
                   {{FileOperation::kHeldStatus, "{backup}", 2}},
                   {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged}},
                   CopyState::kUntouched},
        // A backup name that cannot be looked at when it is planned counts as free: the move
        // aside then tells whether it is.
        DedupeCase{"look for a taken backup name",
                   {{FileOperation::kEntryStatus, "{backup}"}},
                   {},
                   CopyState::kLinked},
        DedupeCase{"check backup name before deleting",
                   {{FileOperation::kEntryStatus, "{backup}", 2}},
                   {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged}},
                   CopyState::kUntouched},
        DedupeCase{"check kept before deleting",
                   {{FileOperation::kStatus, "{kept}", 4}},
                   {{reason_code(DedupeReason::kContentsDiffer), kKeptChanged}},
                   CopyState::kUntouched},
        DedupeCase{
            "check before deleting and unlink",
            {{FileOperation::kHeldStatus, "{backup}", 2}, {FileOperation::kRemove, "{copy}"}},
            {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged},
             {reason_code(DedupeReason::kRecoveryFailed),
              "Could not recover file: " + kIoError + ": the copy's data is kept at [{backup}]"}},
            CopyState::kLinkedBackupKept},
        DedupeCase{
            "check before deleting and move back",
            {{FileOperation::kHeldStatus, "{backup}", 2},
             {FileOperation::kRenameNoReplace, "{backup}"}},
            {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged},
             {reason_code(DedupeReason::kRecoveryFailed),
              "Could not recover file: " + kIoError + ": the copy's data is kept at [{backup}]"}},
            CopyState::kAtBackup},
        // The look at the held copy once its backup name is gone: a copy whose last name went
        // shows no names, or, on a FUSE drive that knew it only by that name (ntfs-3g), is not
        // found at all; a look that fails otherwise cannot tell.
        DedupeCase{"look after the removal: not found",
                   {{FileOperation::kHeldStatus, "{backup}", 3, ENOENT}},
                   {},
                   CopyState::kLinked},
        DedupeCase{"look after the removal",
                   {{FileOperation::kHeldStatus, "{backup}", 3}},
                   {},
                   CopyState::kLinkedUncounted},
        DedupeCase{"delete backup",
                   {{FileOperation::kRemove, "{backup}"}},
                   {{reason_code(DedupeReason::kBackupNotDeleted),
                     kIoError + ": the old file is kept at [{backup}]"}},
                   CopyState::kLinkedBackupKept}),
    [](const auto& info) { return case_name(info.param.what); });

// Another program acting between two operations of a deletion: whatever it did is kept, and
// nothing is lost or replaced.
struct Paths {
  std::string kept, copy, backup;
};

void overwrite_start(const std::string& path, std::string_view bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const std::string kEdited = "EDITED" + std::string(kContent.substr(6));  // same length

struct DedupeRace {
  const char* what;
  FileOperation after;
  std::string_view name;  // the path of the call after which the other program acts
  std::function<void(const Paths&)> act;
  std::vector<std::pair<std::uint64_t, std::string>> errors;  // reason, message ({...} filled)
  std::function<void(const Paths&)> check;
  // The other program writes to the copy while it is leased: only once the lease's break time
  // has run out does it get through (a stand-in lease spares the tests that wait).
  bool past_the_lease = false;
};

class DedupeRaces : public ::testing::TestWithParam<DedupeRace> {};

TEST_P(DedupeRaces, OtherProgramsWorkIsKept) {
  const DedupeRace& c = GetParam();
  const twinsift::testing::ScratchDir dir = resolved_scratch_dir("dedupe-races");
  dir.write("kept.txt", kContent);
  dir.write("copy.txt", kContent);
  const Paths paths{dir.at("kept.txt"), dir.at("copy.txt"), backup_name(dir.at("copy.txt"))};
  // Files written long before the run, as users' files are: an edit within the same tick of the
  // file system's clock as the last one would leave the times as they were.
  for (const std::string& path : {paths.kept, paths.copy}) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  const Names names{{"{kept}", paths.kept}, {"{copy}", paths.copy}, {"{backup}", paths.backup}};
  FaultyFileOperations files(platform::confined_file_operations());
  if (c.past_the_lease) files.stand_in_for_leases();
  files.after({c.after, named(std::string(c.name), names)}, [&] { c.act(paths); });
  const DedupeResult result = dedupe({group_for(dir, "kept.txt", {"copy.txt"}, kContent)}, files);

  std::vector<std::pair<std::uint64_t, std::string>> expected;
  for (const auto& [reason, message] : c.errors)
    expected.emplace_back(reason, named(message, names));
  std::vector<std::pair<std::uint64_t, std::string>> errors;
  for (const FailedResult& failure : result.groups[0].errors) {
    errors.emplace_back(failure.reason, failure.reason_msg);
    // What another program did is over: the same deletion again may well succeed.
    EXPECT_EQ(failure.file_state, std::nullopt);
  }
  EXPECT_EQ(errors, expected);
  EXPECT_TRUE(result.groups[0].linked.empty());
  EXPECT_EQ(result.space_saved, 0u);
  c.check(paths);
}

const auto kCopyKeepsTheEdit = [](const Paths& p) {
  EXPECT_EQ(read_file(p.copy), kEdited);
  EXPECT_EQ(read_file(p.kept), kContent);
  EXPECT_FALSE(same_file(p.kept, p.copy));
  EXPECT_FALSE(fs::exists(p.backup));
};
const auto kKeptKeepsTheEdit = [](const Paths& p) {
  EXPECT_EQ(read_file(p.kept), kEdited);
  EXPECT_EQ(read_file(p.copy), kContent);
  EXPECT_FALSE(same_file(p.kept, p.copy));
  EXPECT_FALSE(fs::exists(p.backup));
};

INSTANTIATE_TEST_SUITE_P(
    BetweenTwoOperations, DedupeRaces,
    ::testing::Values(
        DedupeRace{"copy edited during the comparison",
                   FileOperation::kSameContent,
                   "{kept}",
                   [](const Paths& p) { overwrite_start(p.copy, "EDITED"); },
                   {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged}},
                   kCopyKeepsTheEdit},
        DedupeRace{"kept copy edited during the comparison",
                   FileOperation::kSameContent,
                   "{kept}",
                   [](const Paths& p) { overwrite_start(p.kept, "EDITED"); },
                   {{reason_code(DedupeReason::kContentsDiffer), kKeptChanged}},
                   kKeptKeepsTheEdit},
        DedupeRace{"copy edited through an open file after the move aside",
                   FileOperation::kRenameNoReplace,
                   "{copy}",
                   [](const Paths& p) { overwrite_start(p.backup, "EDITED"); },
                   {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged}},
                   kCopyKeepsTheEdit,
                   true},
        DedupeRace{"copy edited through an open file after the link",
                   FileOperation::kHardLink,
                   "{kept}",
                   [](const Paths& p) { overwrite_start(p.backup, "EDITED"); },
                   {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged}},
                   kCopyKeepsTheEdit,
                   true},
        DedupeRace{"kept copy edited after the link",
                   FileOperation::kHardLink,
                   "{kept}",
                   [](const Paths& p) { overwrite_start(p.kept, "EDITED"); },
                   // The link shares the kept copy's data: the edit shows at both until the
                   // roll-back takes the link away.
                   {{reason_code(DedupeReason::kContentsDiffer), kKeptChanged}},
                   kKeptKeepsTheEdit},
        DedupeRace{"a new file at the copy's path after the move aside",
                   FileOperation::kRenameNoReplace,
                   "{copy}",
                   [](const Paths& p) { std::ofstream(p.copy) << "someone's new file"; },
                   {{reason_code(DedupeReason::kLinkFailed), "File exists (os error 17)"},
                    {reason_code(DedupeReason::kRecoveryFailed),
                     "Could not recover file: File exists (os error 17): [{copy}] now holds "
                     "another file, the copy's data is kept at [{backup}]"}},
                   [](const Paths& p) {
                     EXPECT_EQ(read_file(p.copy), "someone's new file");
                     EXPECT_EQ(read_file(p.backup), kContent);
                     EXPECT_EQ(read_file(p.kept), kContent);
                   }},
        DedupeRace{"the link replaced by a new file and the copy edited",
                   FileOperation::kHardLink,
                   "{kept}",
                   [](const Paths& p) {
                     fs::remove(p.copy);
                     std::ofstream(p.copy) << "someone's new file";
                     overwrite_start(p.backup, "EDITED");
                   },
                   {{reason_code(DedupeReason::kContentsDiffer), kCopyChanged},
                    {reason_code(DedupeReason::kRecoveryFailed),
                     "Could not recover file: [{copy}] now holds another file, the copy's data "
                     "is kept at [{backup}]"}},
                   [](const Paths& p) {
                     EXPECT_EQ(read_file(p.copy), "someone's new file");
                     EXPECT_EQ(read_file(p.backup), kEdited);
                     EXPECT_EQ(read_file(p.kept), kContent);
                   },
                   true}),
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
  const twinsift::testing::ScratchDir dir = resolved_scratch_dir("restore-faults");
  dir.write("kept.txt", kContent);
  dir.write("linked.txt", kContent);
  const std::string kept = dir.at("kept.txt");
  const std::string linked = dir.at("linked.txt");
  const std::string backup = backup_name(linked);
  const DedupeResult run = dedupe({group_for(dir, "kept.txt", {"linked.txt"}, kContent)});
  ASSERT_TRUE(same_file(kept, linked));

  const Names names{{"{kept}", kept}, {"{linked}", linked}, {"{backup}", backup}};
  FaultyFileOperations files(platform::confined_file_operations());
  fail_each(files, c.faults, names);
  const RestoreResult result = restore_duplicates(run.groups, recorded_paths_of(run.groups), files);

  const std::string message = named(c.message, names);
  if (message.empty()) {
    EXPECT_TRUE(result.errors.empty()) << c.what;
  } else {
    ASSERT_EQ(result.errors.size(), 1u) << c.what;
    EXPECT_EQ(result.errors[0].reason, reason_code(RestoreReason::kFromKeptCopyFailed)) << c.what;
    EXPECT_EQ(result.errors[0].path, linked) << c.what;
    EXPECT_EQ(result.errors[0].reason_msg, message) << c.what;
  }
  // A path left without its own copy keeps the group in the history, to be tried again.
  EXPECT_EQ(result.processed_groups.size(), message.empty() ? 1u : 0u) << c.what;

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

// Calls: status of kept (untouched test), status of kept again (a missing file tells itself by
// the error's kind), the target's entry, move aside, copy (with the owner, mode, access list,
// attributes and time of kept), delete the backup.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, RestoreFaults,
    ::testing::Values(
        RestoreCase{"none", {}, "", RestoreCase::kOwnCopy},
        RestoreCase{"source exists",
                    {{FileOperation::kStatus, "{kept}", 2, ENOENT}},
                    "Original File: [{kept}] does not exist anymore",
                    RestoreCase::kStillLinked},
        RestoreCase{"source metadata",
                    {{FileOperation::kStatus, "{kept}", 2}},
                    "File: [{linked}] does not have valid metadata",
                    RestoreCase::kStillLinked},
        // The first look is the plan's, which journals what the target is.
        RestoreCase{"target status when planned",
                    {{FileOperation::kEntryStatus, "{linked}", 1}},
                    "File: [{linked}] could not be renamed: no backup was planned for it",
                    RestoreCase::kStillLinked},
        RestoreCase{"target status",
                    {{FileOperation::kEntryStatus, "{linked}", 2}},
                    "File: [{linked}] does not have valid metadata",
                    RestoreCase::kStillLinked},
        RestoreCase{"move aside",
                    {{FileOperation::kRenameNoReplace, "{linked}"}},
                    "File: [{linked}] could not be renamed: " + kIoError,
                    RestoreCase::kStillLinked},
        RestoreCase{
            "copy",
            {{FileOperation::kCopyFile, "{kept}"}},
            "File: [{linked}] could not be restored. Backup file was recovered. " + kIoError,
            RestoreCase::kStillLinked},
        RestoreCase{
            "copy and recovery",
            {{FileOperation::kCopyFile, "{kept}"}, {FileOperation::kRenameNoReplace, "{backup}"}},
            "File: [{linked}] could not be restored and could not be recovered. " + kIoError,
            RestoreCase::kAtBackup},
        RestoreCase{"delete backup",
                    {{FileOperation::kRemove, "{backup}"}},
                    "Temp File: [{backup}] could not be deleted",
                    RestoreCase::kNewCopyBackupKept}),
    [](const auto& info) { return case_name(info.param.what); });

// A restore that fails on the system's refusal keeps that refusal's kind, so that a caller can
// tell a full drive or a denied folder from a file that changed; its message stays the one the
// page shows.
TEST(RestoreFailureCauses, KeepTheSystemsError) {
  const struct {
    const char* what;
    Fault fault;
    std::string message;
  } cases[] = {
      {"source gone",
       {FileOperation::kStatus, "{kept}", 1, ENOENT},
       "Original File: [{kept}] does not exist anymore"},
      {"source metadata",
       {FileOperation::kStatus, "{kept}", 1, EACCES},
       "File: [{linked}] does not have valid metadata"},
      {"source through a link",
       {FileOperation::kStatus, "{kept}", 1, ELOOP},
       "File: [{kept}] is reached through a symbolic link now; [{linked}] was left as it is"},
      {"target metadata",
       {FileOperation::kEntryStatus, "{linked}", 1, EACCES},
       "File: [{linked}] does not have valid metadata"},
      {"target through a link",
       {FileOperation::kEntryStatus, "{linked}", 1, ELOOP},
       "File: [{linked}] is reached through a symbolic link now; it was left as it is"},
      {"move aside",
       {FileOperation::kRenameNoReplace, "{linked}", 1, EROFS},
       "File: [{linked}] could not be renamed: Read-only file system (os error 30)"},
      {"copy",
       {FileOperation::kCopyFile, "{kept}", 1, ENOSPC},
       "File: [{linked}] could not be restored. Backup file was recovered. No space left on "
       "device (os error 28)"},
      {"delete backup",
       {FileOperation::kRemove, "{backup}", 1, EACCES},
       "Temp File: [{backup}] could not be deleted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const twinsift::testing::ScratchDir dir = resolved_scratch_dir("restore-causes");
    const std::string kept = dir.write("kept.txt", kContent);
    const std::string linked = dir.at("linked.txt");
    fs::create_hard_link(kept, linked);
    const std::string backup = backup_name(linked);
    const Names names{{"{kept}", kept}, {"{linked}", linked}, {"{backup}", backup}};
    GroupBackups backups;
    struct stat found {};
    ASSERT_EQ(::stat(linked.c_str(), &found), 0);
    backups.add(linked, {backup, static_cast<std::uint64_t>(found.st_dev),
                         static_cast<std::uint64_t>(found.st_ino)});
    FaultyFileOperations files(platform::confined_file_operations());
    fail_each(files, {c.fault}, names);

    const Result<void> restored = restore_linked_file(kept, linked, files, backups);

    ASSERT_FALSE(restored.ok());
    EXPECT_EQ(restored.error().message, named(c.message, names));
    EXPECT_EQ(restored.error().code, c.fault.code);
  }
}

}  // namespace
}  // namespace twinsift::commands
