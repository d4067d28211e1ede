// Small saves of a large store file write only the changed tail, in place, with a redo journal:
// the bytes are always those a whole save would write, a file with another name or changed by
// someone else is saved whole, and a journal left by a save cut short is done again or
// discarded, so that the file holds either the text before or the text after.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "captured_log.h"
#include "json/json_value.h"
#include "platform/filesystem.h"
#include "platform/testing/child_process.h"
#include "plugins/store/killed_child.h"
#include "plugins/store/large_store.h"
#include "plugins/store/store_calls.h"
#include "plugins/store/store_checksum.h"
#include "plugins/store/store_plugin.h"
#include "plugins/store/store_redo.h"
#include "scratch_dir.h"

namespace twinsift::plugins::store {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::check_whole_save;
using testing::get;
using ::testing::HasSubstr;
using testing::history;
using testing::kStore;
using testing::make_large_store;
using testing::read_text;
using testing::save;
using testing::set;
using testing::write_half_the_tail;

// The presence of either variable marks the process as the matching child, and its value is the
// folder to use.
constexpr const char* kCrashFolderVariable = "TWINSIFT_STORE_IN_PLACE_CRASH_FOLDER";
constexpr const char* kFullDiskFolderVariable = "TWINSIFT_STORE_IN_PLACE_FULL_DISK_FOLDER";

// platform::file_status reports the inode. On failure it records a non-fatal test failure and
// returns 0, which compares unequal to any real inode seen before.
std::uint64_t inode_of(const fs::path& path) {
  const Result<platform::FileStatus> status = platform::file_status(path.string(), false);
  EXPECT_TRUE(status.ok());
  return status ? status->inode : 0;
}

// The bytes a whole save writes for these keys' values (JSON texts), from a store of its own.
std::string whole_save(const std::map<std::string, std::string>& values) {
  // The reference store starts empty in a scratch folder of its own, so the file it saves is
  // exactly what a whole save writes for these values.
  const twinsift::testing::ScratchDir dir("store-reference");
  {
    StorePlugin plugin(dir.path().string());
    for (const auto& [key, value] : values) {
      EXPECT_TRUE(set(plugin, key, nlohmann::json::parse(value)).success);
    }
    EXPECT_TRUE(save(plugin).success);
  }
  return read_text(dir.path() / kStore);
}

TEST(StoreInPlace, ASmallChangeGoesInPlaceOnlyWhereSafeAndGivesTheWholeSavesBytes) {
  // These are all the keys any case can set. A save writes keys in sorted order, so "aaa" comes
  // first and a change to it moves the changed tail to the start of the file.
  const std::vector<std::string> keys{"aaa", "dedupe_results", "show_intro", "zz"};
  const struct {
    const char* what;
    // Done to the file after the first save: a change the store did not make.
    std::function<void(const fs::path& file, const fs::path& other)> meanwhile;
    std::function<void(StorePlugin&)> change;
    // Whether the file must keep its inode: true means the save wrote in place, false means it
    // wrote a new file.
    bool in_place;
  } cases[] = {
      {"a setting after the history", nullptr,
       [](StorePlugin& p) { EXPECT_TRUE(set(p, "show_intro", true).success); }, true},
      {"runs appended to the history", nullptr,
       [](StorePlugin& p) {
         // Appends two runs to the end of the history, so only the bytes after the history's end
         // change.
         EXPECT_TRUE(call(p, "append",
                          {{"path", kStore}, {"key", "dedupe_results"}, {"values", history(2)}})
                         .success);
       },
       true},
      {"the whole history set again with a run more", nullptr,
       [](StorePlugin& p) { EXPECT_TRUE(set(p, "dedupe_results", history(15'001)).success); },
       true},
      {"the history cut short", nullptr,
       [](StorePlugin& p) { EXPECT_TRUE(set(p, "dedupe_results", history(14'000)).success); },
       true},
      {"the last key deleted", nullptr,
       [](StorePlugin& p) {
         // show_intro is the last key, so deleting it only shortens the file's tail.
         EXPECT_TRUE(call(p, "delete", {{"path", kStore}, {"key", "show_intro"}}).success);
       },
       true},
      {"a key added at the end, one changed and back", nullptr,
       [](StorePlugin& p) {
         EXPECT_TRUE(set(p, "zz", "new").success);
         EXPECT_TRUE(set(p, "aaa", 2).success);
         EXPECT_TRUE(set(p, "aaa", 1).success);
       },
       true},
      {"a change at the start: the tail is the whole file", nullptr,
       [](StorePlugin& p) { EXPECT_TRUE(set(p, "aaa", 2).success); }, false},
      {"the file has a second name",
       [](const fs::path& file, const fs::path& other) { fs::create_hard_link(file, other); },
       [](StorePlugin& p) { EXPECT_TRUE(set(p, "show_intro", true).success); }, false},
      {"the file was changed by someone else (same length)",
       [](const fs::path& file, const fs::path&) {
         std::string text = read_text(file);
         // history() gives run 10 this run_id, so flipping one of its characters keeps the file's
         // length the same.
         text[text.find("0000000000000000000000000000000a")] = 'f';
         std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a newer time stamp
         std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << text;
       },
       [](StorePlugin& p) { EXPECT_TRUE(set(p, "show_intro", true).success); }, false},
      {"the file was replaced by a copy",
       [](const fs::path& file, const fs::path& other) {
         // Copying and renaming over the store gives the store's name a new inode with the same
         // bytes.
         fs::copy_file(file, other);
         fs::rename(other, file);
       },
       [](StorePlugin& p) { EXPECT_TRUE(set(p, "show_intro", true).success); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const twinsift::testing::ScratchDir dir("store-in-place");
    const fs::path file = dir.path() / kStore;
    const fs::path other = dir.path() / "copy-of-the-store";
    StorePlugin plugin(dir.path().string());
    ASSERT_TRUE(set(plugin, "aaa", 1).success);
    // About 1.1 MB of history ensures that a change near the end is small compared with the file.
    ASSERT_TRUE(set(plugin, "dedupe_results", history(15'000)).success);  // about 1.1 MB
    ASSERT_TRUE(set(plugin, "show_intro", false).success);
    ASSERT_TRUE(save(plugin).success);
    // Kept to prove that a second name still holds these bytes after the second save.
    const std::string first = read_text(file);
    if (c.meanwhile) c.meanwhile(file, other);
    // The inode is taken after the change made by someone else, so a copy that replaced the file
    // is compared with its own inode.
    const std::uint64_t inode = inode_of(file);

    c.change(plugin);
    ASSERT_TRUE(save(plugin).success);
    std::map<std::string, std::string> values;
    for (const std::string& key : keys) {
      // get answers "null" for an absent key, such as show_intro after its deletion, and such keys
      // are left out of the reference.
      if (std::string value = get(plugin, key); value != "null") values.emplace(key, value);
    }
    EXPECT_EQ(read_text(file), whole_save(values));
    EXPECT_EQ(inode_of(file) == inode, c.in_place);
    if (fs::exists(other)) {
      EXPECT_EQ(read_text(other), first) << "written through another name";
    }
    // A save that completes removes its journal, whether it wrote in place or not.
    EXPECT_FALSE(fs::exists(redo_path(file.string())));
    // A second small save goes on from what the first wrote.
    ASSERT_TRUE(set(plugin, "show_intro", "again").success);
    ASSERT_TRUE(save(plugin).success);
    values["show_intro"] = R"("again")";
    EXPECT_EQ(read_text(file), whole_save(values));
  }
}

// The journal of the change from `before` to `after` at `offset` of the store file `file`.
StoreRedo redo_of(const fs::path& file, std::string_view before, std::string_view after,
                  std::size_t offset) {
  // The journal names the file by the device and inode it has now, and by a checksum over the
  // bytes it keeps before the offset. For before = {"h":[1,2,3],"s":false} and the offset of
  // "false", the tail is "a longer value" in quotes followed by the closing brace.
  const Result<platform::FileStatus> status = platform::file_status(file.string(), false);
  EXPECT_TRUE(status.ok());
  StoreRedo redo;
  redo.device = status ? status->device : 0;
  redo.inode = status ? status->inode : 0;
  redo.prefix_checksum = store_checksum(before.substr(0, offset));
  redo.old_length = before.size();
  redo.offset = offset;
  redo.length = after.size();
  redo.tail = std::string(after.substr(offset));
  return redo;
}

// A journal as the previous version wrote it (format 1): the file named by device and inode, and
// an FNV-1a checksum over the rest.
std::string format1_text(const StoreRedo& redo) {
  // The header has a version line, then seven numbers: device, inode, old length, a fixed
  // constant, offset, new length and tail size; the tail follows.
  std::string text = fmt::format("twinsift store redo 1\n{} {} {} {} {} {} {}\n", redo.device,
                                 redo.inode, redo.old_length, 1'700'000'000'000'000'000LL,
                                 redo.offset, redo.length, redo.tail.size());
  text += redo.tail;
  // The checksum covers both the header and the tail and ends the text as 16 hex digits on its own
  // line.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : text) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  return text + fmt::format("\n{:016x}\n", hash);
}

TEST(StoreInPlace, AJournalLeftBesideTheFileIsDoneAgainOrDiscarded) {
  const std::string before = R"({"h":[1,2,3],"s":false})";
  const std::string after = R"({"h":[1,2,3],"s":"a longer value"})";
  // Everything from "false" on differs between the two texts, and the bytes before the offset are
  // the same.
  const std::size_t offset = before.find("false");
  enum class Outcome { kDone, kDiscarded };
  const struct {
    const char* what;
    // Makes the file and its journal as a save cut short, or something else, left them.
    std::function<void(const fs::path& file, const fs::path& journal, StoreRedo redo)> leave;
    Outcome outcome;
  } cases[] = {
      {"the file not touched yet",
       [](const fs::path&, const fs::path& journal, StoreRedo redo) {
         std::ofstream(journal, std::ios::binary) << redo_text(redo);
       },
       Outcome::kDone},
      {"half of the tail written",
       [](const fs::path& file, const fs::path& journal, StoreRedo redo) {
         std::ofstream(journal, std::ios::binary) << redo_text(redo);
         write_half_the_tail(file, redo);
       },
       Outcome::kDone},
      {"half of the tail written, the drive back under another device number",
       [](const fs::path& file, const fs::path& journal, StoreRedo redo) {
         // A journal in the current format is still done again when only the device number
         // differs, as long as the other checks on the file match.
         redo.device ^= 0x10;
         std::ofstream(journal, std::ios::binary) << redo_text(redo);
         write_half_the_tail(file, redo);
       },
       Outcome::kDone},
      {"of the previous format, half of the tail written",
       [](const fs::path& file, const fs::path& journal, StoreRedo redo) {
         // A format 1 journal is also done again when the file is still the one it names.
         std::ofstream(journal, std::ios::binary) << format1_text(redo);
         write_half_the_tail(file, redo);
       },
       Outcome::kDone},
      {"of the previous format, naming another device",
       [](const fs::path&, const fs::path& journal, StoreRedo redo) {
         // Format 1 names its file by device and inode, so a different device number makes it name
         // another file.
         redo.device ^= 0x10;
         std::ofstream(journal, std::ios::binary) << format1_text(redo);
       },
       Outcome::kDiscarded},
      {"all written, the journal not yet removed",
       [&](const fs::path& file, const fs::path& journal, StoreRedo redo) {
         std::ofstream(journal, std::ios::binary) << redo_text(redo);
         // Applying the journal again to a file that already holds the new text gives the same
         // bytes.
         std::ofstream(file, std::ios::binary | std::ios::trunc) << after;
       },
       Outcome::kDone},
      {"torn in its first line",
       [](const fs::path&, const fs::path& journal, StoreRedo redo) {
         // Seven bytes do not complete even the first line.
         std::ofstream(journal, std::ios::binary) << redo_text(redo).substr(0, 7);
       },
       Outcome::kDiscarded},
      {"torn in its tail",
       [](const fs::path&, const fs::path& journal, StoreRedo redo) {
         const std::string text = redo_text(redo);
         // With 25 bytes missing, the tail no longer matches its stated size or its checksum.
         std::ofstream(journal, std::ios::binary) << text.substr(0, text.size() - 25);
       },
       Outcome::kDiscarded},
      {"without its last byte",
       [](const fs::path&, const fs::path& journal, StoreRedo redo) {
         const std::string text = redo_text(redo);
         std::ofstream(journal, std::ios::binary) << text.substr(0, text.size() - 1);
       },
       Outcome::kDiscarded},
      {"empty", [](const fs::path&, const fs::path& journal, StoreRedo) { std::ofstream{journal}; },
       Outcome::kDiscarded},
      {"a byte of the tail damaged",
       [](const fs::path&, const fs::path& journal, StoreRedo redo) {
         std::string text = redo_text(redo);
         // One changed byte of the tail must make the journal fail its checksum.
         text[text.find("longer")] = 'L';
         std::ofstream(journal, std::ios::binary) << text;
       },
       Outcome::kDiscarded},
      {"written for another file",
       [](const fs::path&, const fs::path& journal, StoreRedo redo) {
         redo.inode += 1;
         std::ofstream(journal, std::ios::binary) << redo_text(redo);
       },
       Outcome::kDiscarded},
      {"for a file with its inode number but other bytes before the offset",
       [](const fs::path& file, const fs::path& journal, StoreRedo redo) {
         std::ofstream(journal, std::ios::binary) << redo_text(redo);
         // Byte 6 is the "1" in the list, so the file keeps its inode but fails the prefix
         // checksum.
         std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).seekp(6).put('7');
       },
       Outcome::kDiscarded},
      {"for a file whose last byte before the offset differs",
       [&](const fs::path& file, const fs::path& journal, StoreRedo) {
         // The journal is built at this earlier offset, so only the single byte just before the
         // offset is changed, to "5", and the prefix check must still catch it.
         const std::size_t at = before.find(",3");  // the "2" before it is the last byte kept
         std::ofstream(journal, std::ios::binary) << redo_text(redo_of(file, before, after, at));
         std::fstream(file, std::ios::in | std::ios::out | std::ios::binary)
             .seekp(static_cast<std::streamoff>(at - 1))
             .put('5');
       },
       Outcome::kDiscarded},
      {"for a file that was since replaced",
       [](const fs::path& file, const fs::path& journal, StoreRedo redo) {
         std::ofstream(journal, std::ios::binary) << redo_text(redo);
         // The copy renamed over the store gives it a new inode, so the journal no longer names
         // it.
         fs::copy_file(file, file.string() + ".copy");
         fs::rename(file.string() + ".copy", file);
       },
       Outcome::kDiscarded},
      {"the file shorter than the part kept",
       [](const fs::path&, const fs::path& journal, StoreRedo redo) {
         // Moving the offset 100 bytes past the end means the bytes to keep are not all in the
         // file.
         redo.offset += 100;
         redo.length += 100;
         std::ofstream(journal, std::ios::binary) << redo_text(redo);
       },
       Outcome::kDiscarded},
      {"the file has a second name",
       [](const fs::path& file, const fs::path& journal, StoreRedo redo) {
         std::ofstream(journal, std::ios::binary) << redo_text(redo);
         // Writing through one name would change the other name too, so a journal for a file with
         // two names is not applied.
         fs::create_hard_link(file, file.parent_path() / "second-name");
       },
       Outcome::kDiscarded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const twinsift::testing::ScratchDir dir("store-redo");
    const fs::path file = dir.write(kStore, before);
    const fs::path journal = redo_path(file.string());
    c.leave(file, journal, redo_of(file, before, after, offset));
    // After a discarded journal the file must be exactly these bytes, which may differ from
    // before.
    const std::string left = read_text(file);
    twinsift::testing::CapturedLog log;
    {
      StorePlugin plugin(dir.path().string());
      const bool done = c.outcome == Outcome::kDone;
      // Opening the store settles the journal, and the value of "s" shows which way it went.
      EXPECT_EQ(get(plugin, "s"), done ? R"("a longer value")" : "false");
      // A journal discarded did not touch the file.
      EXPECT_EQ(read_text(file), done ? after : left);
      // In either outcome the journal is removed when the store opens.
      EXPECT_FALSE(fs::exists(journal));
      EXPECT_THAT(log.text(), HasSubstr(done ? "was finished from its journal" : "discarded"));
    }
    // The second name must still hold the text before, whatever the journal said.
    if (fs::exists(dir.path() / "second-name")) {
      EXPECT_EQ(read_text(dir.path() / "second-name"), before);
    }
  }
}

TEST(StoreInPlace, AJournalWithoutItsFileIsDiscardedAndTheStoreStartsEmpty) {
  const twinsift::testing::ScratchDir dir("store-redo");
  const fs::path journal = redo_path((dir.path() / kStore).string());
  // A journal whose store file does not exist must not create the file.
  std::ofstream(journal, std::ios::binary) << redo_text(
      {.device = 1, .inode = 2, .old_length = 3, .offset = 1, .length = 3, .tail = "ab"});
  StorePlugin plugin(dir.path().string());
  EXPECT_EQ(get(plugin, "s"), "null");
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_FALSE(fs::exists(dir.path() / kStore));
}

TEST(StoreInPlace, KilledInTheMiddleOfSmallSavesLeavesOneWholeSave) {
  if (std::getenv(kCrashFolderVariable) != nullptr) GTEST_SKIP() << "parent role only";
  // On a loaded machine fewer kills meet a save at work; trials go on past kTrials until enough
  // left a journal behind, up to kMostTrials.
  constexpr int kTrials = 20;
  // With at most 300 trials the test ends even if few kills come during a save.
  constexpr int kMostTrials = 300;
  constexpr int kEnoughMidway = 5;
  const twinsift::testing::ScratchDir dir("store-in-place-crash");
  const fs::path folder = dir.path() / "data";
  const fs::path file = folder / kStore;
  const fs::path started = dir.path() / "started";
  make_large_store(folder);
  // A fixed seed makes the kill moments repeat from run to run.
  std::mt19937 random(1215);
  std::uint64_t last = 0;
  int midway = 0;
  int trial = 1;
  for (; trial <= kMostTrials; ++trial) {
    // At least kTrials are always run; after that, trials stop once enough of them left a journal.
    if (trial > kTrials && midway >= kEnoughMidway) break;
    testing::kill_child_at_random_moment("StoreInPlaceChild.SaveUntilKilled", kCrashFolderVariable,
                                         folder, started, random);
    // kill_child_at_random_moment fails fatally inside a helper, so the test must return here
    // itself.
    if (HasFatalFailure()) return;
    // A journal left behind means the kill came in the middle of a save.
    if (fs::exists(redo_path(file.string()))) ++midway;

    // Opening settles the journal; the file then holds one save whole, none older than before.
    {
      StorePlugin reader(folder.string());
      const std::string read_last = get(reader, "last");
      ASSERT_NE(read_last, "null");
    }
    EXPECT_FALSE(fs::exists(redo_path(file.string())));
    // The child writes started only after its second round, so each trial completes at least two
    // saves before the kill, and the number read must be strictly greater.
    const std::uint64_t n = check_whole_save(file);
    if (::testing::Test::HasFailure()) return;
    EXPECT_GT(n, last) << "an older save came back";
    last = n;
  }
  EXPECT_GE(midway, kEnoughMidway) << "too few of " << trial - 1 << " kills met a save at work";
}

// The child: appends a run and sets the save number, saving each time, until it is killed.
TEST(StoreInPlaceChild, SaveUntilKilled) {
  const char* folder = std::getenv(kCrashFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  StorePlugin plugin(folder);
  // Each child continues numbering from the save that the previous trial left in the file.
  std::uint64_t n = std::stoull(get(plugin, "last"));
  // The folder is data inside the parent's scratch folder, so this is the same started path the
  // parent waits on.
  const fs::path started = fs::path(folder).parent_path() / "started";
  const fs::path file = fs::path(folder) / kStore;
  const std::uint64_t inode = inode_of(file);
  for (int round = 0; round < 100'000; ++round) {
    const auto start = std::chrono::steady_clock::now();
    ++n;
    ASSERT_TRUE(
        call(plugin, "append", {{"path", kStore}, {"key", "history"}, {"values", {{{"run", n}}}}})
            .success);
    ASSERT_TRUE(set(plugin, "last", n).success);
    const shell::InvokeAnswer saved = save(plugin);
    ASSERT_TRUE(saved.success) << saved.payload;
    // Every save here is small compared with the file and must keep the inode; if it did not, the
    // child fails and exits before the kill, and the parent reports that.
    ASSERT_EQ(inode_of(file), inode) << "the small save was not made in place";
    const std::int64_t took = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
    // The time is written after the second round only, once the parent can rely on two saves
    // having completed.
    if (round == 1) {
      // How long a round takes, for the parent to aim its kill; the rename shows it whole.
      std::ofstream(started.string() + ".new") << took;
      // The rename makes the number appear whole, so the parent never reads a partly written
      // number.
      fs::rename(started.string() + ".new", started);
    }
  }
}

TEST(StoreInPlace, ASaveThatFindsTheDiskFullLeavesTheFileBefore) {
  if (std::getenv(kFullDiskFolderVariable) != nullptr) GTEST_SKIP() << "parent role only";
  const twinsift::testing::ScratchDir dir("store-in-place-full");
  make_large_store(dir.path());
  const fs::path file = dir.path() / kStore;
  const std::string before = read_text(file);
  // The inode is kept to show that the save after the failure still writes in place.
  const std::uint64_t inode = inode_of(file);
  // The child can write no file beyond the store's length, as on a full disk.
  const Result<int> status = platform::testing::run_this_program(
      {"--gtest_filter=StoreInPlaceChild.FullDisk"},
      {std::string(kFullDiskFolderVariable) + "=" + dir.path().string()});
  ASSERT_TRUE(status.ok()) << status.error().message;
  // The child's status reflects its own checks: that the save failed with EFBIG, and failed again
  // on retry.
  EXPECT_EQ(*status, 0) << "the child's own checks failed";
  EXPECT_EQ(read_text(file), before);
  // The failed saves left no journal behind to settle.
  EXPECT_FALSE(fs::exists(redo_path(file.string())));
  // With room again the next save writes the change, still in place.
  StorePlugin plugin(dir.path().string());
  ASSERT_TRUE(set(plugin, "last", 1).success);
  ASSERT_TRUE(
      call(plugin, "append", {{"path", kStore}, {"key", "history"}, {"values", {{{"run", 1}}}}})
          .success);
  ASSERT_TRUE(save(plugin).success);
  EXPECT_EQ(check_whole_save(file), 1U);
  // The same inode shows that this save was made in place.
  EXPECT_EQ(inode_of(file), inode);
}

TEST(StoreInPlaceChild, FullDisk) {
  const char* folder = std::getenv(kFullDiskFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the test above";
  const fs::path file = fs::path(folder) / kStore;
  // The appended run makes the store longer than this limit, so the save has to write past it and
  // fails.
  ASSERT_TRUE(platform::testing::limit_file_size(fs::file_size(file)).ok());
  StorePlugin plugin(folder);
  ASSERT_TRUE(
      call(plugin, "append", {{"path", kStore}, {"key", "history"}, {"values", {{{"run", 1}}}}})
          .success);
  ASSERT_TRUE(set(plugin, "last", 1).success);
  const shell::InvokeAnswer failed = save(plugin);
  EXPECT_FALSE(failed.success);
  EXPECT_THAT(failed.payload, HasSubstr("(os error 27)"));  // EFBIG
  // The next try meets the same: the file stays as it was.
  EXPECT_FALSE(save(plugin).success);
}

}  // namespace
}  // namespace twinsift::plugins::store
