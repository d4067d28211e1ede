// A save in place cut short by a kill or a power cut is finished from its journal at the next
// start, also when the drive came back meanwhile under another device number (a USB drive in
// another port, a loop or LVM device attached anew, an xfs drive, whose file system id follows
// the device): the journal knows its file by the bytes the save keeps, not by the device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "captured_log.h"
#include "platform/filesystem.h"
#include "platform/testing/child_process.h"
#include "platform/testing/loop_drive.h"
#include "plugins/store/large_store.h"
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
using testing::kStore;
using testing::make_large_store;
using testing::read_text;
using testing::save;
using testing::set;
using testing::write_half_the_tail;

constexpr const char* kKilledFolderVariable = "TWINSIFT_STORE_REDO_KILLED_FOLDER";

std::uint64_t device_of(const fs::path& path) {
  const Result<platform::FileStatus> status = platform::file_status(path.string(), false);
  EXPECT_TRUE(status.ok());
  return status ? status->device : 0;
}

// What a save cut short left beside the store: its journal as read back, and the text its
// change gives.
struct LeftBehind {
  StoreRedo redo;
  std::string after;
};

// Save 1 of the large store in `folder`, made by a child killed at the write of its tail (the
// journal is synced by then), then torn as a power cut at that moment leaves the file: the first
// half of the tail written.
std::optional<LeftBehind> save_cut_short(const fs::path& folder) {
  const fs::path file = folder / kStore;
  const std::string before = read_text(file);
  const Result<int> status = platform::testing::run_this_program(
      {"--gtest_filter=StoreRedoChild.SaveKilledAtItsTail"},
      {std::string(kKilledFolderVariable) + "=" + folder.string()});
  EXPECT_TRUE(status.ok()) << status.error().message;
  EXPECT_EQ(status.ok() ? *status : 0, 128 + 9) << "the child was not killed at its save";
  const std::optional<StoreRedo> redo = parse_redo(read_text(redo_path(file.string())));
  EXPECT_TRUE(redo.has_value()) << "the killed save left no whole journal";
  EXPECT_EQ(read_text(file), before) << "the kill came after the tail was written";
  if (!redo || ::testing::Test::HasFailure()) return std::nullopt;
  write_half_the_tail(file, *redo);
  EXPECT_NE(read_text(file).substr(0, redo->length), before.substr(0, redo->offset) + redo->tail)
      << "the file is not torn";
  return LeftBehind{*redo, before.substr(0, redo->offset) + redo->tail};
}

// Opening the store in `folder` finished the save: the file holds exactly its text, the history
// with the run it added, the journal is gone, and the log tells that the device number changed.
void expect_finished(const fs::path& folder, const std::string& after) {
  const fs::path file = folder / kStore;
  twinsift::testing::CapturedLog log;
  {
    StorePlugin reader(folder.string());
    EXPECT_EQ(get(reader, "last"), "1");
  }
  EXPECT_EQ(read_text(file), after);
  EXPECT_EQ(check_whole_save(file), 1U);
  EXPECT_FALSE(fs::exists(redo_path(file.string())));
  EXPECT_THAT(log.text(), HasSubstr("was finished from its journal, written when its drive had "
                                    "the device number"));
  EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("unreadable")));
}

TEST(StoreRedo, ATornSaveIsFinishedThoughItsJournalNamesAnotherDeviceNumber) {
  if (std::getenv(kKilledFolderVariable) != nullptr) GTEST_SKIP() << "parent role only";
  const twinsift::testing::ScratchDir dir("store-redo-device");
  make_large_store(dir.path());
  std::optional<LeftBehind> left = save_cut_short(dir.path());
  ASSERT_TRUE(left.has_value());
  // As if the drive had another device number when the journal was written.
  left->redo.device ^= 0x10;
  std::ofstream(redo_path((dir.path() / kStore).string()), std::ios::binary | std::ios::trunc)
      << redo_text(left->redo);
  expect_finished(dir.path(), left->after);
}

TEST(StoreRedo, ATornSaveOnADriveAttachedAnewUnderAnotherDeviceNumberIsFinished) {
  if (std::getenv(kKilledFolderVariable) != nullptr) GTEST_SKIP() << "parent role only";
  if (const std::optional<std::string> missing =
          platform::testing::LoopDrive::missing_means("xfs")) {
    GTEST_SKIP() << *missing;
  }
  const twinsift::testing::ScratchDir dir("store-redo-drive");
  // mkfs.xfs makes no smaller file system; the image is sparse, so that costs no disk.
  Result<platform::testing::LoopDrive> drive =
      platform::testing::LoopDrive::create(dir.path().string(), "xfs", 320ULL * 1024 * 1024);
  ASSERT_TRUE(drive.ok()) << drive.error().message;
  const fs::path folder = fs::path(drive->mount_point()) / "data";
  fs::create_directory(folder);
  make_large_store(folder);
  const std::uint64_t device_before = device_of(folder / kStore);
  const std::optional<LeftBehind> left = save_cut_short(folder);
  ASSERT_TRUE(left.has_value());

  const Result<void> anew = drive->attach_anew();
  ASSERT_TRUE(anew.ok()) << anew.error().message;
  ASSERT_NE(device_of(folder / kStore), device_before) << "the drive kept its device number";
  expect_finished(folder, left->after);
}

// The child: save 1 of the large store, killed when it writes its tail beyond the file's end.
TEST(StoreRedoChild, SaveKilledAtItsTail) {
  const char* folder = std::getenv(kKilledFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the tests above";
  StorePlugin plugin(folder);
  ASSERT_TRUE(
      call(plugin, "append", {{"path", kStore}, {"key", "history"}, {"values", {{{"run", 1}}}}})
          .success);
  ASSERT_TRUE(set(plugin, "last", 1).success);
  ASSERT_TRUE(platform::testing::kill_at_file_size(fs::file_size(fs::path(folder) / kStore)).ok());
  const shell::InvokeAnswer saved = save(plugin);
  ADD_FAILURE() << "the save was not killed at its tail: " << saved.payload;
}

}  // namespace
}  // namespace twinsift::plugins::store
