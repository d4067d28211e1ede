/*
 * Tests the grouping rules of the scanner pipeline. Files are bucketed by length and split by
 * hash, and repeated paths are removed. Replication filters decide which groups survive each stage
 * and at the end. Stage lengths are chosen per device, and groups are reordered for output. The
 * helpers build FileRecords whose device comes from the path prefix and whose hard links share an
 * inode. Groups are built straight from those records, so each test controls exactly which files
 * are links, copies, or on which disk.
 */
#include "scanner/pipeline/group.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/disks.h"
#include "scanner/hashing/hash_stage.h"
#include "scanner/pipeline/recording_observer.h"
#include "scratch_dir.h"

namespace twinsift::scanner {
namespace {

using ::testing::ElementsAre;

ScanPath path(std::string_view text) { return *path_from_str(text); }

// Devices: 0 the default (unknown kind), 1 a rotating disk at /hdd, 2 a solid-state disk at /ssd.
DeviceList test_devices() {
  const std::vector<platform::MountedDisk> disks = {
      {"/hdd", "spinning", "ext4", platform::DiskKind::kRotating, false},
      {"/ssd", "flash", "ext4", platform::DiskKind::kSolidState, false},
  };
  return build_device_list(ThreadPoolMap{}, disks);
}

// A file on the device its path lies on; `inode` makes hard links (same inode, other path).
FileRecord file(std::string_view text, std::uint64_t len, std::uint64_t inode) {
  const std::uint64_t device = text.starts_with("/hdd/") ? 1 : text.starts_with("/ssd/") ? 2 : 0;
  const FileIndex index{0, inode};
  // The FileId's device number is the list index plus 100, while the location is built from the
  // list index itself.
  return FileRecord{path(text), FileId{device + 100, index}, len, file_location(device, index)};
}

FileGroup group_of(std::vector<FileRecord> files) {
  // The group's length is taken from its first file, so it must not be given an empty list; its
  // hash starts at zero.
  const std::uint64_t len = files.front().len;
  return FileGroup{std::move(files), len, FileHash{}};
}

std::vector<std::string> paths_of(const FileGroup& group) {
  std::vector<std::string> paths;
  for (const FileRecord& f : group.files) paths.push_back(path_to_string(f.path));
  return paths;
}

TEST(ReplicationRule, HardLinksAreOneReplicaUnlessCountedAsCopies) {
  const ReplicationFilter by_default;
  const FileGroup links_only = group_of({file("/a/x", 10, 1), file("/a/y", 10, 1)});
  const FileGroup links_and_copy =
      group_of({file("/a/x", 10, 1), file("/a/y", 10, 1), file("/a/z", 10, 2)});
  EXPECT_FALSE(stage_filter(by_default, links_only));
  // Inode 1 twice and inode 2 once make two replicas, enough to keep the group. The two links of
  // inode 1 alone make only one.
  EXPECT_TRUE(stage_filter(by_default, links_and_copy));
  EXPECT_TRUE(final_filter(by_default, links_and_copy));
  // Every file but one is redundant, hard links included: three files, two redundant.
  const GroupCount counted = count_groups({links_and_copy}, by_default);
  EXPECT_EQ(counted.count, 2u);
  EXPECT_EQ(counted.bytes, 20u);

  ReplicationFilter as_copies;
  as_copies.link_grouping = false;
  EXPECT_TRUE(stage_filter(as_copies, links_only));
  // With link grouping off, each hard link is its own replica: two paths, two replicas.
  EXPECT_EQ(split_group(links_only, {}, false).size(), 2u);
}

TEST(ReplicationRule, IsolationRootsMakeOneReplicaPerRoot) {
  ReplicationFilter filter;
  filter.roots = {path("/A"), path("/B")};
  const FileGroup both = group_of({file("/B/1", 5, 1), file("/A/1", 5, 2), file("/B/2", 5, 3),
                                   file("/A/2", 5, 4), file("/B/3", 5, 5)});
  const auto replicas = split_group(both, filter.roots, true);
  ASSERT_EQ(replicas.size(), 2u);
  EXPECT_EQ(replicas[0].size(), 2u);  // under /A, the first root
  // Files are split by which root they lie under, in the order the roots are listed, not the order
  // the files came in.
  EXPECT_EQ(replicas[1].size(), 3u);
  EXPECT_TRUE(stage_filter(filter, both));
  EXPECT_EQ(count_groups({both}, filter).count, 3u);  // the files under /B

  const FileGroup only_a = group_of({file("/A/1", 5, 1), file("/A/2", 5, 2)});
  // All files under one root form a single replica, so the group is dropped at both the stage and
  // the final check.
  EXPECT_FALSE(stage_filter(filter, only_a));
  EXPECT_FALSE(final_filter(filter, only_a));
}

TEST(ReplicationRule, UnderModeKeepsEverythingUntilTheEndAndCountsMissingCopies) {
  ReplicationFilter unique;
  unique.mode = ReplicationMode::kUnder;
  unique.bound = 2;
  const FileGroup single = group_of({file("/a/x", 7, 1)});
  const FileGroup pair = group_of({file("/a/x", 7, 1), file("/a/y", 7, 2)});
  EXPECT_TRUE(stage_filter(unique, single));
  EXPECT_TRUE(stage_filter(unique, pair));
  EXPECT_TRUE(final_filter(unique, single));
  // In under mode, stages keep every group so the count is only judged at the end. The final check
  // keeps groups with fewer replicas than the bound: one replica passes, two do not. That single
  // group lacks one copy of 7 bytes.
  EXPECT_FALSE(final_filter(unique, pair));
  const GroupCount counted = count_groups({single, pair}, unique);
  EXPECT_EQ(counted.count, 1u);
  EXPECT_EQ(counted.bytes, 7u);
}

TEST(GroupBySize, BucketsByLengthInAscendingOrder) {
  PerThreadFiles lists;
  lists.local() = {file("/a/big1", 300, 1), file("/a/small1", 10, 2), file("/a/big2", 300, 3),
                   file("/a/lonely", 50, 4), file("/a/small2", 10, 5)};
  testing::RecordingObserver observer;
  // The lengths 10 and 300 each have two files; the lone 50-byte file is dropped. Surviving groups
  // come out shortest first.
  const std::vector<FileGroup> groups = group_by_size(lists, observer, ReplicationFilter{});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].file_len, 10u);
  EXPECT_THAT(paths_of(groups[0]), ElementsAre("/a/small1", "/a/small2"));
  EXPECT_EQ(groups[1].file_len, 300u);
  // Progress counts all five files collected, including the dropped one.
  EXPECT_EQ(observer.pending_progress(), 5u);
}

