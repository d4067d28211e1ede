// A drive that comes back under another device number (plugged into another port, an image
// attached anew): the journal's files are known again by their inode with the drive's volume id,
// or, on a drive without one, with the length and modification time the journal holds, and are
// settled; a file that only shares the inode number is left waiting, as before. The renumbering
// is played by journals whose device numbers are shifted from the real ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "commands/backup_journal.h"
#include "commands/backup_name.h"
#include "commands/file_tree.h"
#include "commands/journal_lines.h"
#include "commands/modified_time.h"
#include "platform/filesystem.h"

namespace twinsift::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using twinsift::testing::journal_header;
using twinsift::testing::journal_line;
using twinsift::testing::journals_in;
using twinsift::testing::read_file;
using twinsift::testing::write_left_journal;

// The device number the drive had when the journal was written.
constexpr std::uint64_t kDeviceShift = 7;

// What the journal holds to tell its files on the renumbered drive.
enum class Identity {
  kLengthAndTime,   // as written for a drive without a volume id
  kTimeDiffers,     // the length matches, the time is another file's
  kVolume,          // the drive's volume id, which it still has
  kOtherVolume,     // another drive's volume id, with length and time matching
  kDeviceAndInode,  // nothing but the old numbers
};

platform::FileStatus status_of(const std::string& path) {
  const Result<platform::FileStatus> status = platform::file_status(path, false);
  EXPECT_TRUE(status.ok()) << path;
  return status ? *status : platform::FileStatus{};
}

void set_modified_ns(const std::string& path, std::int64_t modified_ns) {
  fs::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(
                std::chrono::nanoseconds(modified_ns))));
}

struct BackupCase {
  const char* what;
  Identity identity;
  bool moved_back;  // else the entry waits
};

// A deletion killed after a copy was linked and its backup removed: at start, its group is
// rebuilt from the disk, where the copy's path now is the kept copy's file.
struct LinkedCase {
  const char* what;
  Identity identity;
  bool found;  // else the entry waits and no run is given
};

class RenumberedDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    const Result<std::string> id =
        platform::native_file_operations().volume_id(dir_.path().string());
    ASSERT_TRUE(id.ok()) << id.error().message;
    volume_ = *id;
  }

  // The journal's view of a file that had `status` under the drive's old device number.
  void identify(JournalEntry& entry, const platform::FileStatus& status, Identity identity) const {
    entry.device = status.device + kDeviceShift;
    entry.inode = status.inode;
    switch (identity) {
      case Identity::kLengthAndTime:
        entry.len = status.len;
        entry.modified_ns = status.modified_ns;
        break;
      case Identity::kTimeDiffers:
        entry.len = status.len;
        entry.modified_ns = status.modified_ns + 1;
        break;
      case Identity::kVolume:
        entry.volume = volume_;
        break;
      case Identity::kOtherVolume:
        entry.len = status.len;
        entry.modified_ns = status.modified_ns;
        entry.volume = "uuid:00000000000000000000000000000001";
        break;
      case Identity::kDeviceAndInode:
        break;
    }
  }

  // A restore or deletion cut short left a file under its backup name; its path is free.
  void settle_backups(const std::vector<BackupCase>& cases) {
    for (const BackupCase& c : cases) {
      SCOPED_TRACE(c.what);
      const fs::path folder = dir_.path() / ("case" + std::to_string(cases_++));
      fs::create_directories(folder);
      const std::string path = (folder / "photo.jpg").string();
      const std::string backup = backup_name(path);
      std::ofstream(backup, std::ios::binary) << "data";
      JournalEntry entry{1, path, backup, path, 0, 0, std::nullopt};
      identify(entry, status_of(backup), c.identity);
      const std::string journals = (folder / "journal").string();
      const std::string journal =
          write_left_journal(journals, journal_header("restore") + journal_line(entry));

      const SettleReport report = settle_journals(journals, platform::native_file_operations());

      if (c.moved_back) {
        EXPECT_EQ(report.backups_moved_back, 1u);
        EXPECT_EQ(report.entries_waiting, 0u);
        EXPECT_EQ(report.journals_settled, 1u);
        EXPECT_EQ(read_file(path), "data");
        EXPECT_FALSE(fs::exists(backup));
        EXPECT_FALSE(fs::exists(journal));
      } else {
        EXPECT_EQ(report.backups_moved_back, 0u);
        EXPECT_EQ(report.entries_waiting, 1u);
        ASSERT_EQ(report.waiting.size(), 1u);
        EXPECT_EQ(report.waiting[0].backup, backup);
        ASSERT_EQ(report.messages.size(), 1u);
        EXPECT_THAT(report.messages[0], HasSubstr("another device"));
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(read_file(backup), "data");
        EXPECT_TRUE(fs::exists(journal));
      }
    }
  }

  void find_linked_copies(const std::vector<LinkedCase>& cases) {
    const std::string content = "the kept copy's bytes";
    for (const LinkedCase& c : cases) {
      SCOPED_TRACE(c.what);
      const fs::path folder = dir_.path() / ("case" + std::to_string(cases_++));
      fs::create_directories(folder);
      const std::string kept = (folder / "kept.dat").string();
      const std::string copy = (folder / "copy.dat").string();
      std::ofstream(kept, std::ios::binary) << content;
      std::ofstream(copy, std::ios::binary) << content;
      const std::int64_t copy_time = 1'767'225'600'123'456'789;
      set_modified_ns(copy, copy_time);
      const platform::FileStatus kept_status = status_of(kept);
      const platform::FileStatus copy_status = status_of(copy);
      // What the deletion did before it was killed.
      fs::remove(copy);
      fs::create_hard_link(kept, copy);

      JournalGroup group{0,
                         kept,
                         "dat",
                         twinsift::testing::hash_hex(content),
                         kept,
                         kept_status.device + kDeviceShift,
                         kept_status.inode,
                         kept_status.len};
      JournalEntry entry{0,
                         copy,
                         backup_name(copy),
                         copy,
                         copy_status.device + kDeviceShift,
                         copy_status.inode,
                         copy_time};
      if (c.identity == Identity::kLengthAndTime) {
        group.kept_modified_ns = kept_status.modified_ns;
        entry.len = copy_status.len;
      } else if (c.identity == Identity::kVolume) {
        group.kept_volume = volume_;
        entry.volume = volume_;
      }
      const std::string journals = (folder / "journal").string();
      const std::string journal = write_left_journal(
          journals, journal_header("dedupe") + journal_line(group) + journal_line(entry));

      SettleReport report;
      const std::vector<LeftRun> runs =
          settle_at_start(journals, platform::native_file_operations(), &report);

      if (!c.found) {
        EXPECT_THAT(runs, IsEmpty());
        EXPECT_EQ(report.entries_waiting, 1u);
        EXPECT_TRUE(fs::exists(journal));
        continue;
      }
      EXPECT_EQ(report.entries_waiting, 0u);
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].groups, std::vector<std::uint64_t>{0});
      ASSERT_EQ(runs[0].run.groups.size(), 1u);
      EXPECT_EQ(runs[0].run.groups[0].original, kept);
      ASSERT_EQ(runs[0].run.groups[0].linked.size(), 1u);
      const DeleteResult& linked = runs[0].run.groups[0].linked[0];
      EXPECT_EQ(linked.path, copy);
      ASSERT_TRUE(linked.modified.has_value());
      EXPECT_EQ(modified_ns_of(*linked.modified), copy_time);
      EXPECT_EQ(runs[0].run.space_saved, content.size());
      // Recorded in the history: the journal has nothing left to give and goes.
      ASSERT_TRUE(
          mark_recorded(runs[0].journal, runs[0].groups, platform::native_file_operations()).ok());
      EXPECT_THAT(journals_in(journals), IsEmpty());
    }
  }

  const twinsift::testing::ScratchDir dir_{"renumbered-drive"};
  std::string volume_;
  int cases_ = 0;
};

TEST_F(RenumberedDrive, BackupIsKnownByItsLengthAndTimeOnADriveWithoutVolumeId) {
  settle_backups({{"length and time match", Identity::kLengthAndTime, true},
                  {"the time is another file's", Identity::kTimeDiffers, false},
                  {"only the old device and inode", Identity::kDeviceAndInode, false}});
}

TEST_F(RenumberedDrive, BackupIsKnownByItsDrivesVolumeId) {
  if (volume_.empty()) GTEST_SKIP() << "the test folder's file system tells no volume id";
  settle_backups({{"the volume id matches", Identity::kVolume, true},
                  // A drive that tells its id is known by it alone: another id is another drive.
                  {"another volume id", Identity::kOtherVolume, false}});
}

TEST_F(RenumberedDrive, LinkedCopyIsFoundAtStartByTheKeptCopysLengthAndTime) {
  find_linked_copies({{"length and time journaled", Identity::kLengthAndTime, true},
                      {"only the old device and inode", Identity::kDeviceAndInode, false}});
}

TEST_F(RenumberedDrive, LinkedCopyIsFoundAtStartByTheDrivesVolumeId) {
  if (volume_.empty()) GTEST_SKIP() << "the test folder's file system tells no volume id";
  find_linked_copies({{"volume id journaled", Identity::kVolume, true}});
}

}  // namespace
}  // namespace twinsift::commands
