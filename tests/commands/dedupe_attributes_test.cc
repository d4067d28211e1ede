// A copy is linked only while its extended attributes of the user namespace (names and values)
// equal the kept copy's: the link gives its path the kept copy's attributes, and its own would be
// lost. A copy whose attributes cannot be read is not linked either.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "another_user.h"
#include "commands/dedupe.h"
#include "commands/file_tree.h"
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

// Both files of every case get these same bytes, so content never keeps a copy from being linked
// and only the attributes decide.
constexpr std::string_view kContent = "shared bytes";

using Attributes = platform::UserAttributes;

// One case: `what` names it in the trace, `kept` and `copy` are the attributes set on each file
// before the deletion, and `linked` is whether the copy must end up linked to the kept copy.
struct AttributeCase {
  const char* what;
  Attributes kept;
  Attributes copy;
  bool linked;
};

// The two binary values are built with an explicit length of 3 so the NUL byte stays inside the
// string; they differ only after it, so a comparison that stopped at the first NUL would see them
// as equal.
std::vector<AttributeCase> attribute_cases() {
  const std::string nul_inside("a\0b", 3);
  const std::string nul_other("a\0c", 3);
  return {
      {"none on either", {}, {}, true},
      {"equal names and values",
       {{"user.origin", "camera"}, {"user.x", "1"}},
       {{"user.origin", "camera"}, {"user.x", "1"}},
       true},
      {"equal binary values", {{"user.b", nul_inside}}, {{"user.b", nul_inside}}, true},
      {"different value", {{"user.origin", "camera"}}, {{"user.origin", "scanner"}}, false},
      {"values differing after a NUL byte",
       {{"user.b", nul_inside}},
       {{"user.b", nul_other}},
       false},
      {"extra name on the copy",
       {{"user.origin", "camera"}},
       {{"user.origin", "camera"}, {"user.tag", "holiday"}},
       false},
      {"extra name on the kept copy",
       {{"user.origin", "camera"}, {"user.tag", "holiday"}},
       {{"user.origin", "camera"}},
       false},
      {"an empty value on the copy only", {}, {{"user.tag", ""}}, false},
  };
}

// Each case gets a folder of its own with two files of equal content, sets the case's attributes,
// deduplicates that single group and checks the outcome; `journal` is passed on to dedupe
// unchanged.
void expect_attribute_cases(const ScratchDir& dir, const std::optional<std::string>& journal) {
  for (const AttributeCase& c : attribute_cases()) {
    SCOPED_TRACE(c.what);
    const std::string folder = "case-" + std::to_string(&c - attribute_cases().data());
    fs::create_directory(dir.path() / folder);
    const std::string kept = dir.write(folder + "/kept", kContent);
    const std::string copy = dir.write(folder + "/copy", kContent);
    for (const auto& [name, value] : c.kept) {
      // An ASSERT here returns from the whole function, so a failed set ends all remaining cases,
      // not just this one.
      ASSERT_TRUE(platform::testing::set_user_attribute(kept, name, value).ok());
    }
    for (const auto& [name, value] : c.copy) {
      ASSERT_TRUE(platform::testing::set_user_attribute(copy, name, value).ok());
    }
    // One group with one copy, so the result has exactly one group to look at.
    const DedupeResult result =
        dedupe({group_for(dir, folder + "/kept", {folder + "/copy"}, kContent)},
               platform::native_file_operations(), journal);
    const DedupeFileGroup& entry = result.groups[0];
    // A linked copy leaves no error and shares the kept copy's file.
    if (c.linked) {
      EXPECT_THAT(entry.errors, IsEmpty());
      EXPECT_TRUE(same_file(kept, copy));
      continue;
    }
    // A copy kept apart has exactly one error, naming the copy's path in its message, and nothing
    // linked.
    ASSERT_EQ(entry.errors.size(), 1u);
    EXPECT_EQ(entry.errors[0].reason, reason_code(DedupeReason::kAttributesDiffer));
    EXPECT_EQ(entry.errors[0].reason_msg,
              "File: [" + copy + "] has different extended attributes than original file");
    EXPECT_THAT(entry.linked, IsEmpty());
    // Both untouched: still two files, each with its content and its own attributes.
    EXPECT_FALSE(same_file(kept, copy));
    EXPECT_EQ(read_file(kept), kContent);
    EXPECT_EQ(read_file(copy), kContent);
    // The attributes read back must equal the case's whole set for each file, showing neither was
    // given the other's.
    EXPECT_EQ(*platform::native_file_operations().user_attributes(kept), c.kept);
    EXPECT_EQ(*platform::native_file_operations().user_attributes(copy), c.copy);
  }
}