TEST(RemoveRepeatedPaths, KeepsTheFirstOfEachPath) {
  // The same file reached through overlapping roots, plus a hard link under another name.
  const FileGroup group = group_of(
      {file("/a/x", 10, 1), file("/a/other", 10, 2), file("/a/x", 10, 1), file("/a/link", 10, 1)});
  const std::vector<FileGroup> kept = remove_repeated_paths({group}, ReplicationFilter{});
  ASSERT_EQ(kept.size(), 1u);
  // The second "/a/x" is removed. "/a/link" shares inode 1 with "/a/x" and ends up right after it,
  // ahead of "/a/other".
  EXPECT_THAT(paths_of(kept[0]), ElementsAre("/a/x", "/a/link", "/a/other"));

  const FileGroup twice = group_of({file("/a/x", 10, 1), file("/a/x", 10, 1)});
  // Removing the repeat leaves a single path, so the whole group goes.
  EXPECT_TRUE(remove_repeated_paths({twice}, ReplicationFilter{}).empty());
}

TEST(StageLengths, LargestContributionOfAnyFileOrTheDefaultDevice) {
  const DeviceList devices = test_devices();
  const std::vector<FileGroup> on_hdd = {group_of({file("/hdd/a", 1, 1), file("/hdd/b", 1, 2)})};
  EXPECT_EQ(max_prefix_length(on_hdd, devices), 16'384u);
  EXPECT_EQ(suffix_threshold(on_hdd, devices), 67'108'864u);

  const std::vector<FileGroup> on_ssd = {group_of({file("/ssd/a", 1, 1)})};
  EXPECT_EQ(max_prefix_length(on_ssd, devices), 4'096u);
  EXPECT_EQ(suffix_threshold(on_ssd, devices), 65'536u);

  // One solid-state file among rotating ones does not lower the values.
  const std::vector<FileGroup> mixed = {group_of({file("/ssd/a", 1, 1), file("/hdd/b", 1, 2)})};
  EXPECT_EQ(max_prefix_length(mixed, devices), 16'384u);
  // With no groups the values fall back to those of the default device, which here equal the
  // rotating disk's.
  EXPECT_EQ(max_prefix_length({}, devices), 16'384u);
  EXPECT_EQ(suffix_threshold({}, devices), 67'108'864u);
}

TEST(Regroup, PathOrderAndRootsFirst) {
  FileGroup group = group_of(
      {file("/b/2", 1, 1), file("/a/z/deep", 1, 2), file("/b/1", 1, 3), file("/a/y", 1, 4)});
  FileGroup rooted = group;
  regroup(group, {});
  // Here shallower paths come first: "/a/z/deep" sorts after "/b/2" though it would come before it
  // as plain text.
  EXPECT_THAT(paths_of(group), ElementsAre("/a/y", "/b/1", "/b/2", "/a/z/deep"));
  // Files under no root follow by FileId: here inode 2 before inode 4.
  regroup(rooted, {path("/b")});
  EXPECT_THAT(paths_of(rooted), ElementsAre("/b/1", "/b/2", "/a/z/deep", "/a/y"));
}

TEST(HashStage, SplitsByNewHashDropsUnreadFilesAndKeepsSetAsideGroups) {
  const DeviceList devices = test_devices();
  // The "hash" of a file is the first letter of its name; names starting with "!" cannot be read.
  const HashStep step = [](const FileRecord& f, FileHash) -> std::optional<FileHash> {
    const char first = f.path.name().front();
    if (first == '!') return std::nullopt;
    return FileHash{0, static_cast<std::uint64_t>(first)};
  };
  std::vector<FileGroup> groups = {
      group_of({file("/hdd/a1", 100, 1), file("/ssd/b1", 100, 2), file("/hdd/a2", 100, 3),
                file("/ssd/!x", 100, 4), file("/a3", 100, 5)}),
      group_of({file("/hdd/solo", 200, 6)}),
  };
  // Only groups chosen by this predicate are hashed; the rest are set aside and passed through
  // untouched.
  const auto at_least_two = [](const FileGroup& g) { return g.files.size() >= 2; };
  const ReplicationFilter filter;
  Result<std::vector<FileGroup>> result =
      run_hash_stage(std::move(groups), devices,
                     HashStageRule{at_least_two, step, AccessKind::kRandom,
                                   [&](const FileGroup& g) { return stage_filter(filter, g); }});
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->size(), 2u);
  FileGroup hashed = (*result)[0];
  regroup(hashed, {});
  EXPECT_EQ(hashed.hash, (FileHash{0, 'a'}));
  // "/ssd/!x" cannot be read and is dropped, and "/a3" on the default device joins the two
  // rotating-disk files that share its hash.
  EXPECT_THAT(paths_of(hashed), ElementsAre("/a3", "/hdd/a1", "/hdd/a2"));
  // The "b" group of one file is dropped; the set-aside group follows unchanged.
  EXPECT_THAT(paths_of((*result)[1]), ElementsAre("/hdd/solo"));

  const Result<std::vector<FileGroup>> nothing = run_hash_stage(
      {}, devices, HashStageRule{at_least_two, step, AccessKind::kRandom, [](const FileGroup&) {
                                   return true;
                                 }});
  ASSERT_TRUE(nothing.ok());
  // No groups in gives an empty, successful result rather than an error.
  EXPECT_TRUE(nothing->empty());
}

// A file that grew after it was measured keeps its first bytes equal to its old twin's; it must
// drop out instead of being reported as the twin's duplicate.
TEST(HashSteps, AFileWhoseLengthChangedSinceItWasMeasuredDropsOut) {
  const twinsift::testing::ScratchDir dir("steps");
  const std::string content(30'000, 'q');
  const ScanPath same = *path_from_str(dir.write("same", content));
  const ScanPath grown = *path_from_str(dir.write("grown", content));
  std::ofstream(dir.at("grown"), std::ios::app) << "more";

  const FileHasher hasher;
  testing::RecordingObserver observer;
  const auto record = [&](const ScanPath& path) {
    // The record states the length the file had when written. The grown file is now 4 bytes
    // longer, so every step sees a mismatch.
    return FileRecord{path, FileId{}, content.size(), 0};
  };
  for (const HashStep& step :
       {prefix_step(observer, 16'384, hasher), prefix_step(observer, 65'536, hasher),
        suffix_step(observer, 4'096, hasher), contents_step(hasher, observer)}) {
    // The 65,536-byte prefix step asks for more bytes than the file has, and still accepts the
    // unchanged file.
    EXPECT_TRUE(step(record(same), FileHash{}).has_value());
    EXPECT_FALSE(step(record(grown), FileHash{}).has_value());
  }
  // Each step said why the grown file dropped out.
  const std::string changed =
      "Failed to compute hash of file " + dir.at("grown") + ": " + std::string(kFileChangedMessage);
  EXPECT_EQ(observer.take_warnings(), std::vector<std::string>(4, changed));
}

TEST(CollectFile, SizeBoundsAreInclusiveAndTheSelectorDecidesFirst) {
  const twinsift::testing::ScratchDir dir("collect");
  for (const std::size_t size : {9, 10, 11, 20, 21}) {
    dir.write(fmt::format("f{}", size), std::string(size, 'x'));
  }
  dir.write("skip.bak", std::string(15, 'x'));
  PatternSettings patterns;
  patterns.exclude_paths = {R"(.*\.bak$)"};
  const PathSelector selector = *new_path_selector(patterns, *path_from_str(dir.path().string()));
  const DeviceList devices = test_devices();
  testing::RecordingObserver observer;

  PerThreadFiles lists;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    // The bounds are 10 and 20 bytes inclusive, so 9 and 21 are left out. "skip.bak" is 15 bytes,
    // within range, but the selector excludes it first.
    collect_file(selector, devices, observer, 10, 20, lists, path(entry.path().string()));
  }
  // A path that no longer exists adds no record and no warning.
  collect_file(selector, devices, observer, 10, 20, lists, path(dir.at("vanished")));
  std::vector<std::uint64_t> lengths;
  for (const auto& list : lists) {
    for (const FileRecord& file : list) lengths.push_back(file.len);
  }
  std::sort(lengths.begin(), lengths.end());
  EXPECT_EQ(lengths, (std::vector<std::uint64_t>{10, 11, 20}));
  EXPECT_TRUE(observer.take_warnings().empty());  // a vanished file is no news
}

}  // namespace
}  // namespace twinsift::scanner
