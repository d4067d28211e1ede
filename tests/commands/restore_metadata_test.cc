// What a deletion and a later restore do to each path's own metadata: its modification time and
// its extended attributes of the user namespace come back as they were before the deletion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "another_user.h"
#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/restore_duplicates.h"
#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "platform/file_operations.h"
#include "platform/testing/child_process.h"
#include "platform/testing/faulty_file_operations.h"
#include "platform/testing/user_attributes.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using twinsift::testing::group_for;
using twinsift::testing::read_file;
using twinsift::testing::same_file;
using twinsift::testing::ScratchDir;

constexpr std::string_view kContent = "a photo's bytes";
constexpr std::int64_t kKeptTime = 1'546'300'800'000'000'111;  // 2019-01-01
constexpr std::int64_t kATime = 1'767'225'600'123'456'789;     // 2026-01-01
constexpr std::int64_t kBTime = 1'704'067'200'987'654'321;     // 2024-01-01

void set_modified(const std::string& path, std::int64_t ns) {
  const std::chrono::sys_time<std::chrono::nanoseconds> at{std::chrono::nanoseconds(ns)};
  fs::last_write_time(path, std::chrono::file_clock::from_sys(at));
}

std::int64_t modified_of(const std::string& path) {
  const Result<platform::FileStatus> status = platform::file_status(path, true);
  EXPECT_TRUE(status.ok()) << path;
  return status ? status->modified_ns : 0;
}

// The group as the page sends it back: through JSON text, optionally as a run stored before the
// copies' own times were recorded (no `modified` member at all).
DedupeFileGroup as_sent_back(const DedupeFileGroup& group, bool with_times) {
  nlohmann::json stored = json::write_json(group);
  if (!with_times) {
    for (nlohmann::json& linked : stored["linked"]) linked.erase("modified");
  }
  const Result<json::JsonValue> value = json::parse_json(stored.dump());
  EXPECT_TRUE(value.ok());
  const Result<DedupeFileGroup> read = json::read_json<DedupeFileGroup>(*value);
  EXPECT_TRUE(read.ok()) << read.error().message;
  return *read;
}

// kept (2019), a (2026) and b (2024) hold one content in `folder`; the group over them.
DuplicateGroup lay_out(const ScratchDir& dir, const std::string& folder) {
  fs::create_directories(dir.path() / folder);
  for (const auto& [name, time] :
       {std::pair{"kept.jpg", kKeptTime}, std::pair{"a.jpg", kATime}, {"b.jpg", kBTime}}) {
    set_modified(dir.write(folder + "/" + name, kContent), time);
  }
  return group_for(dir, folder + "/kept.jpg", {folder + "/a.jpg", folder + "/b.jpg"}, kContent);
}

struct TimeCase {
  const char* what;
  bool recorded;      // the run sent back carries the copies' own times
  bool kept_deleted;  // the kept copy is gone before the restore: restored from a linked path
  std::int64_t a;
  std::int64_t b;
};

// Every linked path gets its own modification time of before the deletion, to the nanosecond
// (the scratch folder's file system keeps nanoseconds), also when the kept copy is restored
// from one of them; a run stored before these times were kept restores as it always did, every
// path with the kept copy's time.
void expect_time_cases(const ScratchDir& dir, const std::optional<std::string>& journal) {
  const TimeCase cases[] = {
      {"recorded, kept copy untouched", true, false, kATime, kBTime},
      {"recorded, kept copy deleted", true, true, kATime, kBTime},
      {"stored before the times were kept", false, false, kKeptTime, kKeptTime},
      {"stored before the times were kept, kept copy deleted", false, true, kKeptTime, kKeptTime},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = "case-" + std::to_string(&c - cases);
    const DuplicateGroup group = lay_out(dir, folder);
    const DedupeResult run = dedupe({group}, platform::native_file_operations(), journal);
    ASSERT_EQ(run.groups[0].linked.size(), 2u);
    ASSERT_TRUE(same_file(group.path, group.files[0]));
    if (c.kept_deleted) fs::remove(group.path);

    const RestoreResult result =
        restore_duplicates({as_sent_back(run.groups[0], c.recorded)},
                           recorded_paths_of({as_sent_back(run.groups[0], c.recorded)}),
                           platform::native_file_operations(), journal);
    EXPECT_THAT(result.errors, IsEmpty());
    EXPECT_FALSE(same_file(group.files[0], group.files[1]));
    EXPECT_EQ(read_file(group.files[0]), kContent);
    EXPECT_EQ(modified_of(group.files[0]), c.a);
    EXPECT_EQ(modified_of(group.files[1]), c.b);
    EXPECT_EQ(modified_of(group.path), kKeptTime);
  }
}

