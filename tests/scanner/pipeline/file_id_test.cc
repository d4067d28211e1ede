/*
 * Tests how file identities print and how file information is read from disk: hard links and a
 * symbolic link to the same file resolve to one id, a separate copy with the same content gets
 * another, and the modification time and read errors come back in fixed forms.
 */
#include "scanner/pipeline/file_id.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "scratch_dir.h"

namespace twinsift::scanner {
namespace {

namespace fs = std::filesystem;

TEST(FileIdText, DecimalDeviceAndFullWidthIndex) {
  EXPECT_EQ(file_id_text(FileId{77, FileIndex{0, 5}}), "77:5");
  EXPECT_EQ(file_id_text(FileId{0, FileIndex{0, 0}}), "0:0");
  // The index's two 64-bit halves print as one unsigned number, so a high half of 1 and a low half
  // of 0 give 2^64.
  EXPECT_EQ(file_id_text(FileId{1, FileIndex{1, 0}}), "1:18446744073709551616");
  EXPECT_EQ(file_id_text(FileId{~0ull, FileIndex{~0ull, ~0ull}}),
            "18446744073709551615:340282366920938463463374607431768211455");
}

TEST(ReadFileInfo, HardLinksShareAnIdAndLinksAreFollowed) {
  const twinsift::testing::ScratchDir scratch("file-id");
  const fs::path& dir = scratch.path();
  std::ofstream(dir / "a") << "12345";
  fs::create_hard_link(dir / "a", dir / "b");
  fs::create_symlink(dir / "a", dir / "link");
  std::ofstream(dir / "c") << "12345";

  const auto info = [&](const char* name) {
    return read_file_info(*path_from_str((dir / name).string()));
  };
  const Result<FileInfo> a = info("a");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->metadata.len, 5u);
  EXPECT_EQ(info("b")->file_id, a->file_id);
  // Reading through the symbolic link reports the target's id, not one of the link's own.
  EXPECT_EQ(info("link")->file_id, a->file_id);
  // Same content and length but a separate file, so its id differs.
  EXPECT_NE(info("c")->file_id, a->file_id);

  // Modification time in 100-ns ticks since 1601.
  const auto written = fs::last_write_time(dir / "a");
  const auto since_1970 = std::chrono::file_clock::to_sys(written).time_since_epoch();
  EXPECT_EQ(a->metadata.modified_ticks,
            kTicksFrom1601To1970 +
                std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count() / 100);

  // A path that does not exist gives an error whose message text the test fixes exactly.
  const Result<FileInfo> missing = info("missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace twinsift::scanner
