#include "commands/file_system_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace twinsift::commands {
namespace {

// A file of the group by its name, device and inode: what the scan knows of it.
struct Scanned {
  std::string name;
  std::uint64_t device;
  std::uint64_t inode;
};

scanner::FileGroup scanned_group(const std::vector<Scanned>& files) {
  scanner::FileGroup group;
  group.file_len = 1'000'000;
  group.hash = scanner::FileHash{0xfeed, 0xbeef};
  for (const Scanned& file : files) {
    group.files.push_back(scanner::FileRecord{*scanner::path_from_str("/d/" + file.name),
                                              {file.device, {0, file.inode}},
                                              group.file_len,
                                              0});
  }
  return group;
}

std::vector<std::vector<std::string>> names_of(const std::vector<scanner::FileGroup>& parts) {
  std::vector<std::vector<std::string>> names;
  for (const scanner::FileGroup& part : parts) {
    std::vector<std::string>& part_names = names.emplace_back();
    for (const scanner::FileRecord& file : part.files) {
      part_names.push_back(std::string(file.path.name()));
    }
  }
  return names;
}

// Each drive's copies make a part of their own, in the group's order, the parts in the order of
// their first file; a drive that holds only one file (or only links of one file) has nothing to
// link and gives no part.
TEST(FileSystemParts, OnePartPerDriveHoldingTwoDistinctFiles) {
  const struct {
    const char* what;
    std::vector<Scanned> files;
    std::vector<std::vector<std::string>> parts;
  } cases[] = {
      {"one drive: the group whole", {{"c", 7, 3}, {"a", 7, 1}, {"b", 7, 2}}, {{"c", "a", "b"}}},
      {"two drives, interleaved",
       {{"a", 7, 1}, {"x", 9, 1}, {"b", 7, 2}, {"y", 9, 2}, {"z", 9, 3}},
       {{"a", "b"}, {"x", "y", "z"}}},
      {"the second drive first",
       {{"x", 9, 1}, {"a", 7, 1}, {"y", 9, 2}, {"b", 7, 2}},
       {{"x", "y"}, {"a", "b"}}},
      {"a lone copy on another drive is left out",
       {{"a", 7, 1}, {"b", 7, 2}, {"x", 9, 1}},
       {{"a", "b"}}},
      {"two names of one file on another drive free nothing",
       {{"a", 7, 1}, {"x", 9, 5}, {"b", 7, 2}, {"x-link", 9, 5}},
       {{"a", "b"}}},
      {"links of one file beside a second file count as two",
       {{"a", 7, 1}, {"a-link", 7, 1}, {"x", 9, 1}, {"b", 7, 2}},
       {{"a", "a-link", "b"}}},
      {"three drives",
       {{"a", 1, 1}, {"b", 2, 1}, {"c", 3, 1}, {"d", 3, 2}, {"e", 2, 2}, {"f", 1, 2}},
       {{"a", "f"}, {"b", "e"}, {"c", "d"}}},
      {"every drive holds one file: nothing to answer",
       {{"a", 1, 1}, {"b", 2, 1}, {"c", 3, 1}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<scanner::FileGroup> parts = file_system_parts(scanned_group(c.files));
    EXPECT_EQ(names_of(parts), c.parts);
    for (const scanner::FileGroup& part : parts) {
      EXPECT_EQ(part.file_len, 1'000'000u);
      EXPECT_EQ(part.hash, (scanner::FileHash{0xfeed, 0xbeef}));
      for (const scanner::FileRecord& file : part.files) {
        EXPECT_EQ(file.file_id.device, part.files.front().file_id.device);
      }
    }
  }
}

}  // namespace
}  // namespace twinsift::commands