// Only answers whether the file system keeps user attributes; the callers do the skipping.
bool supported_or_skip(const ScratchDir& dir) {
  return platform::testing::user_attributes_supported(dir.path().string());
}

TEST(DedupeAttributes, UserAttributesMustMatch) {
  const ScratchDir dir("dedupe-attributes");
  if (!supported_or_skip(dir)) {
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no user attributes";
  }
  // The test run by the current user uses the default journal folder; the child run as another
  // user passes a journal inside its own folder instead.
  expect_attribute_cases(dir, default_journal_folder());
}

// Only the user namespace counts: a trusted attribute (which only root can see or set) on the
// copy alone does not keep it from being linked.
TEST(DedupeAttributes, OtherNamespacesAreNotCompared) {
  // The trusted attribute is set through the same helper, by its full name; a failure to set it
  // means the file system does not keep it, so the test skips.
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "only root sets trusted attributes";
  const ScratchDir dir("dedupe-attributes-trusted");
  const std::string kept = dir.write("kept", kContent);
  const std::string copy = dir.write("copy", kContent);
  if (!platform::testing::set_user_attribute(copy, "trusted.note", "x").ok()) {
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no trusted attributes";
  }
  // Called with the group alone, so dedupe uses its own default file operations and journal.
  const DedupeResult result = dedupe({group_for(dir, "kept", {"copy"}, kContent)});
  EXPECT_THAT(result.groups[0].errors, IsEmpty());
  EXPECT_TRUE(same_file(kept, copy));
}

// Not knowing a file's attributes is not knowing that they are equal.
TEST(DedupeAttributes, UnreadableAttributesKeepTheCopy) {
  const ScratchDir dir("dedupe-attributes-unreadable");
  struct Case {
    const char* unreadable;
    DedupeReason reason;
  };
  // One pass makes reading the kept copy's attributes fail and the other pass the copy's, each
  // expecting its own reason code.
  for (const Case& c : {Case{"kept", DedupeReason::kKeptCopyOwnerUnknown},
                        Case{"copy", DedupeReason::kCopyOwnerUnknown}}) {
    SCOPED_TRACE(c.unreadable);
    const std::string kept = dir.write("kept", kContent);
    const std::string copy = dir.write("copy", kContent);
    // The wrapper passes every call through to the native operations except reading user
    // attributes of the chosen path, which fails with EIO.
    platform::testing::FaultyFileOperations files(platform::native_file_operations());
    files.fail({platform::testing::FileOperation::kUserAttributes, dir.at(c.unreadable)}, EIO);
    const DedupeResult result = dedupe({group_for(dir, "kept", {"copy"}, kContent)}, files);
    ASSERT_EQ(result.groups[0].errors.size(), 1u);
    EXPECT_EQ(result.groups[0].errors[0].reason, reason_code(c.reason));
    EXPECT_THAT(result.groups[0].errors[0].reason_msg,
                ::testing::StartsWith("Could not read the extended attributes of [" +
                                      dir.at(c.unreadable) + "]: "));
    EXPECT_FALSE(same_file(kept, copy));
    // No content comparison was made: the failed attribute read settled the copy's fate before
    // content was checked.
    EXPECT_EQ(files.call_count(platform::testing::FileOperation::kSameContent), 0);
  }
}

// As an ordinary user, who can read and set user attributes of their own files only.
TEST(DedupeAttributesAsAnotherUser, UserAttributesMustMatch) {
  // Switching to another user needs root; the cases then run as that user in a folder it owns.
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "needs root to switch users";
  const ScratchDir dir("dedupe-attributes-unprivileged");
  if (!supported_or_skip(dir)) {
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no user attributes";
  }
  // Starts the child test below as the other user, with the named environment variable telling it
  // where its folder is.
  twinsift::testing::run_as_another_user(dir, "DedupeAttributesChild.UserAttributesMustMatch",
                                         "TWINSIFT_DEDUPE_ATTRIBUTES_CHILD");
}

TEST(DedupeAttributesChild, UserAttributesMustMatch) {
  // A null folder means this process is not the child started above.
  const char* folder = twinsift::testing::another_user_folder("TWINSIFT_DEDUPE_ATTRIBUTES_CHILD");
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  // The scratch folder is made inside the other user's folder, so its files belong to that user.
  const ScratchDir dir("dedupe-attributes", folder);
  expect_attribute_cases(dir, dir.at("journal"));
}

}  // namespace
}  // namespace twinsift::commands
