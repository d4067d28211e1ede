#include "commands/result_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "commands/log_text.h"
#include "json/json_read.h"
#include "json/json_value.h"
#include "json/json_write.h"
#include "platform/testing/time_zone.h"

namespace twinsift::commands {
namespace {

using platform::LocalDateTime;

constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint64_t>::max();
constexpr std::int32_t kPlus0530 = 5 * 3600 + 30 * 60;
constexpr const char* kHash = "0123456789abcdef0123456789abcdef";
constexpr const char* kState = "fs1:f:00112233445566778899aabbccddeeff";

template <class T>
Result<T> read_text(std::string_view json) {
  const Result<json::JsonValue> value = json::parse_json(json);
  if (!value.ok()) return value.error();
  return json::read_json<T>(*value);
}

template <class T>
std::string error_of(std::string_view json) {
  const Result<T> read = read_text<T>(json);
  return read.ok() ? "(read without error)" : read.error().message;
}

DeleteResult linked_copy() {
  return DeleteResult{"/photos/a.jpg",
                      "/backup/a copy.jpg",
                      LocalDateTime{2024, 3, 10, 14, 5, 9, 250'000'000, kPlus0530},
                      "jpg",
                      4096,
                      std::nullopt};
}

// A copy whose own modification time was recorded.
DeleteResult linked_copy_with_time() {
  DeleteResult copy = linked_copy();
  copy.modified = LocalDateTime{2026, 7, 1, 9, 15, 0, 123'456'789, kPlus0530};
  return copy;
}

FailedResult failed_copy(std::optional<std::string> hash,
                         std::optional<std::string> file_state = std::nullopt) {
  return FailedResult{
      "/photos/a.jpg", "/backup/b.jpg",      3, "Access is denied. (os error 5)", "jpg",
      std::move(hash), std::move(file_state)};
}

DedupeFileGroup full_group() {
  return DedupeFileGroup{"jpg",
                         "/photos/a.jpg",
                         {linked_copy_with_time(), linked_copy()},
                         {failed_copy(kHash, kState), failed_copy(std::nullopt)},
                         kMaxCount,
                         8192,
                         kHash};
}

// Reading applies this machine's offset; the records above were written at +05:30.
class ResultRecords : public ::testing::Test {
 protected:
  platform::testing::ScopedTimeZone zone_{"<+0530>-5:30"};
};

TEST_F(ResultRecords, JsonTextListsMembersInByteOrderOfTheirNames) {
  EXPECT_EQ(json::json_text(linked_copy()),
            R"j({"date":"2024-03-10T14:05:09.250+05:30","file_extension":"jpg","file_size":4096,)j"
            R"j("modified":null,"original":"/photos/a.jpg","path":"/backup/a copy.jpg"})j");
  EXPECT_EQ(json::json_text(linked_copy_with_time()),
            R"j({"date":"2024-03-10T14:05:09.250+05:30","file_extension":"jpg","file_size":4096,)j"
            R"j("modified":"2026-07-01T09:15:00.123456789+05:30","original":"/photos/a.jpg",)j"
            R"j("path":"/backup/a copy.jpg"})j");
  EXPECT_EQ(
      json::json_text(failed_copy(std::nullopt)),
      R"j({"file_extension":"jpg","file_state":null,"hash":null,"original":"/photos/a.jpg",)j"
      R"j("path":"/backup/b.jpg","reason":3,"reason_msg":"Access is denied. (os error 5)"})j");
  EXPECT_EQ(json::json_text(DedupeFileGroup{"jpg", "/photos/a.jpg", {}, {}, kMaxCount, 0, kHash}),
            R"j({"errors":[],"extension":"jpg","file_size":18446744073709551615,)j"
            R"j("hash":"0123456789abcdef0123456789abcdef","linked":[],"original":"/photos/a.jpg",)j"
            R"j("space_saved":0})j");
  const DedupeResult run{
      kMaxCount, {DedupeFileGroup{"", "/o", {}, {failed_copy(kHash, kState)}, 1, 2, "h"}}, kHash};
  EXPECT_EQ(
      json::json_text(run),
      R"j({"groups":[{"errors":[{"file_extension":"jpg",)j"
      R"j("file_state":"fs1:f:00112233445566778899aabbccddeeff",)j"
      R"j("hash":"0123456789abcdef0123456789abcdef","original":"/photos/a.jpg",)j"
      R"j("path":"/backup/b.jpg","reason":3,"reason_msg":"Access is denied. (os error 5)"}],)j"
      R"j("extension":"","file_size":1,"hash":"h","linked":[],"original":"/o",)j"
      R"j("space_saved":2}],"record_error":null,"run_id":"0123456789abcdef0123456789abcdef",)j"
      R"j("space_saved":18446744073709551615})j");
  const RestoreResult restore{{}, {RestoredGroup{"jpg", "/o", {"/a", "/b"}, 4096, "h"}}, {"h"}};
  EXPECT_EQ(json::json_text(restore),
            R"j({"errors":[],"processed_groups":["h"],"restored_groups":[{"extension":"jpg",)j"
            R"j("file_size":4096,"hash":"h","original":"/o","restored_files":["/a","/b"]}]})j");
}

TEST_F(ResultRecords, WrittenTextEscapesQuotesAndReplacesBytesThatAreNotUtf8) {
  const RestoredGroup group{"jpg", "say \"hi\"\n", {"bad\xff"}, 0, "h"};
  EXPECT_EQ(json::json_text(group),
            "{\"extension\":\"jpg\",\"file_size\":0,\"hash\":\"h\","
            "\"original\":\"say \\\"hi\\\"\\n\",\"restored_files\":[\"bad\xef\xbf\xbd\"]}");
}

TEST_F(ResultRecords, WhatIsWrittenReadsBackEqual) {
  const DedupeFileGroup group = full_group();
  EXPECT_EQ(*read_text<DedupeFileGroup>(json::json_text(group)), group);
  const DedupeFileGroup empty{"jpg", "/photos/a.jpg", {}, {}, 0, 0, kHash};
  EXPECT_EQ(*read_text<DedupeFileGroup>(json::json_text(empty)), empty);
  const std::vector<DedupeFileGroup> request = {group, empty};
  EXPECT_EQ(*read_text<std::vector<DedupeFileGroup>>(json::json_text(request)), request);
}

TEST_F(ResultRecords, ArrayFormListsFieldValuesInDeclarationOrder) {
  EXPECT_EQ(*read_text<DeleteResult>(R"j(["/photos/a.jpg", "/backup/a copy.jpg",
                                         "2024-03-10T14:05:09.250+05:30", "jpg", 4096, null])j"),
            linked_copy());
  EXPECT_EQ(*read_text<FailedResult>(R"j(["/photos/a.jpg", "/backup/b.jpg", 3,
                                         "Access is denied. (os error 5)", "jpg", null, null])j"),
            failed_copy(std::nullopt));
  // Nested records may take either form.
  const std::string group = R"j(["jpg", "/photos/a.jpg", [)j" + json::json_text(linked_copy()) +
                            R"j(], [["/photos/a.jpg", "/backup/b.jpg", 3,
                            "Access is denied. (os error 5)", "jpg",
                            "0123456789abcdef0123456789abcdef",
                            "fs1:f:00112233445566778899aabbccddeeff"]], 18446744073709551615, 8192,
                            "0123456789abcdef0123456789abcdef"])j";
  DedupeFileGroup expected = full_group();
  expected.linked = {linked_copy()};
  expected.errors.pop_back();
  EXPECT_EQ(*read_text<DedupeFileGroup>(group), expected);
}

