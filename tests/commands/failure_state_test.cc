// A failure that recurs for as long as its files stay as they are carries their state, and the
// page's question whether it still stands is answered true exactly until one of those files is
// changed, removed or its folder opened up. Failures that pass on their own carry none (the
// fault and race tables of file_operation_faults_test.cc and the writer of dedupe_in_use_test.cc
// show those).
#include "commands/failure_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "another_user.h"
#include "commands/dedupe.h"
#include "commands/failures_standing.h"
#include "commands/file_tree.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_flags.h"
#include "platform/testing/user_attributes.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

constexpr std::string_view kContent = "the same bytes in both files";
constexpr const char* kChildVariable = "TWINSIFT_FAILURE_STATE_CHILD";

struct Files {
  std::string kept;
  std::string copy;
  std::string folder;  // the copy's
};

// A failure the deletion meets, then something the user does, and whether the failure would
// still recur afterwards.
struct StandingCase {
  const char* failure;
  std::function<void(const Files&)> prepare;
  DedupeReason reason;
  const char* change;
  std::function<void(const Files&)> act;
  bool still_standing;
};

bool standing(const Files& files, const std::string& state) {
  return failures_standing({RememberedFailure{files.kept, files.copy, state}})[0];
}

void mode(const std::string& path, std::uint32_t bits) {
  ASSERT_TRUE(platform::testing::change_mode(path, bits).ok()) << path;
}

void expect_standing_cases(const twinsift::testing::ScratchDir& dir,
                           const std::vector<StandingCase>& cases,
                           const std::optional<std::string>& journal_folder) {
  for (const StandingCase& c : cases) {
    SCOPED_TRACE(std::string(c.failure) + ", then " + c.change);
    const std::string name = "case-" + std::to_string(&c - cases.data());
    fs::create_directories(dir.path() / name / "copies");
    const Files files{dir.write(name + "/kept", kContent),
                      dir.write(name + "/copies/copy", kContent), dir.at(name + "/copies")};
    // Written long before the run, as users' files are: a change within the same tick of the
    // file system's clock would leave the times as they were.
    for (const std::string& path : {files.kept, files.copy}) {
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
      mode(path, 0644);
    }
    c.prepare(files);
    const DuplicateGroup group =
        twinsift::testing::group_for(dir, name + "/kept", {name + "/copies/copy"}, kContent);

    const DedupeResult result = dedupe({group}, platform::native_file_operations(), journal_folder);
    ASSERT_EQ(result.groups[0].errors.size(), 1u);
    const FailedResult& failure = result.groups[0].errors[0];
    EXPECT_EQ(failure.reason, reason_code(c.reason));
    ASSERT_TRUE(failure.file_state.has_value());
    const std::string state = *failure.file_state;
    EXPECT_THAT(state, MatchesRegex("fs1:[fd]:[0-9a-f]{32}"));
    EXPECT_TRUE(standing(files, state)) << "nothing changed yet";
    // The same failure again, with nothing changed, is told by the same state.
    const DedupeResult again = dedupe({group}, platform::native_file_operations(), journal_folder);
    ASSERT_EQ(again.groups[0].errors.size(), 1u);
    EXPECT_EQ(again.groups[0].errors[0].file_state, state);

    c.act(files);
    EXPECT_EQ(standing(files, state), c.still_standing);
    mode(files.folder, 0755);  // so that the scratch folder can go
  }
}

const auto kNothing = [](const Files&) {};
const auto kCopyRemoved = [](const Files& f) { fs::remove(f.copy); };
const auto kKeptTouched = [](const Files& f) {
  fs::last_write_time(f.kept, fs::file_time_type::clock::now());
};
const auto kCopyEdited = [](const Files& f) {
  std::ofstream(f.copy, std::ios::app) << " and a line more";
};
const auto kFileWrittenBeside = [](const Files& f) {
  std::ofstream(fs::path(f.kept).parent_path() / "other") << "another file";
};

