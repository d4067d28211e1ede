/*
 * Tests for FaultyFileOperations, a wrapper over the native file operations that fails chosen
 * calls with a chosen error, runs hooks after chosen calls and records every call it gets. Each
 * test arms faults with fail() or hooks with after() before making any calls. It then checks the
 * results, what changed on disk, the per-operation call counts and the recorded call list. A fault
 * is keyed by operation and path, with an optional one-based call number counted on that path
 * alone. Calls that match no fault go through to the real file system.
 */
#include "platform/testing/faulty_file_operations.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace twinsift::platform::testing {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

class FaultyFileOperationsTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"faulty-file-operations"};
  FaultyFileOperations ops_{native_file_operations()};
};

TEST_F(FaultyFileOperationsTest, FailsExactlyTheChosenOperationOnTheChosenPath) {
  const std::string a = dir_.write("a", "1");
  const std::string b = dir_.write("b", "2");
  const std::string c = dir_.write("c", "3");
  // With no call number, only the first matching call fails; the later copy_file test shows the
  // second call passing.
  ops_.fail({FileOperation::kRemove, b}, EACCES);

  // Other operations on the path, and the operation on other paths, pass.
  ASSERT_TRUE(ops_.status(a).ok());
  ASSERT_TRUE(ops_.remove(a).ok());
  ASSERT_TRUE(ops_.status(b).ok());
  const Result<void> second = ops_.remove(b);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, EACCES);
  // The message is the system's text for the code, followed by "(os error N)".
  EXPECT_EQ(second.error().message, "Permission denied (os error 13)");
  ASSERT_TRUE(ops_.remove(c).ok());

  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b)) << "a failed call must not reach the file system";
  EXPECT_FALSE(fs::exists(c));
  // The failed remove of b is counted too, although it never reached the file system.
  EXPECT_EQ(ops_.call_count(FileOperation::kRemove), 3);
  EXPECT_EQ(ops_.call_count(FileOperation::kStatus), 2);
  EXPECT_EQ(ops_.call_count(FileOperation::kHardLink), 0);
}

// Where one operation meets one path several times, the calls are counted on that path alone.
TEST_F(FaultyFileOperationsTest, FailsTheNthCallOnThePath) {
  const std::string a = dir_.write("a", "1");
  const std::string b = dir_.write("b", "2");
  // Call 2 counts only status calls on a. In the sequence b, a, b, a, a, the fourth call overall
  // is the second on a and fails, while the fifth, the third on a, passes again.
  ops_.fail({FileOperation::kStatus, a, 2}, ENOENT);

  const std::vector<std::pair<std::string, int>> expected = {
      {b, 0}, {a, 0}, {b, 0}, {a, ENOENT}, {a, 0}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Result<FileStatus> found = ops_.status(expected[i].first);
    EXPECT_EQ(found.ok() ? 0 : found.error().code, expected[i].second) << "call " << i + 1;
  }
}

TEST_F(FaultyFileOperationsTest, FailsSeveralOperationsAndCallsWithEioUnlessTold) {
  const std::string kept = dir_.write("kept", "data");
  // With no error code given, the fault fails with EIO.
  ops_.fail({FileOperation::kCopyFile, kept});
  // Two faults on one operation and path add up: calls 1 and 3 fail with their own codes, and
  // calls 2 and 4 pass.
  ops_.fail({FileOperation::kHardLink, kept, 1});
  ops_.fail({FileOperation::kHardLink, kept, 3}, ENOSPC);

  const Result<void> copied = ops_.copy_file(kept, dir_.at("copy"), std::nullopt);
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error().code, EIO);
  EXPECT_EQ(copied.error().message, "Input/output error (os error 5)");
  // A failed copy leaves no partial destination behind.
  EXPECT_FALSE(fs::exists(dir_.path() / "copy"));
  EXPECT_TRUE(ops_.copy_file(kept, dir_.at("copy"), std::nullopt).ok());

  const std::vector<int> expected_codes = {EIO, 0, ENOSPC, 0};
  for (std::size_t i = 0; i < expected_codes.size(); ++i) {
    const std::string link = dir_.at("link" + std::to_string(i));
    const Result<void> linked = ops_.hard_link(kept, link);
    EXPECT_EQ(linked.ok() ? 0 : linked.error().code, expected_codes[i]) << "call " << i + 1;
    EXPECT_EQ(fs::exists(link), expected_codes[i] == 0) << "call " << i + 1;
  }
}

