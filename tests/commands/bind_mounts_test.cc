// Copies of one content reached through two mounts of one file system: a folder bind-mounted at
// another place, as a user makes one appear in two places. The system refuses a hard link between
// two mounts, so the scan offers each mount's copies against a kept copy reached through that
// mount, counts a file reached through both mounts once, and the deletion then frees exactly what
// was offered. A failure between two mounts (sent from an older scan) stands only while the
// mounts still part its files, and never hides a pair that can be linked now.
//
// Needs root to mount; skipped (with the reason) without.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/dedupe.h"
#include "commands/failures_standing.h"
#include "commands/file_tree.h"
#include "commands/pending_runs.h"
#include "commands/scan_duplicates.h"
#include "platform/testing/bind_mount.h"
#include "platform/testing/child_process.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using platform::testing::BindMount;
using twinsift::testing::group_for;
using twinsift::testing::hash_hex;
using twinsift::testing::same_file;
using twinsift::testing::ScratchDir;

// Content the scan looks at (1,000,000 bytes and more), different for each `seed`.
std::string content(char seed) { return std::string(1'000'000, seed); }

// The scratch folder (resolved, as the scan names files by their final paths) with the folders
// given, or the reason this machine cannot bind-mount.
struct BindScratch {
  explicit BindScratch(std::string_view purpose) {
    if (!platform::testing::running_as_root()) {
      why_not = "bind mounts need root";
      return;
    }
    dir.emplace(purpose, fs::canonical(fs::temp_directory_path()));
  }
  // Makes the folder `target` and binds the folder `source` there (both under the scratch
  // folder); false, with the reason, when the system refuses.
  bool bind(const std::string& source, const std::string& target) {
    fs::create_directories(dir->path() / target);
    Result<BindMount> made = BindMount::create(dir->at(source), dir->at(target));
    if (!made) {
      why_not = made.error().message;
      return false;
    }
    mounts.push_back(std::move(*made));
    return true;
  }

  std::optional<ScratchDir> dir;
  std::vector<BindMount> mounts;  // dropped before the folder, which they are in
  std::string why_not;
};

// A record as the page reads it: its kept copy, its other copies and what linking them frees.
struct Offer {
  std::string kept;
  std::vector<std::string> files;
  std::uint64_t duplicates_size;
  friend bool operator==(const Offer&, const Offer&) = default;
};
void PrintTo(const Offer& offer, std::ostream* out) {
  *out << offer.kept << " <- " << ::testing::PrintToString(offer.files) << " ("
       << offer.duplicates_size << ")";
}

// The answer's offers by content hash.
std::multimap<std::string, Offer> offers_of(const std::vector<DuplicateGroup>& answer) {
  std::multimap<std::string, Offer> offers;
  for (const DuplicateGroup& group : answer) {
    offers.emplace(group.hash, Offer{group.path, group.files, group.duplicates_size});
  }
  return offers;
}

std::uint64_t offered(const std::vector<DuplicateGroup>& answer) {
  std::uint64_t total = 0;
  for (const DuplicateGroup& group : answer) total += group.duplicates_size;
  return total;
}

std::vector<DuplicateGroup> scan(const ScratchDir& dir, const std::vector<std::string>& roots) {
  std::vector<std::string> dirs;
  for (const std::string& root : roots) dirs.push_back(dir.at(root));
  Result<std::vector<DuplicateGroup>> answer = scan_duplicates(dirs);
  EXPECT_TRUE(answer.ok()) << answer.error().message;
  return answer ? std::move(*answer) : std::vector<DuplicateGroup>{};
}

// Links everything offered and expects every copy linked and exactly the offer freed.
void expect_all_linked(const std::vector<DuplicateGroup>& answer) {
  const DedupeResult result = dedupe(answer);
  ASSERT_EQ(result.groups.size(), answer.size());
  for (std::size_t g = 0; g < answer.size(); ++g) {
    EXPECT_THAT(result.groups[g].errors, ::testing::IsEmpty()) << answer[g].path;
    EXPECT_EQ(result.groups[g].linked.size(), answer[g].files.size()) << answer[g].path;
    for (const std::string& copy : answer[g].files) {
      EXPECT_TRUE(same_file(copy, answer[g].path)) << copy;
    }
  }
  EXPECT_EQ(result.space_saved, offered(answer));
  run_recorded(result.run_id);
}

// data/ holds two copies of A and, in sub/, two of B; shelf/ two more copies of A. shelf/ is
// bound at view/ and data/sub/ at view2/, and data, view and view2 are scanned: A is offered on
// each mount against a kept copy there, B (reached through data and view2) once.
TEST(BindMounts, EachMountOffersItsOwnCopiesOnceAndTheDeletionFreesThem) {
  BindScratch scratch("bind-scan");
  if (!scratch.dir) GTEST_SKIP() << scratch.why_not;
  const ScratchDir& dir = *scratch.dir;
  const std::string a = content('a');
  const std::string b = content('b');
  fs::create_directories(dir.path() / "data/sub");
  fs::create_directories(dir.path() / "shelf");
  dir.write("data/a1.bin", a);
  dir.write("data/a2.bin", a);
  dir.write("data/sub/b1.bin", b);
  dir.write("data/sub/b2.bin", b);
  dir.write("shelf/a3.bin", a);
  dir.write("shelf/a4.bin", a);
  if (!scratch.bind("shelf", "view") || !scratch.bind("data/sub", "view2")) {
    GTEST_SKIP() << scratch.why_not;
  }

  const std::vector<DuplicateGroup> answer = scan(dir, {"data", "view", "view2"});
  const std::multimap<std::string, Offer> expected = {
      {hash_hex(a), {dir.at("data/a1.bin"), {dir.at("data/a2.bin")}, 1'000'000}},
      {hash_hex(a), {dir.at("view/a3.bin"), {dir.at("view/a4.bin")}, 1'000'000}},
      // Fewer folders above view2/ than data/sub/: its part comes first and offers B.
      {hash_hex(b), {dir.at("view2/b1.bin"), {dir.at("view2/b2.bin")}, 1'000'000}},
  };
  EXPECT_EQ(offers_of(answer), expected);
  expect_all_linked(answer);
  // Linked through the mounts, so through the folders they show, too.
  EXPECT_TRUE(same_file(dir.at("shelf/a3.bin"), dir.at("shelf/a4.bin")));
  EXPECT_TRUE(same_file(dir.at("data/sub/b1.bin"), dir.at("data/sub/b2.bin")));
  EXPECT_FALSE(same_file(dir.at("data/a1.bin"), dir.at("shelf/a3.bin")));
  // Nothing is left to offer.
  EXPECT_THAT(scan(dir, {"data", "view", "view2"}), ::testing::IsEmpty());
}