TEST_F(ResultRecords, OptionalMembersOfAFailureMayBeNullOrLeftOut) {
  const std::string without_hash =
      R"j("original":"/photos/a.jpg","path":"/backup/b.jpg","reason":3,)j"
      R"j("reason_msg":"Access is denied. (os error 5)","file_extension":"jpg")j";
  EXPECT_EQ(*read_text<FailedResult>("{" + without_hash + "}"), failed_copy(std::nullopt));
  EXPECT_EQ(*read_text<FailedResult>("{" + without_hash + R"j(,"hash":null})j"),
            failed_copy(std::nullopt));
  EXPECT_EQ(*read_text<FailedResult>("{" + without_hash + R"j(,"hash":"ab"})j"), failed_copy("ab"));
  // The state of the files a failure depends on, likewise: failures stored before it was
  // written have none.
  EXPECT_EQ(*read_text<FailedResult>("{" + without_hash + R"j(,"file_state":null})j"),
            failed_copy(std::nullopt));
  EXPECT_EQ(*read_text<FailedResult>("{" + without_hash + R"j(,"file_state":"s"})j"),
            failed_copy(std::nullopt, "s"));
}

// A run stored before copies' own times were recorded has no `modified`: it reads as before.
// The time is a date text, exact to the nanosecond, and a bad one refuses the record.
TEST_F(ResultRecords, ModifiedTimeOfALinkedCopyIsOptional) {
  const std::string without =
      R"j("original":"/photos/a.jpg","path":"/backup/a copy.jpg",)j"
      R"j("date":"2024-03-10T14:05:09.250+05:30","file_extension":"jpg","file_size":4096)j";
  EXPECT_EQ(*read_text<DeleteResult>("{" + without + "}"), linked_copy());
  EXPECT_EQ(*read_text<DeleteResult>("{" + without + R"j(,"modified":null})j"), linked_copy());
  EXPECT_EQ(*read_text<DeleteResult>(json::json_text(linked_copy_with_time())),
            linked_copy_with_time());
  EXPECT_EQ(error_of<DeleteResult>("{" + without + R"j(,"modified":"2026-07-01"})j"),
            "premature end of input");
  EXPECT_EQ(error_of<DeleteResult>("{" + without + R"j(,"modified":1782877500123456789})j"),
            "invalid type: integer `1782877500123456789`, expected a formatted date and time "
            "string or a unix timestamp");
}

