/*
 * Tests file_extension, is_application_data, make_duplicate_group and the JSON form of
 * DuplicateGroup. The fixture writes real files into a scratch folder and builds
 * scanner::FileGroup values that carry each file's device and inode. That lets
 * make_duplicate_group be checked against the disk as it stands when called: which copy is kept,
 * how the others are ordered, the sizes, and what hard links free. The JSON test writes a record
 * as an object with sorted keys, reads it back from both an object and an eight-element array, and
 * checks each error message.
 */
#include "commands/duplicate_group.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "platform/filesystem.h"
#include "scratch_dir.h"

namespace twinsift::commands {
namespace {

using ::testing::ElementsAre;

TEST(FileExtension, LastDotLowerCasedOrOther) {
  // Only the text after the last dot counts, lower-cased, and this includes non-ASCII letters. A
  // name with no dot, or whose only dot leads it, gives "other". A trailing dot gives an empty
  // extension.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"archive.tar.GZ", "gz"}, {".bashrc", "other"},  {"README", "other"},  {"name.", ""},
      {"photo.JPG", "jpg"},     {"ΑΡΧΕΙΟ.ΣΑΣ", "σας"}, {"x.İ", "i\xCC\x87"},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(file_extension(name), extension) << name;
}

TEST(ApplicationData, CachesAndLocalDataUnderAHome) {
  EXPECT_TRUE(is_application_data("/home/ann/.cache/thumbnails/a.png"));
  EXPECT_TRUE(is_application_data("/home/ann/.local/share/x"));
  EXPECT_FALSE(is_application_data("/home/ann/Pictures/a.png"));
  // ".localized" fails because the match is on the whole folder name ".local", not on a prefix of
  // it.
  EXPECT_FALSE(is_application_data("/home/ann/.localized"));
  EXPECT_TRUE(is_application_data(R"(C:\Users\ann\AppData\Local\x)", scanner::PathStyle::kWindows));
  EXPECT_TRUE(
      is_application_data(R"(C:\Users\ann\AppData\LocalLow\x)", scanner::PathStyle::kWindows));
  // Under AppData only Local and LocalLow count, so Roaming is not application data.
  EXPECT_FALSE(
      is_application_data(R"(C:\Users\ann\AppData\Roaming\x)", scanner::PathStyle::kWindows));
}

class MakeDuplicateGroup : public ::testing::Test {
 protected:
  MakeDuplicateGroup() : dir_("groups") {
    // Created up front so that group() and add_link() can write names under ".cache/".
    std::filesystem::create_directories(dir_.path() / ".cache");
  }

  // A group of files with the given content; paths under ".cache/" count as application data.
  scanner::FileGroup group(const std::vector<std::string>& names, std::string_view content) {
    scanner::FileGroup group;
    group.file_len = content.size();
    // A fixed hash, whose hex form is checked in the sizes test.
    group.hash = scanner::FileHash{0x1234, 0xABCD};
    for (const std::string& name : names) {
      const std::string text = dir_.write(name, content);
      group.files.push_back(
          scanner::FileRecord{*scanner::path_from_str(text), id_of(text), content.size(), 0});
    }
    return group;
  }

  // Another name of the file at `existing`, added to the group as the scan would meet it.
  void add_link(scanner::FileGroup& group, std::string_view existing, std::string_view name) {
    // A hard link shares the file's device and inode, so id_of gives both names the same FileId.
    std::filesystem::create_hard_link(at(existing), at(name));
    group.files.push_back(
        scanner::FileRecord{*scanner::path_from_str(at(name)), id_of(at(name)), group.file_len, 0});
  }

  static scanner::FileId id_of(const std::string& path) {
    const Result<platform::FileStatus> status = platform::file_status(path, true);
    EXPECT_TRUE(status.ok()) << path;
    // When the status cannot be read, the test is already marked failed and an empty FileId is
    // returned.
    return status ? scanner::FileId{status->device, {0, status->inode}} : scanner::FileId{};
  }

  std::string at(std::string_view name) const { return dir_.at(std::string(name)); }
  twinsift::testing::ScratchDir dir_;
};

TEST_F(MakeDuplicateGroup, KeptCopyIsTheFirstOutsideApplicationDataAndTheLastMovesIn) {
  const auto record =
      make_duplicate_group(group({".cache/W", "X", ".cache/Y", ".cache/Z"}, "content"));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->path, at("X"));
  EXPECT_EQ(record->name, "X");
  // X, the first name outside ".cache", is kept. The last file, Z, moves into X's slot, which
  // gives W, Z, Y.
  EXPECT_THAT(record->files, ElementsAre(at(".cache/W"), at(".cache/Z"), at(".cache/Y")));

  const auto first = make_duplicate_group(group({"W", "X2", "Y2"}, "content"));
  EXPECT_EQ(first->path, at("W"));
  // W is kept from slot 0 and Y2 moves into that slot, which gives Y2, X2.
  EXPECT_THAT(first->files, ElementsAre(at("Y2"), at("X2")));