// A group of an older scan that still spans two mounts: the deletion fails the copies behind the
// other mount (reason 20) and remembers them; they stand while the mount parts them, yet the next
// scan offers the pair behind that mount against a kept copy there, which no remembered failure
// names (the page hides a copy only for the kept copy it failed against).
TEST(BindMounts, AFailureAcrossMountsHidesNoPairThatCanBeLinkedNow) {
  BindScratch scratch("bind-failure");
  if (!scratch.dir) GTEST_SKIP() << scratch.why_not;
  const ScratchDir& dir = *scratch.dir;
  const std::string c = content('c');
  fs::create_directories(dir.path() / "data");
  fs::create_directories(dir.path() / "shelf");
  dir.write("data/c1.bin", c);
  dir.write("shelf/c3.bin", c);
  dir.write("shelf/c4.bin", c);
  if (!scratch.bind("shelf", "view")) GTEST_SKIP() << scratch.why_not;

  const DedupeResult failed =
      dedupe({group_for(dir, "data/c1.bin", {"view/c3.bin", "view/c4.bin"}, c)});
  ASSERT_EQ(failed.groups.size(), 1u);
  EXPECT_THAT(failed.groups[0].linked, ::testing::IsEmpty());
  std::vector<RememberedFailure> remembered;
  for (const FailedResult& failure : failed.groups[0].errors) {
    EXPECT_EQ(failure.reason, static_cast<std::uint64_t>(DedupeReason::kOtherFileSystem));
    ASSERT_TRUE(failure.file_state.has_value()) << failure.path;
    remembered.push_back(RememberedFailure{failure.original, failure.path, *failure.file_state});
  }
  ASSERT_EQ(remembered.size(), 2u);
  // Linking them would fail the same way: the failures stand.
  EXPECT_EQ(failures_standing(remembered), (std::vector<bool>{true, true}));

  const std::vector<DuplicateGroup> answer = scan(dir, {"data", "view"});
  const std::multimap<std::string, Offer> expected = {
      {hash_hex(c), {dir.at("view/c3.bin"), {dir.at("view/c4.bin")}, 1'000'000}},
  };
  EXPECT_EQ(offers_of(answer), expected);
  for (const RememberedFailure& failure : remembered) {
    for (const DuplicateGroup& group : answer) {
      EXPECT_FALSE(group.path == failure.original &&
                   std::find(group.files.begin(), group.files.end(), failure.path) !=
                       group.files.end())
          << failure.path << " is hidden from its new part";
    }
  }
  expect_all_linked(answer);
}

// A folder bound onto itself is a mount of its own at the same paths: its files cannot be linked
// to the files around it, and a failure of that stands until the mount is gone; then the same
// paths are offered and linked.
TEST(BindMounts, AFailureBetweenMountsPassesWhenTheMountIsGone) {
  BindScratch scratch("bind-self");
  if (!scratch.dir) GTEST_SKIP() << scratch.why_not;
  const ScratchDir& dir = *scratch.dir;
  const std::string e = content('e');
  fs::create_directories(dir.path() / "data/sub");
  dir.write("data/e1.bin", e);
  dir.write("data/sub/e2.bin", e);
  if (!scratch.bind("data/sub", "data/sub")) GTEST_SKIP() << scratch.why_not;

  // One file on each mount: nothing that a link could free.
  EXPECT_THAT(scan(dir, {"data"}), ::testing::IsEmpty());
  const DedupeResult failed = dedupe({group_for(dir, "data/e1.bin", {"data/sub/e2.bin"}, e)});
  ASSERT_EQ(failed.groups.size(), 1u);
  ASSERT_EQ(failed.groups[0].errors.size(), 1u);
  const FailedResult& failure = failed.groups[0].errors[0];
  EXPECT_EQ(failure.reason, static_cast<std::uint64_t>(DedupeReason::kOtherFileSystem));
  ASSERT_TRUE(failure.file_state.has_value());
  const std::vector<RememberedFailure> remembered = {
      RememberedFailure{failure.original, failure.path, *failure.file_state}};
  EXPECT_EQ(failures_standing(remembered), std::vector<bool>{true});

  ASSERT_TRUE(scratch.mounts.back().unmount().ok());
  // The same files at the same paths, now on one mount: the failure would not recur.
  EXPECT_EQ(failures_standing(remembered), std::vector<bool>{false});
  const std::vector<DuplicateGroup> answer = scan(dir, {"data"});
  const std::multimap<std::string, Offer> expected = {
      {hash_hex(e), {dir.at("data/e1.bin"), {dir.at("data/sub/e2.bin")}, 1'000'000}},
  };
  EXPECT_EQ(offers_of(answer), expected);
  expect_all_linked(answer);
}

}  // namespace
}  // namespace twinsift::commands