TEST_F(ResultRecords, MembersThatAreNotFieldsAreSkippedWhateverTheyHold) {
  std::string text = json::json_text(full_group());
  text.insert(1, R"j("Hash":5,"note":{"hash":[1,{"x":null}],"extension":-1.5},"extra":[{}],)j"
                 R"j("flag":true,"nothing":null,"big":123456789012345678901234567890,)j");
  EXPECT_EQ(*read_text<DedupeFileGroup>(text), full_group());
}

TEST_F(ResultRecords, RefusalsNameTheFirstProblem) {
  struct Case {
    std::string (*read)(std::string_view);
    std::string json;
    const char* message;
  };
  const std::string group_tail =
      R"j("linked":[],"errors":[],"file_size":1,"space_saved":0,"hash":"h")j";
  const std::string delete_tail = R"j("original":"o","file_extension":"jpg","file_size":1)j";
  const Case cases[] = {
      // The record's own JSON type.
      {error_of<DeleteResult>, R"j("x")j",
       R"j(invalid type: string "x", expected struct DeleteResult)j"},
      {error_of<FailedResult>, "null", "invalid type: null, expected struct FailedResult"},
      {error_of<DedupeFileGroup>, "5",
       "invalid type: integer `5`, expected struct DedupeFileGroup"},
      {error_of<DedupeFileGroup>, "true",
       "invalid type: boolean `true`, expected struct DedupeFileGroup"},
      // Length of the array form.
      {error_of<DeleteResult>, R"j(["o","p","2024-03-10T14:05:09+05:30","jpg"])j",
       "invalid length 4, expected struct DeleteResult with 6 elements"},
      {error_of<DeleteResult>, R"j(["o","p","2024-03-10T14:05:09+05:30","jpg",1,null,"more"])j",
       "invalid length 7, expected fewer elements in array"},
      {error_of<FailedResult>, R"j(["o","p",1,"m","jpg"])j",
       "invalid length 5, expected struct FailedResult with 7 elements"},
      {error_of<FailedResult>, R"j(["o","p",1,"m","jpg",null])j",
       "invalid length 6, expected struct FailedResult with 7 elements"},
      {error_of<DedupeFileGroup>, "[]",
       "invalid length 0, expected struct DedupeFileGroup with 7 elements"},
      {error_of<DeleteResult>, R"j(["o",5])j", "invalid type: integer `5`, expected a string"},
      // Missing and repeated fields.
      {error_of<DedupeFileGroup>,
       R"j({"extension":"jpg","original":"o","linked":[],"errors":[],"file_size":1,)j"
       R"j("space_saved":0})j",
       "missing field `hash`"},
      {error_of<DedupeFileGroup>, R"j({"original":"o","linked":[],"errors":[],"file_size":1})j",
       "missing field `extension`"},
      {error_of<DeleteResult>, "{}", "missing field `original`"},
      {error_of<DeleteResult>, R"j({"path":"p","path":"p"})j", "duplicate field `path`"},
      {error_of<FailedResult>, R"j({"hash":null,"hash":null})j", "duplicate field `hash`"},
      // Counts.
      {error_of<DeleteResult>, R"j({"file_size":-1})j",
       "invalid value: integer `-1`, expected u64"},
      {error_of<DeleteResult>, R"j({"file_size":-9223372036854775808})j",
       "invalid value: integer `-9223372036854775808`, expected u64"},
      {error_of<DeleteResult>, R"j({"file_size":1.5})j",
       "invalid type: floating point `1.5`, expected u64"},
      {error_of<DeleteResult>, R"j({"file_size":1.0})j",
       "invalid type: floating point `1.0`, expected u64"},
      {error_of<DeleteResult>, R"j({"file_size":18446744073709551616})j",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {error_of<DeleteResult>, R"j({"file_size":-1e-7})j",
       "invalid type: floating point `-1e-7`, expected u64"},
      {error_of<DeleteResult>, R"j({"file_size":"4096"})j",
       R"j(invalid type: string "4096", expected u64)j"},
      {error_of<FailedResult>, R"j({"reason":null})j", "invalid type: null, expected u64"},
      {error_of<FailedResult>, R"j({"reason":[3]})j", "invalid type: sequence, expected u64"},
      // Texts and lists.
      {error_of<DeleteResult>, R"j({"path":null})j", "invalid type: null, expected a string"},
      {error_of<FailedResult>, R"j({"hash":5})j", "invalid type: integer `5`, expected a string"},
      {error_of<FailedResult>, R"j({"hash":{}})j", "invalid type: map, expected a string"},
      {error_of<DedupeFileGroup>, R"j({"linked":{}})j", "invalid type: map, expected a sequence"},
      {error_of<DedupeFileGroup>, R"j({"errors":[{"reason":false}]})j",
       "invalid type: boolean `false`, expected u64"},
      {error_of<DedupeFileGroup>, R"j({"linked":"a\"b\n\u0001\\"})j",
       R"j(invalid type: string "a\"b\n\x01\\", expected a sequence)j"},
      // Dates.
      {error_of<DeleteResult>, R"j({"date":1700000000})j",
       "invalid type: integer `1700000000`, expected a formatted date and time string or a unix "
       "timestamp"},
      {error_of<DeleteResult>, R"j({"date":"2024-03-10"})j", "premature end of input"},
      {error_of<DeleteResult>, R"j({"date":"2024-03-10T14:05:09"})j", "premature end of input"},
      {error_of<DeleteResult>, R"j({"date":"2024-03-10T14:05:09+05:30 "})j", "trailing input"},
      {error_of<DeleteResult>, R"j({"date":"2024-03-10 14h05"})j",
       "input contains invalid characters"},
      {error_of<DeleteResult>, R"j({"date":"2024-02-30T14:05:09Z"})j", "input is out of range"},
      {error_of<DedupeFileGroup>, R"j({"linked":[{"date":"yesterday"}]})j",
       "input contains invalid characters"},
      // Values are checked as they are met.
      {error_of<DeleteResult>, R"j({"file_size":-1,"path":5})j",
       "invalid value: integer `-1`, expected u64"},
      {error_of<DeleteResult>, R"j({"path":5,"file_size":-1})j",
       "invalid type: integer `5`, expected a string"},
      {error_of<DeleteResult>, R"j({"path":5,"path":"p"})j",
       "invalid type: integer `5`, expected a string"},
      {error_of<DeleteResult>, R"j({"path":"p","path":5})j", "duplicate field `path`"},
      {error_of<DeleteResult>, R"j({"path":"p",)j" + delete_tail + R"j(,"date":"x"})j",
       "input contains invalid characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.json), c.message) << c.json;
}

TEST_F(ResultRecords, OneBadGroupRefusesTheWholeList) {
  const std::string good_group = json::json_text(full_group());
  const std::string request = "[" + good_group + R"j(,{"extension":"jpg"}])j";
  EXPECT_EQ(error_of<std::vector<DedupeFileGroup>>(request), "missing field `original`");
  EXPECT_EQ(error_of<std::vector<DedupeFileGroup>>("null"),
            "invalid type: null, expected a sequence");
}

TEST_F(ResultRecords, DatesReadBackAsTheSameInstantOnThisMachinesClock) {
  DeleteResult written = linked_copy();
  written.date = LocalDateTime{2024, 1, 1, 3, 30, 0, 1'500, 2 * 3600};
  const std::string text = json::json_text(written);
  ASSERT_NE(text.find(R"j("date":"2024-01-01T03:30:00.000001500+02:00")j"), std::string::npos);

  platform::testing::ScopedTimeZone reader("<-05>5");
  const Result<DeleteResult> read = read_text<DeleteResult>(text);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->date, (LocalDateTime{2023, 12, 31, 20, 30, 0, 1'500, -5 * 3600}));
  EXPECT_NE(json::json_text(*read).find(R"j("date":"2023-12-31T20:30:00.000001500-05:00")j"),
            std::string::npos);
}

TEST_F(ResultRecords, LogTextListsFieldsInDeclarationOrderOverSeveralLines) {
  const DedupeResult run{8192, {full_group()}, "r"};
  const std::string delete_head = R"j(DeleteResult {
                    original: "/photos/a.jpg",
                    path: "/backup/a copy.jpg",
                    date: 2024-03-10T14:05:09.250+05:30,
                    file_extension: "jpg",
                    file_size: 4096,)j";
  const std::string with_time = delete_head + R"j(
                    modified: Some(
                        2026-07-01T09:15:00.123456789+05:30,
                    ),
                },)j";
  const std::string without_time = delete_head + R"j(
                    modified: None,
                },)j";
  EXPECT_EQ(log_text(run), R"j(DedupeResult {
    space_saved: 8192,
    groups: [
        DedupeFileGroup {
            extension: "jpg",
            original: "/photos/a.jpg",
            linked: [
                )j" + with_time +
                               R"j(
                )j" + without_time +
                               R"j(
            ],
            errors: [
                FailedResult {
                    original: "/photos/a.jpg",
                    path: "/backup/b.jpg",
                    reason: 3,
                    reason_msg: "Access is denied. (os error 5)",
                    file_extension: "jpg",
                    hash: Some(
                        "0123456789abcdef0123456789abcdef",
                    ),
                    file_state: Some(
                        "fs1:f:00112233445566778899aabbccddeeff",
                    ),
                },
                FailedResult {
                    original: "/photos/a.jpg",
                    path: "/backup/b.jpg",
                    reason: 3,
                    reason_msg: "Access is denied. (os error 5)",
                    file_extension: "jpg",
                    hash: None,
                    file_state: None,
                },
            ],
            file_size: 18446744073709551615,
            space_saved: 8192,
            hash: "0123456789abcdef0123456789abcdef",
        },
    ],
    run_id: "r",
    record_error: None,
})j");
  const RestoreResult restore{{}, {RestoredGroup{"jpg", "C:\\o \"1\"", {"/a"}, 1, "h"}}, {"h"}};
  EXPECT_EQ(log_text(restore), R"j(RestoreResult {
    errors: [],
    restored_groups: [
        RestoredGroup {
            extension: "jpg",
            original: "C:\\o \"1\"",
            restored_files: [
                "/a",
            ],
            file_size: 1,
            hash: "h",
        },
    ],
    processed_groups: [
        "h",
    ],
})j");
}