  const auto all_cached = make_duplicate_group(group({".cache/a", ".cache/b"}, "content"));
  // When every copy is application data, the first is kept.
  EXPECT_EQ(all_cached->path, at(".cache/a"));
}

TEST_F(MakeDuplicateGroup, SizesComeFromTheKeptCopyAsItIsNow) {
  auto scanned = group({"a.BIN", "b.bin", "c.bin"}, "12345");
  const auto record = make_duplicate_group(scanned);
  EXPECT_EQ(record->extension, "bin");
  // The scan found three 5-byte files. group_size is 5 × 3 = 15 and duplicates_size is 15 − 5 =
  // 10.
  EXPECT_EQ(record->file_size, 5u);
  EXPECT_EQ(record->group_size, 15u);
  EXPECT_EQ(record->duplicates_size, 10u);
  EXPECT_EQ(record->hash, "0000000000001234000000000000abcd");

  std::ofstream(at("a.BIN"), std::ios::app) << "67";  // grew after the scan
  // a.BIN is the kept copy and now holds 7 bytes. The sizes are read from it on disk, so
  // group_size becomes 7 × 3 = 21.
  EXPECT_EQ(make_duplicate_group(scanned)->group_size, 21u);

  std::filesystem::remove(at("a.BIN"));  // deleted after the scan: the group is left out
  // The kept copy can no longer be read, so no record is made.
  EXPECT_FALSE(make_duplicate_group(scanned).has_value());
}

// Linking a name of the kept copy's own file frees nothing, and of several names of another file
// only the last one linked frees its space: the record offers only what linking can free.
TEST_F(MakeDuplicateGroup, NamesOfOneFileAreOfferedAsWhatTheyFree) {
  auto scanned = group({"kept", "copy", "other"}, "12345");
  add_link(scanned, "kept", "kept-link");    // already the kept copy's file
  add_link(scanned, "copy", "copy-link");    // a second name of a copy
  add_link(scanned, "copy", "copy-link-2");  // and a third
  const auto record = make_duplicate_group(scanned);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->path, at("kept"));
  // kept-link is left out because it names the kept copy's own file. The copy links stay in the
  // list.
  EXPECT_THAT(record->files, ::testing::UnorderedElementsAre(at("copy"), at("other"),
                                                             at("copy-link"), at("copy-link-2")));
  // copy, copy-link and copy-link-2 are one file, so they free 5 bytes once. With other's 5, that
  // makes 10.
  EXPECT_EQ(record->duplicates_size, 10u);  // "copy" and "other"
  // Six names × 5 bytes = 30.
  EXPECT_EQ(record->group_size, 30u);       // every name the scan met

  // A group whose every other name is the kept copy's file offers nothing, and is left out.
  auto linked = group({"alone"}, "abc");
  add_link(linked, "alone", "alone-link");
  // The only other name is the kept file itself, so there is nothing to free.
  EXPECT_FALSE(make_duplicate_group(linked).has_value());
}

TEST(DuplicateGroupJson, WrittenInKeyOrderAndReadBackInBothForms) {
  // The initializer order is the array order: name, extension, path, files, file_size, group_size,
  // duplicates_size, hash.
  const DuplicateGroup record{"a.txt", "txt", "/d/a.txt", {"/d/b.txt"},
                              5,       10,    5,          "0123456789abcdef0123456789abcdef"};
  const std::string text = json::json_text(record);
  // The object is written with its keys in sorted order, not in member order.
  EXPECT_EQ(text, R"({"duplicates_size":5,"extension":"txt","file_size":5,"files":["/d/b.txt"],)"
                  R"("group_size":10,"hash":"0123456789abcdef0123456789abcdef","name":"a.txt",)"
                  R"("path":"/d/a.txt"})");
  EXPECT_EQ(*json::read_json<DuplicateGroup>(*json::parse_json(text)), record);

  const std::string as_array =
      R"(["a.txt","txt","/d/a.txt",["/d/b.txt"],5,10,5,"0123456789abcdef0123456789abcdef"])";
  EXPECT_EQ(*json::read_json<DuplicateGroup>(*json::parse_json(as_array)), record);

  struct Case {
    std::string_view json;
    std::string_view message;
  };
  // In turn: an array one element short, one element too long, a missing field, a repeated key, a
  // non-object, and a negative value for an unsigned size.
  const Case errors[] = {
      {R"(["a","b","c",[],1,2,3])",
       "invalid length 7, expected struct DuplicateGroup with 8 elements"},
      {R"(["a","b","c",[],1,2,3,"h","x"])", "invalid length 9, expected fewer elements in array"},
      {R"({"extension":"x"})", "missing field `name`"},
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"("text")", "invalid type: string \"text\", expected struct DuplicateGroup"},
      {R"({"name":"a","extension":"b","path":"c","files":[],"file_size":-1,"group_size":0,)"
       R"("duplicates_size":0,"hash":"h"})",
       "invalid value: integer `-1`, expected u64"},
  };
  for (const Case& c : errors) {
    // parse_json accepts each text, so every error here comes from read_json.
    const Result<DuplicateGroup> read = json::read_json<DuplicateGroup>(*json::parse_json(c.json));
    ASSERT_FALSE(read.ok()) << c.json;
    EXPECT_EQ(read.error().message, c.message) << c.json;
  }
  // A key of another name is skipped.
  EXPECT_TRUE(
      json::read_json<DuplicateGroup>(
          *json::parse_json(R"({"name":"a","extension":"b","path":"c","files":[],"file_size":1,)"
                            R"("group_size":2,"duplicates_size":1,"hash":"h","ninth":[1,2]})"))
          .ok());
}

}  // namespace
}  // namespace twinsift::commands
