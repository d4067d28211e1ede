/*
 * Drives dispatch_command, which takes a command name and its arguments as JSON text and answers
 * once through a callback with a success flag and a payload text. The tests cover unknown names,
 * the wording of argument errors, full scan, deletion and restore runs on scratch folders,
 * standing failures, the count of file work in flight, what a scan could not read, and concurrent
 * scans. invoke turns the callback into a blocking call, so most tests read as plain calls and
 * compare payloads as text.
 */
#include "main/dispatch_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "json/json_value.h"
#include "scanner/hashing/hasher.h"
#include "scratch_dir.h"

namespace twinsift::main {
namespace {

using ::testing::StartsWith;

// Sends one command and waits for its one answer; a second answer would be a fault.
shell::InvokeAnswer invoke(std::string_view name, std::string arguments) {
  // The promise is shared because the callback copy may run on the command's own thread and may
  // still hold it after answer.get() has returned here.
  auto promise = std::make_shared<std::promise<shell::InvokeAnswer>>();
  std::future<shell::InvokeAnswer> answer = promise->get_future();
  dispatch_command(name, std::move(arguments),
                   [promise](shell::InvokeAnswer given) { promise->set_value(std::move(given)); });
  return answer.get();
}

// Names must match exactly: case, a trailing space or a shorter name all fail. The payload repeats
// the name as received, even an empty one.
TEST(DispatchCommand, RefusesUnknownNamesAsReceived) {
  for (std::string_view name :
       {"Dedupe", "scan_duplicates ", "", "plugin:log|log", "SCAN", "restore"}) {
    const shell::InvokeAnswer answer = invoke(name, "{}");
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.payload, "command " + std::string(name) + " not found");
  }
}

TEST(DispatchCommand, ArgumentErrors) {
  const std::string prefix = "invalid args `dirs` for command `scan_duplicates`: ";
  struct Case {
    std::string arguments;
    std::string message;
    std::string_view command = "scan_duplicates";
  };
  // "Dirs" in another case and an array in place of an object are both reported as the key
  // missing. With a repeated key the first value is type-checked before the repeat is seen. So [1]
  // followed by [] reports the integer, while [] followed by [1] reports the duplicate and never
  // checks the second value.
  const Case cases[] = {
      {"{}", prefix + "command scan_duplicates missing required key dirs"},
      {"[]", prefix + "command scan_duplicates missing required key dirs"},
      {R"({"Dirs":[]})", prefix + "command scan_duplicates missing required key dirs"},
      {R"({"dirs":null})", prefix + "invalid type: null, expected a sequence"},
      {R"({"dirs":[1]})", prefix + "invalid type: integer `1`, expected a string"},
      // A key given twice is refused, whether or not the values agree; members are read in
      // order, so a bad first value is the fault reported.
      {R"({"dirs":["/a/"],"dirs":["/b/"]})", prefix + "duplicate field `dirs`"},
      {R"({"dirs":[],"other":1,"dirs":[]})", prefix + "duplicate field `dirs`"},
      {R"({"dirs":[],"dirs":[1]})", prefix + "duplicate field `dirs`"},
      {R"({"dirs":[1],"dirs":[]})", prefix + "invalid type: integer `1`, expected a string"},
      {R"({"groups":[],"groups":[]})",
       "invalid args `groups` for command `dedupe`: duplicate field `groups`", "dedupe"},
      {R"({"groups":[],"groups":[]})",
       "invalid args `groups` for command `restore_duplicates`: duplicate field `groups`",
       "restore_duplicates"},
      {"{}",
       "invalid args `failures` for command `failures_standing`: command failures_standing "
       "missing required key failures",
       "failures_standing"},
      {R"({"failures":"fs1:f:0"})",
       "invalid args `failures` for command `failures_standing`: invalid type: string "
       "\"fs1:f:0\", expected a sequence",
       "failures_standing"},
      {R"({"failures":[{"original":"/a","path":"/b"}]})",
       "invalid args `failures` for command `failures_standing`: missing field `file_state`",
       "failures_standing"},
      {R"({"failures":[{"original":"/a","path":"/b","file_state":null}]})",
       "invalid args `failures` for command `failures_standing`: invalid type: null, expected a "
       "string",
       "failures_standing"},
  };
  for (const Case& c : cases) {
    const shell::InvokeAnswer answer = invoke(c.command, c.arguments);
    EXPECT_FALSE(answer.success) << c.command << " " << c.arguments;
    EXPECT_EQ(answer.payload, c.message) << c.command << " " << c.arguments;
  }
  // Text that is not JSON at all still gets the scan's argument prefix; only that prefix is fixed.
  const shell::InvokeAnswer garbage = invoke("scan_duplicates", "{not json");
  EXPECT_FALSE(garbage.success);
  EXPECT_THAT(garbage.payload, StartsWith(prefix));
}

TEST(DispatchCommand, GroupsOfDeletionAndRestoreAreReadAsRecords) {
  // A group record without "hash" is refused even when its file list is empty.
  const shell::InvokeAnswer no_hash =
      invoke("dedupe", R"({"groups":[{"name":"a","extension":"b","path":"c","files":[],)"
                       R"("file_size":1,"group_size":1,"duplicates_size":0}]})");
  EXPECT_FALSE(no_hash.success);
  EXPECT_EQ(no_hash.payload, "invalid args `groups` for command `dedupe`: missing field `hash`");

  // Empty input still answers the full record shape. The expected texts list keys in alphabetical
  // order, and the run id is empty when nothing was deleted.
  EXPECT_EQ(invoke("dedupe", R"({"groups":[]})").payload,
            R"({"groups":[],"record_error":null,"run_id":"","space_saved":0})");
  EXPECT_EQ(invoke("restore_duplicates", R"({"groups":[]})").payload,
            R"({"errors":[],"processed_groups":[],"restored_groups":[]})");
  EXPECT_EQ(invoke("restore_duplicates", "{}").payload,
            "invalid args `groups` for command `restore_duplicates`: command restore_duplicates "
            "missing required key groups");
}

// Scan, delete and restore through the page's commands, as JSON texts all the way.
TEST(DispatchCommand, ScanDedupeRestoreRoundTrip) {
  const twinsift::testing::ScratchDir dir("roundtrip");
  // 1'100'000 bytes is above the scan's 1 MB floor, so the two identical files form one group.
  const std::string content(1'100'000, 'r');
  dir.write("keep.dat", content);
  dir.write("copy.dat", content);

  const shell::InvokeAnswer scanned =
      invoke("scan_duplicates", R"({"dirs":[")" + dir.path().string() + R"("]})");
  ASSERT_TRUE(scanned.success);
  // The scan's payload, an array of groups, is passed on unchanged as the deletion's groups.
  const shell::InvokeAnswer deduped = invoke("dedupe", R"({"groups":)" + scanned.payload + "}");
  ASSERT_TRUE(deduped.success);
  // One copy of 1'100'000 bytes is freed. Afterwards both names refer to the same file, and only
  // the restore makes them separate again.
  EXPECT_THAT(deduped.payload, ::testing::HasSubstr(R"("space_saved":1100000})"));
  EXPECT_TRUE(std::filesystem::equivalent(dir.at("keep.dat"), dir.at("copy.dat")));

  // The page keeps the run's groups and sends them back as they are.
  const std::string groups_text = nlohmann::json::parse(deduped.payload)["groups"].dump();
  const shell::InvokeAnswer restored =
      invoke("restore_duplicates", R"({"groups":)" + groups_text + "}");
  ASSERT_TRUE(restored.success) << restored.payload;
  EXPECT_FALSE(std::filesystem::equivalent(dir.at("keep.dat"), dir.at("copy.dat")));
}

// A failure the deletion answered with the state of its files is sent back as the page keeps
// it, and stands until a file changes; one answer per entry, in order.
TEST(DispatchCommand, FailuresStandWhileTheirFilesStayAsTheyWere) {
  const twinsift::testing::ScratchDir dir("standing");
  const std::string content = "twins";
  dir.write("keep.dat", content);
  dir.write("copy.dat", content);
  // Removing every write permission from the copy makes its deletion fail, which yields an error
  // entry that carries the file's state.
  std::filesystem::permissions(dir.at("copy.dat"), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
  // The group is built by hand with the same content hash a scan would give, so no scan is needed.
  scanner::MetroState state = scanner::metro_new();
  scanner::metro_update(state, content);
  const nlohmann::json group = {{"name", "keep.dat"},
                                {"extension", "dat"},
                                {"path", dir.at("keep.dat")},
                                {"files", {dir.at("copy.dat")}},
                                {"file_size", content.size()},
                                {"group_size", 2 * content.size()},
                                {"duplicates_size", content.size()},
                                {"hash", scanner::hash_to_hex(scanner::metro_finish(state))}};
  const shell::InvokeAnswer deduped = invoke("dedupe", nlohmann::json{{"groups", {group}}}.dump());
  ASSERT_TRUE(deduped.success) << deduped.payload;
  // This is the first error of the first group, taken from the deletion's answer exactly as the
  // page would keep it.
  const nlohmann::json failure = nlohmann::json::parse(deduped.payload)["groups"][0]["errors"][0];
  ASSERT_TRUE(failure["file_state"].is_string()) << deduped.payload;

  nlohmann::json gone = failure;
  gone["path"] = dir.at("gone.dat");
  const std::string arguments =
      nlohmann::json{{"failures", {failure, gone, failure}}}.dump();  // other members unread
  // Answers follow the entries in order. The same failure listed twice stands both times, and the
  // copy pointing at a missing file does not.
  EXPECT_EQ(invoke("failures_standing", arguments).payload, "[true,false,true]");
  // Giving the owner write permission back changes the file's state, so every entry stops
  // standing, including the one whose file is missing.
  std::filesystem::permissions(dir.at("copy.dat"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(invoke("failures_standing", arguments).payload, "[false,false,false]");
  // An empty list answers an empty array.
  EXPECT_EQ(invoke("failures_standing", R"({"failures":[]})").payload, "[]");
}

// The window may not end the program while a deletion or a restore is at work: they count from
// the call until their answer has been handed on, whatever the answer; other commands never.
TEST(DispatchCommand, DeletionsAndRestoresCountAsFileWorkUntilAnswered) {
  const twinsift::testing::ScratchDir dir("file-work");
  const std::string scan = R"({"dirs":[")" + dir.path().string() + R"("]})";
  const struct {
    std::string_view name;
    std::string arguments;
    std::size_t while_answering;
  } cases[] = {
      {"dedupe", R"({"groups":[]})", 1},
      {"dedupe", "{}", 1},  // refused arguments
      {"restore_duplicates", R"({"groups":[]})", 1},
      {"scan_duplicates", scan, 0},
      {"list_drives", "{}", 0},
      {"get_user_language", "{}", 0},
      {"failures_standing", R"({"failures":[]})", 0},
      {"scan_gaps", "{}", 0},
      {"no_such_command", "{}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.arguments);
    // Each case must start from zero, so a count left over from the case before fails here instead
    // of leaking into the next.
    ASSERT_EQ(file_commands_running(), 0u);
    auto seen = std::make_shared<std::promise<std::size_t>>();
    std::future<std::size_t> while_answering = seen->get_future();
    dispatch_command(c.name, c.arguments,
                     [seen](shell::InvokeAnswer) { seen->set_value(file_commands_running()); });
    EXPECT_EQ(while_answering.get(), c.while_answering);
    // The count drops once the responder has returned, on the command's own thread.
    for (int wait = 0; wait < 10'000 && file_commands_running() != 0; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(file_commands_running(), 0u);
  }
}

TEST(DispatchCommand, CommandsWithoutArgumentsIgnoreThem) {
  // get_user_language answers a JSON string and list_drives a JSON array, whatever text is passed
  // as arguments, even text that is not JSON.
  const shell::InvokeAnswer language = invoke("get_user_language", R"({"x":1})");
  ASSERT_TRUE(language.success);
  EXPECT_THAT(language.payload, StartsWith("\""));
  const shell::InvokeAnswer drives = invoke("list_drives", "not even json");
  ASSERT_TRUE(drives.success) << drives.payload;
  EXPECT_THAT(drives.payload, StartsWith("["));
}

TEST(DispatchCommand, ScanAnswersThePageRecords) {
  const twinsift::testing::ScratchDir dir("dispatch");
  // 1'000'000 bytes is enough to be scanned, as the expected group shows, while the four-byte
  // files are left out.
  const std::string content(1'000'000, 'z');
  dir.write("a.BIN", content);
  dir.write("b.bin", content);
  dir.write("small-a", "tiny");  // below the command's 1 MB
  dir.write("small-b", "tiny");

  scanner::MetroState state = scanner::metro_new();
  scanner::metro_update(state, content);
  const std::string hash = scanner::hash_to_hex(scanner::metro_finish(state));

  const shell::InvokeAnswer answer =
      invoke("scan_duplicates", R"({"dirs":[")" + dir.path().string() + R"("],"other":1})");
  ASSERT_TRUE(answer.success) << answer.payload;
  // The extension is lowercased ("bin" from "a.BIN") while the name keeps its case. The first file
  // is the kept path and the other is listed under files. group_size is 2'000'000, and
  // duplicates_size is what deleting the copies would free. The unread "other" key changes
  // nothing.
  EXPECT_EQ(answer.payload, R"([{"duplicates_size":1000000,"extension":"bin","file_size":1000000,)"
                            R"("files":[")" +
                                dir.at("b.bin") +
                                R"("],"group_size":2000000,)"
                                R"("hash":")" +
                                hash + R"(","name":"a.BIN","path":")" + dir.at("a.BIN") + R"("}])");

