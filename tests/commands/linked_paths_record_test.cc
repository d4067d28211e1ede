/*
 * Tests the record that lists, for each deletion run id, the kept copies and the paths linked to
 * them, as one JSON object per line. record_linked_paths appends a line holding only the paths not
 * yet held for that run. linked_paths_of_runs reads back every path of the runs asked for,
 * skipping lines of other shapes and a torn last line. keep_only_runs rewrites the file without
 * the whole lines of runs no longer listed, and leaves the file as it is when there is nothing to
 * drop. Each fixture test works on a record path inside its own scratch folder.
 */
#include "commands/linked_paths_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using twinsift::testing::ScratchDir;

// Gives the group one DeleteResult per linked path, all pointing back to kept; an empty list
// yields a group that linked nothing, which the record leaves out entirely.
DedupeFileGroup group_of(const std::string& kept, const std::vector<std::string>& linked) {
  DedupeFileGroup group;
  group.original = kept;
  group.hash = std::string(32, 'a');
  for (const std::string& path : linked) {
    group.linked.push_back(DeleteResult{kept, path, {}, "jpg", 1, std::nullopt});
  }
  return group;
}

// Reads the file as raw bytes so the tests can compare exact line text, including each trailing
// newline.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class LinkedPathsRecord : public ::testing::Test {
 protected:
  // A read error marks the test failed without stopping it, and an empty set is returned so the
  // checks that follow still run.
  RecordedPaths paths_of(const std::unordered_set<std::string>& run_ids) const {
    Result<RecordedPaths> read = linked_paths_of_runs(record_, run_ids);
    EXPECT_TRUE(read.ok()) << read.error().message;
    return read ? std::move(*read) : RecordedPaths{};
  }

  const ScratchDir dir_{"linked-paths"};
  // Must stay declared after dir_: members are initialized in declaration order, and this one
  // calls dir_.at.
  const std::string record_ = dir_.at("linked-paths");
};

