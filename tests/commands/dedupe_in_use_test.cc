// A copy another program has open is not replaced: a writer that holds it open across the
// deletion, or opens it while the copy is being replaced, keeps its file, and its later writes are
// at the path. The other program is a child process, as it would be for users.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "commands/backup_name.h"
#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "platform/testing/child_process.h"
#include "platform/testing/faulty_file_operations.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using platform::testing::FaultyFileOperations;
using platform::testing::FileOperation;
using twinsift::testing::read_file;
using twinsift::testing::same_file;

// The child's file, and the folder of the signs the two processes give each other.
constexpr const char* kFileVariable = "TWINSIFT_IN_USE_FILE";
constexpr const char* kSignsVariable = "TWINSIFT_IN_USE_SIGNS";

constexpr std::string_view kContent = "the bytes of a log that is still being written";
constexpr std::string_view kLaterWrite = ", and a line written after the deletion";

bool in_child_role() { return std::getenv(kFileVariable) != nullptr; }

// Waits for the child's sign `name`; false when the child ended before giving it.
bool wait_for_sign(const fs::path& signs, const char* name,
                   platform::testing::ChildProcess& child) {
  for (int wait = 0; wait < 60'000; ++wait) {
    if (fs::exists(signs / name)) return true;
    if (const auto ended = child.poll(); !ended.ok() || ended->has_value()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::vector<std::string> child_environment(const std::string& file, const fs::path& signs) {
  return {std::string(kFileVariable) + "=" + file,
          std::string(kSignsVariable) + "=" + signs.string()};
}

TEST(DedupeInUse, ACopyHeldOpenForWritingIsNotReplaced) {
  if (in_child_role()) GTEST_SKIP() << "parent role only";
  const twinsift::testing::ScratchDir dir("dedupe-in-use");
  const std::string kept = dir.write("kept.log", kContent);
  const std::string copy = dir.write("copy.log", kContent);
  fs::create_directory(dir.path() / "signs");
  Result<platform::testing::ChildProcess> writer = platform::testing::ChildProcess::create(
      {"--gtest_filter=DedupeInUseChild.WritesAcrossTheDeletion"},
      child_environment(copy, dir.path() / "signs"));
  ASSERT_TRUE(writer.ok()) << writer.error().message;
  ASSERT_TRUE(wait_for_sign(dir.path() / "signs", "open", *writer));

  const DedupeResult result = dedupe({group_for(dir, "kept.log", {"copy.log"}, kContent)},
                                     platform::native_file_operations(), dir.at("journal"));
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_THAT(result.groups[0].linked, ::testing::IsEmpty());
  ASSERT_EQ(result.groups[0].errors.size(), 1u);
  const FailedResult& failure = result.groups[0].errors[0];
  EXPECT_EQ(failure.reason, 18u);
  EXPECT_EQ(failure.reason, reason_code(DedupeReason::kInUse));
  EXPECT_EQ(failure.path, copy);
  EXPECT_EQ(failure.reason_msg, "File: [" + copy + "] is in use by another program");
  // Once the writer closes the copy, the same deletion may succeed.
  EXPECT_EQ(failure.file_state, std::nullopt);
  EXPECT_EQ(result.space_saved, 0u);
  EXPECT_FALSE(same_file(kept, copy));
  EXPECT_FALSE(fs::exists(backup_name(copy)));

  std::ofstream(dir.path() / "signs" / "write") << "go";
  const Result<int> status = writer->wait();
  ASSERT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(read_file(copy), std::string(kContent) + std::string(kLaterWrite));
  EXPECT_EQ(read_file(kept), kContent);
}

// Another program opens the copy after the lease was granted, before the link takes its path:
// the link is undone and the copy goes back, and the lease's break signal ends nothing.
TEST(DedupeInUse, ACopyOpenedDuringTheDeletionGoesBack) {
  if (in_child_role()) GTEST_SKIP() << "parent role only";
  const twinsift::testing::ScratchDir dir("dedupe-in-use");
  const std::string kept = dir.write("kept.log", kContent);
  const std::string copy = dir.write("copy.log", kContent);
  fs::create_directory(dir.path() / "signs");

  FaultyFileOperations files(platform::native_file_operations());
  files.after({FileOperation::kLease, copy}, [&] {
    const Result<int> opener =
        platform::testing::run_this_program({"--gtest_filter=DedupeInUseChild.OpensWhileLeased"},
                                            child_environment(copy, dir.path() / "signs"));
    ASSERT_TRUE(opener.ok()) << opener.error().message;
    EXPECT_EQ(*opener, 0);
  });
  const DedupeResult result =
      dedupe({group_for(dir, "kept.log", {"copy.log"}, kContent)}, files, dir.at("journal"));

  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_THAT(result.groups[0].linked, ::testing::IsEmpty());
  ASSERT_EQ(result.groups[0].errors.size(), 1u);
  EXPECT_EQ(result.groups[0].errors[0].reason, reason_code(DedupeReason::kInUse));
  EXPECT_EQ(result.groups[0].errors[0].reason_msg,
            "File: [" + copy + "] is in use by another program");
  // The link was made, and taken away again.
  EXPECT_EQ(files.call_count(FileOperation::kHardLink), 1);
  EXPECT_FALSE(same_file(kept, copy));
  EXPECT_EQ(read_file(copy), kContent);
  EXPECT_EQ(read_file(kept), kContent);
  EXPECT_FALSE(fs::exists(backup_name(copy)));
  EXPECT_TRUE(fs::exists(dir.path() / "signs" / "refused"));
}

// Child roles.

std::string sign_path(const char* name) {
  return (fs::path(std::getenv(kSignsVariable)) / name).string();
}

// Opens the copy for writing, says so, and writes once more when told to, as a log would.
TEST(DedupeInUseChild, WritesAcrossTheDeletion) {
  if (!in_child_role()) GTEST_SKIP() << "runs only as the child of the tests above";
  const int fd = ::open(std::getenv(kFileVariable), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << errno;
  std::ofstream(sign_path("open")) << "open";
  while (!fs::exists(sign_path("write"))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(::write(fd, kLaterWrite.data(), kLaterWrite.size()),
            static_cast<ssize_t>(kLaterWrite.size()));
  ASSERT_EQ(::close(fd), 0);
}

// Opens the copy for writing without waiting for the lease: refused while the deletion holds it,
// and the lease is broken all the same.
TEST(DedupeInUseChild, OpensWhileLeased) {
  if (!in_child_role()) GTEST_SKIP() << "runs only as the child of the tests above";
  const int fd = ::open(std::getenv(kFileVariable), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  const int error = errno;
  if (fd >= 0) ::close(fd);
  ASSERT_LT(fd, 0) << "opened a file that should be leased";
  ASSERT_EQ(error, EWOULDBLOCK);
  std::ofstream(sign_path("refused")) << "refused";
}

}  // namespace
}  // namespace twinsift::commands