TEST(RestoreMetadata, EachPathGetsItsOwnModificationTimeBack) {
  const ScratchDir dir("restore-times");
  expect_time_cases(dir, default_journal_folder());
}

// Copies are linked only while their user attributes equal the kept copy's; a restore gives each
// path the same attributes again, binary values and empty ones too.
void expect_attributes_come_back(const ScratchDir& dir, const std::optional<std::string>& journal) {
  const std::string folder = "attributes";
  const DuplicateGroup group = lay_out(dir, folder);
  const std::string binary("\0\x01\xff", 3);
  for (const std::string& path : {group.path, group.files[0], group.files[1]}) {
    ASSERT_TRUE(platform::testing::set_user_attribute(path, "user.origin", "camera").ok());
    ASSERT_TRUE(platform::testing::set_user_attribute(path, "user.binary", binary).ok());
    ASSERT_TRUE(platform::testing::set_user_attribute(path, "user.empty", "").ok());
  }
  const DedupeResult run = dedupe({group}, platform::native_file_operations(), journal);
  ASSERT_EQ(run.groups[0].linked.size(), 2u);
  const RestoreResult result = restore_duplicates(
      {as_sent_back(run.groups[0], true)}, recorded_paths_of({as_sent_back(run.groups[0], true)}),
      platform::native_file_operations(), journal);
  EXPECT_THAT(result.errors, IsEmpty());
  const platform::UserAttributes expected{
      {"user.binary", binary}, {"user.empty", ""}, {"user.origin", "camera"}};
  for (const std::string& path : {group.path, group.files[0], group.files[1]}) {
    EXPECT_EQ(*platform::native_file_operations().user_attributes(path), expected) << path;
  }
  EXPECT_FALSE(same_file(group.path, group.files[0]));
}

TEST(RestoreMetadata, UserAttributesComeBackWithEachCopy) {
  const ScratchDir dir("restore-attributes");
  if (!platform::testing::user_attributes_supported(dir.path().string())) {
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no user attributes";
  }
  expect_attributes_come_back(dir, default_journal_folder());
}

// A path whose copy cannot be given its time or attributes (the copy fails as a whole) is
// reported, and its group stays in the history to be tried again; the other paths are restored.
TEST(RestoreMetadata, AFailureToSetTimeOrAttributesIsReported) {
  const ScratchDir dir("restore-metadata-failures");
  const DuplicateGroup group = lay_out(dir, "case");
  const DedupeResult run = dedupe({group});
  ASSERT_EQ(run.groups[0].linked.size(), 2u);
  platform::testing::FaultyFileOperations files(platform::native_file_operations());
  files.fail({platform::testing::FileOperation::kCopyFile, group.path, 1}, EPERM);
  const RestoreResult result = restore_duplicates(run.groups, recorded_paths_of(run.groups), files);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].path, group.files[0]);
  EXPECT_EQ(result.errors[0].reason_msg,
            "File: [" + group.files[0] +
                "] could not be restored. Backup file was recovered. Operation not permitted (os "
                "error 1)");
  EXPECT_THAT(result.processed_groups, IsEmpty());
  EXPECT_EQ(modified_of(group.files[1]), kBTime);
  EXPECT_EQ(read_file(group.files[0]), kContent);
}

// As an ordinary user: setting a time or an attribute is the owner's right, which root has
// for every file.
TEST(RestoreMetadataAsAnotherUser, TimesAndAttributesComeBack) {
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "needs root to switch users";
  const ScratchDir dir("restore-metadata-unprivileged");
  twinsift::testing::run_as_another_user(dir, "RestoreMetadataChild.TimesAndAttributesComeBack",
                                         "TWINSIFT_RESTORE_METADATA_CHILD");
}

TEST(RestoreMetadataChild, TimesAndAttributesComeBack) {
  const char* folder = twinsift::testing::another_user_folder("TWINSIFT_RESTORE_METADATA_CHILD");
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  const ScratchDir dir("restore-metadata", folder);
  expect_time_cases(dir, dir.at("journal"));
  if (platform::testing::user_attributes_supported(dir.path().string())) {
    expect_attributes_come_back(dir, dir.at("journal"));
  }
}

}  // namespace
}  // namespace twinsift::commands