TEST_F(FaultyFileOperationsTest, RecordsEveryCallInOrderWithItsArguments) {
  const std::string file = dir_.write("file", "data");
  const std::string other = dir_.at("other");
  const std::string first_copy = dir_.at("first copy");
  const std::string second_copy = dir_.at("second copy");
  // The failed copy is still recorded in calls() with its arguments, like every let-through call.
  ops_.fail({FileOperation::kCopyFile, file, 1});

  (void)ops_.resolve(file);
  (void)ops_.owner(file);
  (void)ops_.rename_no_replace(file, other);
  (void)ops_.rename_no_replace(other, file);
  (void)ops_.entry_status(file);
  (void)ops_.mount_of(file);
  {
    Result<std::unique_ptr<HeldFile>> held = ops_.hold(file);
    ASSERT_TRUE(held.ok());
    (void)(*held)->status();
  }
  (void)ops_.same_content(file, file);
  (void)ops_.security(file);
  (void)ops_.flags(file);
  (void)ops_.user_attributes(file);
  (void)ops_.set_modified_time(file, 1'500'000'000'123'456'789);
  (void)ops_.copy_file(file, first_copy, -5);
  (void)ops_.copy_file(file, second_copy, std::nullopt);

  // Arguments are recorded as strings: the nanosecond time in decimal, -5 as "-5", and an absent
  // value as an empty string.
  const std::vector<FileOperationCall> expected = {
      {FileOperation::kResolve, {file}},
      {FileOperation::kOwner, {file}},
      {FileOperation::kRenameNoReplace, {file, other}},
      {FileOperation::kRenameNoReplace, {other, file}},
      {FileOperation::kEntryStatus, {file}},
      {FileOperation::kMountOf, {file}},
      {FileOperation::kHold, {file}},
      {FileOperation::kHeldStatus, {file}},
      {FileOperation::kSameContent, {file, file}},
      {FileOperation::kSecurity, {file}},
      {FileOperation::kFlags, {file}},
      {FileOperation::kUserAttributes, {file}},
      {FileOperation::kSetModifiedTime, {file, "1500000000123456789"}},
      {FileOperation::kCopyFile, {file, first_copy, "-5"}},
      {FileOperation::kCopyFile, {file, second_copy, ""}},
  };
  EXPECT_EQ(ops_.calls(), expected);
  // The calls that were let through really happened, the failed one did not.
  EXPECT_EQ(file_status(file, false)->modified_ns, 1'500'000'000'123'456'789);
  EXPECT_FALSE(fs::exists(first_copy));
  // copy_file carried the source's modified time over to the copy.
  EXPECT_EQ(file_status(second_copy, false)->modified_ns, 1'500'000'000'123'456'789);
}

// A hook stands for another program acting between two operations: it runs once, right after
// the chosen call has answered, also after a failed one, and sees that call's effect.
TEST_F(FaultyFileOperationsTest, HookRunsRightAfterTheChosenCall) {
  const std::string file = dir_.write("file", "data");
  std::vector<std::string> seen;
  // A hook matches the first path argument. The rename to "first" leaves seen empty, and the
  // rename from "first" triggers it, by which point "second" already exists.
  ops_.after({FileOperation::kRenameNoReplace, dir_.at("first")}, [&] {
    seen.push_back(fs::exists(dir_.at("second")) ? "second made" : "second missing");
  });
  ops_.after({FileOperation::kStatus, dir_.at("second")},
             [&] { seen.push_back("after failed status"); });
  // The same status call has both a hook and a fault, so the hook runs after the failed call.
  ops_.fail({FileOperation::kStatus, dir_.at("second")});

  ASSERT_TRUE(ops_.rename_no_replace(file, dir_.at("first")).ok());
  EXPECT_TRUE(seen.empty());
  ASSERT_TRUE(ops_.rename_no_replace(dir_.at("first"), dir_.at("second")).ok());
  EXPECT_FALSE(ops_.status(dir_.at("second")).ok());
  ASSERT_TRUE(ops_.rename_no_replace(dir_.at("second"), dir_.at("third")).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"second made", "after failed status"}));
}

// A held file's status is an operation of its own: it can fail like any other.
TEST_F(FaultyFileOperationsTest, HeldFileStatusCanFail) {
  const std::string file = dir_.write("file", "data");
  // The hold itself is a separate operation; only the second status on the held file fails.
  ops_.fail({FileOperation::kHeldStatus, file, 2}, ESTALE);
  Result<std::unique_ptr<HeldFile>> held = ops_.hold(file);
  ASSERT_TRUE(held.ok());
  EXPECT_TRUE((*held)->status().ok());
  const Result<FileStatus> second = (*held)->status();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, ESTALE);
}

}  // namespace
}  // namespace twinsift::platform::testing
