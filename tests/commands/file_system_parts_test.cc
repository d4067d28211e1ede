/*
 * Checks how `file_system_parts` splits one group of identical files into parts by mount.
 * `scanned_group` builds a `scanner::FileGroup` from a short table row of name, device, mount and
 * inode. `parts_of` turns the result back into names, marking each part's kept copy with "*", so
 * one table can state both the split and the choice of kept copy. Beyond the names, the test
 * checks that each part keeps the group's length and hash and never mixes devices or mounts.
 */
#include "commands/file_system_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace twinsift::commands {
namespace {

// The mount value a file carries when the system reported none; in the table such files fall
// together by device alone.
constexpr std::uint64_t kUnknown = scanner::kMountUnknown;

// A file of the group by its path under /d/, its device, the mount its path reaches it through,
// and its inode: what the scan knows of it.
struct Scanned {
  std::string name;
  std::uint64_t device;
  std::uint64_t mount;
  std::uint64_t inode;
};

// Every file gets the same length of 1,000,000 and one fixed hash, so the loop in the test can
// check each part carries both unchanged. The inode goes into the file id beside the device; two
// rows with the same device and inode are two names of one file.
scanner::FileGroup scanned_group(const std::vector<Scanned>& files) {
  scanner::FileGroup group;
  group.file_len = 1'000'000;
  group.hash = scanner::FileHash{0xfeed, 0xbeef};
  for (const Scanned& file : files) {
    // The "/d/" prefix makes every path absolute; `parts_of` strips it again.
    group.files.push_back(scanner::FileRecord{*scanner::path_from_str("/d/" + file.name),
                                              {file.device, {0, file.inode}},
                                              group.file_len,
                                              0,
                                              file.mount});
  }
  return group;
}

// Each part's paths under /d/, its kept copy marked with a "*".
std::vector<std::vector<std::string>> parts_of(const std::vector<FileSystemPart>& parts) {
  std::vector<std::vector<std::string>> names;
  for (const FileSystemPart& part : parts) {
    std::vector<std::string>& part_names = names.emplace_back();
    for (std::size_t i = 0; i < part.group.files.size(); ++i) {
      // `substr(3)` drops the three characters of "/d/", e.g. "/d/view/x" becomes "view/x", the
      // name as the table writes it.
      std::string name = scanner::path_to_string(part.group.files[i].path).substr(3);
      // `kept` is an index into the part's own files, so the marked name shows which position the
      // part keeps, not which file of the original group.
      if (i == part.kept) name += "*";
      part_names.push_back(std::move(name));
    }
  }
  return names;
}

// Each mount's copies make a part of their own, in the group's order, the parts in the order of
// their first file; a file reached through two mounts is offered in the first part only, and a
// part left without two distinct files gives nothing.
TEST(FileSystemParts, OnePartPerMountEachFileOfferedOnce) {
  // `parts` is the expected answer: one list per part, in the order the parts come back. An empty
  // list means no mount held two distinct files.
  const struct {
    const char* what;
    std::vector<Scanned> files;
    std::vector<std::vector<std::string>> parts;
  } cases[] = {
      {"one mount: the group whole, its order kept",
       {{"c", 7, 1, 3}, {"a", 7, 1, 1}, {"b", 7, 1, 2}},
       {{"c*", "a", "b"}}},
      {"one mount: the kept copy passes over application data",
       {{".cache/a", 7, 1, 1}, {"b", 7, 1, 2}},
       {{".cache/a", "b*"}}},
      {"the system told no mount: the device decides",
       {{"a", 7, kUnknown, 1}, {"b", 7, kUnknown, 2}},
       {{"a*", "b"}}},
      {"two mounts of one device, interleaved",
       {{"a", 7, 1, 1}, {"view/x", 7, 2, 3}, {"b", 7, 1, 2}, {"view/y", 7, 2, 4}},
       {{"a*", "b"}, {"view/x*", "view/y"}}},
      {"the later mount first",
       {{"view/x", 7, 2, 3}, {"a", 7, 1, 1}, {"view/y", 7, 2, 4}, {"b", 7, 1, 2}},
       {{"view/x*", "view/y"}, {"a*", "b"}}},
      {"two drives",
       {{"a", 7, 1, 1}, {"x", 9, 5, 1}, {"b", 7, 1, 2}, {"y", 9, 5, 2}},
       {{"a*", "b"}, {"x*", "y"}}},
      {"a lone copy on another mount is left out",
       {{"a", 7, 1, 1}, {"b", 7, 1, 2}, {"view/x", 7, 2, 5}},
       {{"a*", "b"}}},
      {"two names of one file on another mount free nothing",
       {{"a", 7, 1, 1}, {"view/x", 7, 2, 5}, {"b", 7, 1, 2}, {"view/x-link", 7, 2, 5}},
       {{"a*", "b"}}},
      {"the same files under two mounts: offered once",
       {{"sub/x", 7, 1, 1},
        {"sub/y", 7, 1, 2},
        {"z", 7, 1, 3},
        {"view/x", 7, 2, 1},
        {"view/y", 7, 2, 2}},
       {{"sub/x*", "sub/y", "z"}}},
      {"one new copy beside the earlier kept file: linked to that file",
       {{"a", 7, 1, 1}, {"b", 7, 1, 2}, {"view/n", 7, 2, 9}, {"view/a", 7, 2, 1}},
       {{"a*", "b"}, {"view/n", "view/a*"}}},
      {"one new copy beside an earlier copy only: that copy is kept, the new one offered",
       {{"a", 7, 1, 1}, {"b", 7, 1, 2}, {"view/b", 7, 2, 2}, {"view/n", 7, 2, 9}},
       {{"a*", "b"}, {"view/b*", "view/n"}}},
      {"two new files beside an earlier copy: kept among themselves, the copy left out",
       {{"a", 7, 1, 1},
        {"b", 7, 1, 2},
        {"view/b", 7, 2, 2},
        {"view/n", 7, 2, 9},
        {"view/m", 7, 2, 8}},
       {{"a*", "b"}, {"view/n*", "view/m"}}},
      {"new files kept among themselves pass over application data",
       {{"a", 7, 1, 1}, {"b", 7, 1, 2}, {"view/.cache/n", 7, 2, 9}, {"view/m", 7, 2, 8}},
       {{"a*", "b"}, {"view/.cache/n", "view/m*"}}},
      {"a part freeing nothing claims nothing: a third mount still offers its files",
       {{"a", 7, 1, 1}, {"view/x", 7, 2, 5}, {"other/x", 7, 3, 5}, {"other/y", 7, 3, 6}},
       {{"other/x*", "other/y"}}},
      {"every mount holds one file: nothing to answer",
       {{"a", 7, 1, 1}, {"view/b", 7, 2, 2}, {"c", 9, 3, 3}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // For "two mounts of one device, interleaved", a and b (mount 1) and view/x and view/y (mount
    // 2) come back as {a*, b} then {view/x*, view/y}, ordered by each part's first file.
    const std::vector<FileSystemPart> parts = file_system_parts(scanned_group(c.files));
    EXPECT_EQ(parts_of(parts), c.parts);
    for (const FileSystemPart& part : parts) {
      EXPECT_EQ(part.group.file_len, 1'000'000u);
      EXPECT_EQ(part.group.hash, (scanner::FileHash{0xfeed, 0xbeef}));
      for (const scanner::FileRecord& file : part.group.files) {
        // Every file must share the device and mount of its part's first file, so a part never
        // spans two mounts.
        EXPECT_EQ(file.file_id.device, part.group.files.front().file_id.device);
        EXPECT_EQ(file.mount, part.group.files.front().mount);
      }
    }
  }
}

}  // namespace
}  // namespace twinsift::commands