// The record sits in the journal folder's parent. A trailing slash is ignored ("/data/journal/"
// gives "/data/linked-paths"), a journal at the root gives "/linked-paths", and a bare relative
// name gives "./linked-paths".
TEST(LinkedPathsRecordPlace, IsBesideTheJournalFolder) {
  struct Case {
    const char* journal;
    const char* record;
  };
  const Case cases[] = {
      {"/home/me/.local/share/com.tervolin.twinsift/journal",
       "/home/me/.local/share/com.tervolin.twinsift/linked-paths"},
      {"/data/journal/", "/data/linked-paths"},
      {"/journal", "/linked-paths"},
      {"journal", "./linked-paths"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(linked_paths_record_beside(c.journal), c.record) << c.journal;
}

TEST_F(LinkedPathsRecord, HoldsTheKeptCopiesAndLinkedPathsOfEachRunOnce) {
  const std::string run = std::string(32, '1');
  const std::vector<DedupeFileGroup> groups = {
      group_of("/home/me/kept.jpg", {"/home/me/a.jpg", "/home/me/b.jpg"}),
      group_of("/home/me/unlinked.txt", {}),  // linked nothing: never made anew
  };
  // Only the first group contributes: its kept copy first, then its linked paths in order, all
  // written as a single line for the run.
  ASSERT_TRUE(record_linked_paths(record_, run, groups).ok());
  const std::string once = read_text(record_);
  EXPECT_EQ(once,
            "{\"run_id\":\"" + run +
                "\",\"paths\":[\"/home/me/kept.jpg\",\"/home/me/a.jpg\",\"/home/me/b.jpg\"]}\n");
  // The same run again (the start that finds its journal) adds nothing it holds already...
  ASSERT_TRUE(record_linked_paths(record_, run, groups).ok());
  // Byte for byte unchanged, so a repeated run writes no empty or duplicate line.
  EXPECT_EQ(read_text(record_), once);
  // ...but a group settled only later gets its paths added.
  ASSERT_TRUE(
      record_linked_paths(record_, run, {group_of("/home/me/kept.jpg", {"/home/me/c.jpg"})}).ok());
  // kept.jpg is already held for this run, so the appended line lists c.jpg alone.
  EXPECT_EQ(read_text(record_),
            once + "{\"run_id\":\"" + run + "\",\"paths\":[\"/home/me/c.jpg\"]}\n");
  // The record is made readable and writable by its owner only.
  EXPECT_EQ(fs::status(record_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const RecordedPaths recorded = paths_of({run});
  struct Case {
    const char* path;
    bool recorded;
  };
  const Case cases[] = {
      {"/home/me/kept.jpg", true}, {"/home/me/a.jpg", true},         {"/home/me/b.jpg", true},
      {"/home/me/c.jpg", true},    {"/home/me/unlinked.txt", false}, {"/home/me/other.jpg", false},
  };
  // Paths are gathered from both lines of the run; unlinked.txt, from the group that linked
  // nothing, was never written.
  for (const Case& c : cases) EXPECT_EQ(recorded.contains(c.path), c.recorded) << c.path;
  // Only runs asked for count: one the history no longer has gives nothing.
  EXPECT_FALSE(paths_of({std::string(32, '2')}).contains("/home/me/a.jpg"));
  // An empty set of runs gives an empty result even though the record has lines.
  EXPECT_FALSE(paths_of({}).contains("/home/me/a.jpg"));
  // An empty run id is refused rather than written.
  EXPECT_FALSE(record_linked_paths(record_, "", groups).ok());
}

TEST_F(LinkedPathsRecord, MissingRecordHoldsNothingAndIsNotMade) {
  // Reading a missing record succeeds with an empty set, because paths_of would otherwise fail the
  // test.
  EXPECT_FALSE(paths_of({std::string(32, '1')}).contains("/home/me/a.jpg"));
  // Pruning a missing record succeeds without creating it.
  EXPECT_TRUE(keep_only_runs(record_, {}).ok());
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(LinkedPathsRecord, SurvivesATornLastLineAndDamagedLines) {
  const std::string whole = std::string(32, '1');
  const std::string torn = std::string(32, '2');
  const std::string next = std::string(32, '3');
  // Lines of another shape, then a last line cut by a crash in the middle of its write.
  std::ofstream(record_, std::ios::binary)
      << "{\"run_id\":\"" << whole << "\",\"paths\":[\"/home/me/a.jpg\",7,[\"/nested\"]]}\n"
      << "not json\n"
      << "[\"" << whole << "\",[\"/home/me/array.jpg\"]]\n"
      << "{\"run_id\":7,\"paths\":[\"/home/me/number-id.jpg\"]}\n"
      << "{\"run_id\":\"\",\"paths\":[\"/home/me/empty-id.jpg\"]}\n"
      << "{\"run_id\":\"" << whole << "\",\"paths\":\"/home/me/not-a-list.jpg\"}\n"
      << "{\"run_id\":\"" << torn << "\",\"paths\":[\"/home/me/torn.jpg\"";

  // The append after the torn fragment must start on a line of its own, or n.jpg and k.jpg would
  // be lost in a line that cannot be parsed.
  ASSERT_TRUE(
      record_linked_paths(record_, next, {group_of("/home/me/k.jpg", {"/home/me/n.jpg"})}).ok());

  // The ids asked for include "", yet the empty-id line still gives nothing. a.jpg counts even
  // though its list also holds 7 and a nested list, which are skipped item by item. An array line,
  // a numeric id, an empty id, paths that are not a list and the torn line each give nothing.
  const RecordedPaths recorded = paths_of({whole, torn, next, ""});
  struct Case {
    const char* path;
    bool recorded;
  };
  const Case cases[] = {
      {"/home/me/a.jpg", true},         {"/home/me/k.jpg", true},
      {"/home/me/n.jpg", true},         {"/nested", false},
      {"/home/me/array.jpg", false},    {"/home/me/number-id.jpg", false},
      {"/home/me/empty-id.jpg", false}, {"/home/me/not-a-list.jpg", false},
      {"/home/me/torn.jpg", false},
  };
  for (const Case& c : cases) EXPECT_EQ(recorded.contains(c.path), c.recorded) << c.path;
}

TEST_F(LinkedPathsRecord, KeepsOnlyTheRunsStillInTheHistory) {
  const std::string first = std::string(32, '1');
  const std::string gone = std::string(32, '2');
  const std::string last = std::string(32, '3');
  ASSERT_TRUE(record_linked_paths(record_, first, {group_of("/k1", {"/a1"})}).ok());
  ASSERT_TRUE(record_linked_paths(record_, gone, {group_of("/k2", {"/a2"})}).ok());
  ASSERT_TRUE(record_linked_paths(record_, last, {group_of("/k3", {"/a3"})}).ok());
  // A second, later line for the first run, placed after the line of last.
  ASSERT_TRUE(record_linked_paths(record_, first, {group_of("/k1", {"/b1"})}).ok());
  // A fragment with no closing quote or newline, as a crash mid-write would leave.
  std::ofstream(record_, std::ios::binary | std::ios::app) << "{\"run_id\":\"" << last;  // torn

  // Drops the line of gone and the torn fragment. The remaining lines keep their order, so the two
  // lines of first stay apart.
  ASSERT_TRUE(keep_only_runs(record_, {first, last}).ok());

  const auto line = [](const std::string& run, const std::string& paths) {
    return "{\"run_id\":\"" + run + "\",\"paths\":[" + paths + "]}\n";
  };
  EXPECT_EQ(read_text(record_), line(first, "\"/k1\",\"/a1\"") + line(last, "\"/k3\",\"/a3\"") +
                                    line(first, "\"/b1\""));
  // gone is asked for, but its line is no longer in the file, so neither of its paths comes back.
  const RecordedPaths all = paths_of({first, gone, last});
  EXPECT_FALSE(all.contains("/k2"));
  EXPECT_FALSE(all.contains("/a2"));
  EXPECT_TRUE(all.contains("/b1"));
  // The rewrite took the name whole: no temporary file is left beside it.
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"linked-paths"});

  // Nothing to drop: the file is not written at all.
  struct stat before {};
  // The first rewrite already removed the torn fragment, so this second pruning finds nothing to
  // drop.
  ASSERT_EQ(::stat(record_.c_str(), &before), 0);
  ASSERT_TRUE(keep_only_runs(record_, {first, last}).ok());
  struct stat after {};
  ASSERT_EQ(::stat(record_.c_str(), &after), 0);
  // The same inode shows the file was left in place rather than replaced.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// Lines of other runs are passed over by their id alone; a line in another form than the record
// writes (keys in another order, an id with escapes) is still read for what it says.
TEST_F(LinkedPathsRecord, ReadsLinesOfEveryFormAmongThoseOfOtherRuns) {
  const std::string wanted = std::string(32, '1');
  const std::string other = std::string(32, '2');
  // Not equal as raw text to wanted, so the reader must parse this line's id rather than compare
  // its bytes.
  const std::string escaped = "\\u0031" + std::string(31, '1');  // the wanted id, one digit escaped
  std::ofstream(record_, std::ios::binary)
      << "{\"run_id\":\"" << other << "\",\"paths\":[\"/other/a\"]}\n"
      << "{\"paths\":[\"/reordered\"],\"run_id\":\"" << wanted << "\"}\n"
      << "{\"run_id\":\"" << escaped << "\",\"paths\":[\"/escaped\"]}\n"
      << "{\"run_id\":\"" << other << "\",\"paths\":[\"/other/b\"]}\n"
      << "{\"run_id\":\"" << wanted << "\",\"paths\":[\"/written\"]}\n";

  const RecordedPaths recorded = paths_of({wanted});
  struct Case {
    const char* path;
    bool recorded;
  };
  const Case cases[] = {
      {"/reordered", true}, {"/escaped", true},  {"/written", true},
      {"/other/a", false},  {"/other/b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(recorded.contains(c.path), c.recorded) << c.path;

  // A later deletion of the run adds only what none of its lines holds.
  ASSERT_TRUE(
      record_linked_paths(record_, wanted, {group_of("/escaped", {"/reordered", "/new"})}).ok());
  // /escaped and /reordered are already held by the escaped and reordered lines, so only /new is
  // appended. This shows the check for held paths reads lines of every form.
  EXPECT_TRUE(
      read_text(record_).ends_with("{\"run_id\":\"" + wanted + "\",\"paths\":[\"/new\"]}\n"));
}

// A start whose history still holds every run rewrites nothing, even when a torn last line is of
// a run that is gone; a whole line of a run that is gone is dropped, whatever its form.
TEST_F(LinkedPathsRecord, RewritesOnlyForAWholeLineOfARunThatIsGone) {
  const std::string kept = std::string(32, '1');
  const std::string gone = std::string(32, '2');
  const std::string kept_line = "{\"run_id\":\"" + kept + "\",\"paths\":[\"/k\"]}\n";
  struct Case {
    const char* name;
    std::string lines;
    bool rewritten;
  };
  const Case cases[] = {
      {"torn line of a gone run", kept_line + "{\"run_id\":\"" + gone + "\",\"paths\":[\"/g",
       false},
      {"foreign line", kept_line + "not json\n", false},
      {"whole line of a gone run", kept_line + "{\"run_id\":\"" + gone + "\",\"paths\":[]}\n",
       true},
      {"gone run, keys reordered", kept_line + "{\"paths\":[],\"run_id\":\"" + gone + "\"}\n",
       true},
  };
  for (const Case& c : cases) {
    // Truncation makes each case start from exactly its own lines.
    std::ofstream(record_, std::ios::binary | std::ios::trunc) << c.lines;
    struct stat before {};
    ASSERT_EQ(::stat(record_.c_str(), &before), 0);
    ASSERT_TRUE(keep_only_runs(record_, {kept}).ok()) << c.name;
    struct stat after {};
    ASSERT_EQ(::stat(record_.c_str(), &after), 0);
    // A replaced file gets a new inode, so a changed inode tells a rewrite from an untouched file.
    EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten) << c.name;
    // A rewrite leaves only the kept line. Otherwise the torn or foreign line stays as it was.
    EXPECT_EQ(read_text(record_), c.rewritten ? kept_line : c.lines) << c.name;
  }
}

TEST_F(LinkedPathsRecord, ALinkAtItsNameIsNeitherReadNorRewritten) {
  const std::string elsewhere = dir_.write(
      "elsewhere", "{\"run_id\":\"" + std::string(32, '1') + "\",\"paths\":[\"/etc/cron.d/x\"]}\n");
  // The record's own name is made a symlink to a file elsewhere.
  fs::create_symlink(elsewhere, record_);
  EXPECT_FALSE(linked_paths_of_runs(record_, {std::string(32, '1')}).ok());
  EXPECT_FALSE(keep_only_runs(record_, {}).ok());
  // Both calls failed and the link is still there, so its target was neither read nor replaced
  // through it.
  EXPECT_TRUE(fs::is_symlink(record_));
}

}  // namespace
}  // namespace twinsift::commands