TEST_F(ResultRecords, LogLineHoldsTheSameOnOneLine) {
  EXPECT_EQ(
      log_line(DedupeResult{
          0,
          {DedupeFileGroup{"jpg", "/o", {linked_copy()}, {failed_copy(std::nullopt)}, 1, 2, "h"}},
          ""}),
      R"j(DedupeResult { space_saved: 0, groups: [DedupeFileGroup { extension: "jpg", )j"
      R"j(original: "/o", linked: [DeleteResult { original: "/photos/a.jpg", )j"
      R"j(path: "/backup/a copy.jpg", date: 2024-03-10T14:05:09.250+05:30, )j"
      R"j(file_extension: "jpg", file_size: 4096, modified: None }], errors: [FailedResult { )j"
      R"j(original: "/photos/a.jpg", path: "/backup/b.jpg", reason: 3, )j"
      R"j(reason_msg: "Access is denied. (os error 5)", file_extension: "jpg", hash: None, )j"
      R"j(file_state: None }], )j"
      R"j(file_size: 1, space_saved: 2, hash: "h" }], run_id: "", record_error: None })j");
  EXPECT_EQ(log_line(RestoreResult{{failed_copy("h")}, {}, {"h", "i"}}),
            R"j(RestoreResult { errors: [FailedResult { original: "/photos/a.jpg", )j"
            R"j(path: "/backup/b.jpg", reason: 3, reason_msg: "Access is denied. (os error 5)", )j"
            R"j(file_extension: "jpg", hash: Some("h"), file_state: None }], )j"
            R"j(restored_groups: [], )j"
            R"j(processed_groups: ["h", "i"] })j");
}

}  // namespace
}  // namespace twinsift::commands