std::vector<StandingCase> cases_of_any_user() {
  const auto read_only = [](const Files& f) { mode(f.copy, 0444); };
  const auto private_copy = [](const Files& f) { mode(f.copy, 0600); };
  return {
      {"read-only copy", read_only, DedupeReason::kCopyReadOnly, "nothing", kNothing, true},
      {"read-only copy", read_only, DedupeReason::kCopyReadOnly, "another file beside them",
       kFileWrittenBeside, true},
      {"read-only copy", read_only, DedupeReason::kCopyReadOnly, "the copy made writable",
       [](const Files& f) { mode(f.copy, 0644); }, false},
      {"read-only copy", read_only, DedupeReason::kCopyReadOnly, "the kept copy touched",
       kKeptTouched, false},
      {"read-only copy", read_only, DedupeReason::kCopyReadOnly, "the copy removed", kCopyRemoved,
       false},
      {"permissions differ", private_copy, DedupeReason::kPermissionsDiffer, "nothing", kNothing,
       true},
      {"permissions differ", private_copy, DedupeReason::kPermissionsDiffer,
       "the copy given the kept copy's permissions", [](const Files& f) { mode(f.copy, 0644); },
       false},
      {"permissions differ", private_copy, DedupeReason::kPermissionsDiffer,
       "the kept copy given the copy's permissions", [](const Files& f) { mode(f.kept, 0600); },
       false},
      {"permissions differ", private_copy, DedupeReason::kPermissionsDiffer, "the copy edited",
       kCopyEdited, false},
      {"permissions differ", private_copy, DedupeReason::kPermissionsDiffer,
       "the kept copy removed", [](const Files& f) { fs::remove(f.kept); }, false},
  };
}

// Another user's file needs root to be made.
std::vector<StandingCase> cases_as_root() {
  const auto foreign = [](const Files& f) {
    ASSERT_TRUE(platform::testing::change_owner(f.copy, 1234, 1234).ok());
  };
  return {
      {"owners differ", foreign, DedupeReason::kOwnersDiffer, "nothing", kNothing, true},
      {"owners differ", foreign, DedupeReason::kOwnersDiffer, "the copy given to the kept's owner",
       [](const Files& f) {
         const Result<platform::FileStatus> kept = platform::file_status(f.kept, true);
         ASSERT_TRUE(kept.ok());
         ASSERT_TRUE(platform::testing::change_owner(f.copy, kept->owner, kept->group).ok());
       },
       false},
      {"owners differ", foreign, DedupeReason::kOwnersDiffer, "the copy touched",
       [](const Files& f) { fs::last_write_time(f.copy, fs::file_time_type::clock::now()); },
       false},
      {"owners differ", foreign, DedupeReason::kOwnersDiffer, "the copy removed", kCopyRemoved,
       false},
  };
}

// A folder that refuses a rename stops no root.
std::vector<StandingCase> cases_unprivileged() {
  const auto closed = [](const Files& f) { mode(f.folder, 0555); };
  return {
      {"folder not writable", closed, DedupeReason::kBackupRefused, "nothing", kNothing, true},
      {"folder not writable", closed, DedupeReason::kBackupRefused, "another file beside the kept",
       kFileWrittenBeside, true},
      {"folder not writable", closed, DedupeReason::kBackupRefused, "the folder made writable",
       [](const Files& f) { mode(f.folder, 0755); }, false},
      {"folder not writable", closed, DedupeReason::kBackupRefused, "the copy touched",
       [](const Files& f) { fs::last_write_time(f.copy, fs::file_time_type::clock::now()); },
       false},
  };
}

// A copy with a user attribute of its own. Setting or removing an attribute moves only the change
// time, which the file system takes from a clock that may tick only every few milliseconds: the
// fix waits for a tick, so that it is a change that can be seen.
std::vector<StandingCase> attribute_cases() {
  const auto labelled = [](const Files& f) {
    ASSERT_TRUE(platform::testing::set_user_attribute(f.copy, "user.origin", "camera").ok());
  };
  return {
      {"user attributes differ", labelled, DedupeReason::kAttributesDiffer, "nothing", kNothing,
       true},
      {"user attributes differ", labelled, DedupeReason::kAttributesDiffer,
       "the copy's attribute removed",
       [](const Files& f) {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         ASSERT_TRUE(platform::testing::remove_user_attribute(f.copy, "user.origin").ok());
       },
       false},
      {"user attributes differ", labelled, DedupeReason::kAttributesDiffer,
       "the kept copy given the same attribute",
       [](const Files& f) {
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         ASSERT_TRUE(platform::testing::set_user_attribute(f.kept, "user.origin", "camera").ok());
       },
       false},
  };
}

TEST(FailureState, RecurringFailuresStandUntilTheirFilesChange) {
  const twinsift::testing::ScratchDir dir("failure-state");
  std::vector<StandingCase> cases = cases_of_any_user();
  // A file system without user attributes never has them differ (DedupeAttributes skips then).
  if (platform::testing::user_attributes_supported(dir.path().string())) {
    for (StandingCase& c : attribute_cases()) cases.push_back(std::move(c));
  }
  if (platform::testing::running_as_root()) {
    for (StandingCase& c : cases_as_root()) cases.push_back(std::move(c));
  } else {
    for (StandingCase& c : cases_unprivileged()) cases.push_back(std::move(c));
  }
  expect_standing_cases(dir, cases, dir.at("journal"));
}