  EXPECT_EQ(invoke("scan_duplicates", R"({"dirs":[]})").payload, "[]");
  // Only the command's own key must be unique; the page's other keys are not read.
  EXPECT_EQ(invoke("scan_duplicates", R"({"other":1,"dirs":[],"other":2})").payload, "[]");
  // A folder that is gone is refused, not answered as searched and empty.
  const shell::InvokeAnswer missing =
      invoke("scan_duplicates", R"({"dirs":[")" + dir.at("missing") + R"("]})");
  EXPECT_FALSE(missing.success);
  // The reason comes from the operating system, with its error number, after the folder's path.
  EXPECT_EQ(missing.payload, "Failed to scan for duplicates: invalid folder " + dir.at("missing") +
                                 ": No such file or directory (os error 2)");
}

// The scan's answer stays the list of groups other callers read; what the scan could not read
// comes from scan_gaps, its path readable as text whatever its bytes, until the next scan.
TEST(DispatchCommand, ScanGapsAnswerWhatTheLastScanCouldNotRead) {
  const twinsift::testing::ScratchDir dir("dispatch-gaps");
  dir.write("a", std::string(1'000'000, 'a'));
  dir.write("b", std::string(1'000'000, 'a'));
  // Two empty files whose names hold a byte that cannot begin valid UTF-8, the second name also
  // ending in a newline. Being empty, they are not in any duplicate group.
  dir.write("not\xC3(utf-8", "");
  dir.write("not\xC3(utf-8\n", "");

  const shell::InvokeAnswer scanned =
      invoke("scan_duplicates", R"({"dirs":[")" + dir.path().string() + R"("]})");
  ASSERT_TRUE(scanned.success) << scanned.payload;
  EXPECT_THAT(scanned.payload, StartsWith(R"([{"duplicates_size":1000000,)"));
  // Arguments are not read: a call without any answers the same.
  for (const char* arguments : {"{}", "", "not even json"}) {
    const shell::InvokeAnswer gaps = invoke("scan_gaps", arguments);
    ASSERT_TRUE(gaps.success) << gaps.payload;
    // Each path is given as text with the odd bytes written as backslash escapes, "\xc3" and "\n",
    // which JSON then escapes once more. The kind is "name" and the message is empty.
    EXPECT_EQ(gaps.payload, R"({"count":2,"entries":[{"kind":"name","message":"","path":")" +
                                dir.path().string() + R"(/not\\xc3(utf-8"},)" +
                                R"({"kind":"name","message":"","path":")" + dir.path().string() +
                                R"(/not\\xc3(utf-8\\n"}]})");
  }

  ASSERT_TRUE(invoke("scan_duplicates", R"({"dirs":[]})").success);
  // A scan of no folders replaces the earlier gaps with none.
  EXPECT_EQ(invoke("scan_gaps", "{}").payload, R"({"count":0,"entries":[]})");
}