// An immutable copy stays refused until its flag is cleared.
TEST(FailureState, AnImmutableCopyStandsUntilItsFlagIsCleared) {
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "needs root to set file flags";
  const twinsift::testing::ScratchDir dir("failure-state-flags");
  const std::string probe = dir.write("probe", kContent);
  if (!platform::testing::set_file_flags(probe, true, false).ok()) {
    GTEST_SKIP() << "the file system keeps no such flags";
  }
  ASSERT_TRUE(platform::testing::set_file_flags(probe, false, false).ok());
  const auto immutable = [](const Files& f) {
    ASSERT_TRUE(platform::testing::set_file_flags(f.copy, true, false).ok());
  };
  const auto cleared = [](const Files& f) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(platform::testing::set_file_flags(f.copy, false, false).ok());
  };
  const std::vector<StandingCase> cases = {
      {"immutable copy", immutable, DedupeReason::kProtected, "nothing", kNothing, true},
      {"immutable copy", immutable, DedupeReason::kProtected, "the flag cleared", cleared, false},
  };
  expect_standing_cases(dir, cases, dir.at("journal"));
  // So that the scratch folder can go.
  for (std::size_t c = 0; c < cases.size(); ++c) {
    (void)platform::testing::set_file_flags(dir.at("case-" + std::to_string(c) + "/copies/copy"),
                                            false, false);
  }
}

TEST(FailureStateAsAnotherUser, RecurringFailuresStandUntilTheirFilesChange) {
  if (!platform::testing::running_as_root()) GTEST_SKIP() << "needs root to switch users";
  const twinsift::testing::ScratchDir dir("failure-state-unprivileged");
  twinsift::testing::run_as_another_user(
      dir, "FailureStateChild.RecurringFailuresStandUntilTheirFilesChange", kChildVariable);
}

TEST(FailureStateChild, RecurringFailuresStandUntilTheirFilesChange) {
  const char* folder = twinsift::testing::another_user_folder(kChildVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  const twinsift::testing::ScratchDir dir("failure-state-unprivileged", folder);
  std::vector<StandingCase> cases = cases_of_any_user();
  for (StandingCase& c : cases_unprivileged()) cases.push_back(std::move(c));
  expect_standing_cases(dir, cases, dir.at("journal"));
}

// Only a text this version wrote, for the very files it was written for, can stand.
TEST(FailuresStanding, TextsItDidNotWriteDoNotStand) {
  const twinsift::testing::ScratchDir dir("failures-standing");
  const std::string kept = dir.write("kept", kContent);
  const std::string copy = dir.write("copy", kContent);
  mode(kept, 0644);
  mode(copy, 0444);
  const DedupeResult result =
      dedupe({twinsift::testing::group_for(dir, "kept", {"copy"}, kContent)},
             platform::native_file_operations(), dir.at("journal"));
  ASSERT_EQ(result.groups[0].errors.size(), 1u);
  ASSERT_TRUE(result.groups[0].errors[0].file_state.has_value());
  const std::string state = *result.groups[0].errors[0].file_state;
  ASSERT_THAT(state, MatchesRegex("fs1:f:[0-9a-f]{32}"));

  std::string other_digit = state;
  other_digit.back() = other_digit.back() == '0' ? '1' : '0';
  std::string upper = state;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::vector<RememberedFailure> failures = {
      {kept, copy, state},
      {kept, copy, ""},
      {kept, copy, "garbage"},
      {kept, copy, "fs2" + state.substr(3)},             // a later form
      {kept, copy, "fs1:d" + state.substr(5)},           // another scope
      {kept, copy, "fs1:m" + state.substr(5)},           // and another
      {kept, copy, "fs1:x" + state.substr(5)},           // no scope at all
      {kept, copy, other_digit},                         // other files
      {kept, copy, upper},                               // not as written
      {kept, copy, state + "0"},                         // too long
      {kept, copy, state.substr(0, state.size() - 1)},   // too short
      {copy, kept, state},                               // the pair the other way round
      {kept, dir.at("missing"), state},                  // a copy that is gone
      {dir.at("missing"), copy, state},                  // a kept copy that is gone
      {kept, copy + std::string(1, '\0') + "x", state},  // a path no file can have
      {kept, copy, state},                               // the answers keep the order
  };
  EXPECT_THAT(failures_standing(failures),
              ElementsAre(true, false, false, false, false, false, false, false, false, false,
                          false, false, false, false, false, true));
  EXPECT_THAT(failures_standing({}), ::testing::IsEmpty());
}

}  // namespace
}  // namespace twinsift::commands