TEST(DispatchCommand, ConcurrentScansEachAnswerTheirOwnCall) {
  // Both folders are made from the same prefix and must still differ, or each scan would also see
  // the other's files.
  const twinsift::testing::ScratchDir first("dispatch");
  const twinsift::testing::ScratchDir second("dispatch");
  first.write("a", std::string(1'000'000, '1'));
  first.write("b", std::string(1'000'000, '1'));
  second.write("c", std::string(1'200'000, '2'));
  second.write("d", std::string(1'200'000, '2'));

  // Both scans run at once on separate threads, each blocking in its own invoke.
  auto one = std::async(std::launch::async, [&] {
    return invoke("scan_duplicates", R"({"dirs":[")" + first.path().string() + R"("]})");
  });
  auto two = std::async(std::launch::async, [&] {
    return invoke("scan_duplicates", R"({"dirs":[")" + second.path().string() + R"("]})");
  });
  const shell::InvokeAnswer a = one.get();
  const shell::InvokeAnswer b = two.get();
  ASSERT_TRUE(a.success && b.success);
  // Each answer holds its own folder's files and no path from the other folder, so concurrent
  // answers never cross.
  EXPECT_NE(a.payload.find(first.at("a")), std::string::npos);
  EXPECT_EQ(a.payload.find(second.path().string()), std::string::npos);
  EXPECT_NE(b.payload.find(second.at("c")), std::string::npos);
  EXPECT_EQ(b.payload.find(first.path().string()), std::string::npos);
}

}  // namespace
}  // namespace twinsift::main
