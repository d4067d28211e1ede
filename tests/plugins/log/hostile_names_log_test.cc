// Files whose names hold a line feed, escape sequences, direction controls or bytes that are not
// UTF-8 go through a real scan, deletion and restore whose records land in a real log file: every
// line of that file is one whole record, and each name shows with its hidden characters escaped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "commands/dedupe.h"
#include "commands/file_tree.h"
#include "commands/recorded_paths.h"
#include "commands/restore_duplicates.h"
#include "commands/scan_duplicates.h"
#include "platform/testing/captured_output.h"
#include "platform/testing/faulty_file_operations.h"
#include "plugins/log/fake_app_handle.h"
#include "plugins/log/log_dispatcher.h"
#include "plugins/log/log_output.h"
#include "scratch_dir.h"

namespace twinsift::plugins::log {
namespace {

namespace fs = std::filesystem;
using platform::testing::CapturedOutput;
using platform::testing::FaultyFileOperations;
using platform::testing::FileOperation;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string content_of(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each line of `log` with its "[date][time]" prefix taken off; a line without one (a record
// torn in two) is kept whole.
std::vector<std::string> records_of(const std::string& log, std::vector<std::string>& torn) {
  static const std::regex prefix(
      R"(^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[[a-z_:]+\]\[[A-Z]+\] )");
  std::vector<std::string> records;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (std::regex_search(line, found, prefix)) {
      // "[target][LEVEL] message" stays: the target and level tell the call that wrote it.
      records.push_back(line.substr(22));
    } else {
      torn.push_back(line);
    }
  }
  return records;
}

// A file of the size the scan still compares, all `fill`.
void write_big(const fs::path& path, char fill) {
  std::ofstream(path, std::ios::binary) << std::string(1'000'000, fill);
}

TEST(HostileNamesLog, EveryRecordOfAScanDeletionAndRestoreIsOneLine) {
  struct Name {
    std::string raw;      // how the name starts on disk
    std::string escaped;  // how a record shows it
    bool valid_utf8;      // the scan offers only names that are
  };
  const Name names[] = {
      {"two\nlines", "two\\nlines", true},
      {"esc\x1b[2J\r", "esc\\x1b[2J\\r", true},
      {"invoice\u202Efdp", "invoice\\u202efdp", true},
      {"para\u2029sep\u200B", "para\\u2029sep\\u200b", true},
      {"back\\nslash", "back\\\\nslash", true},
      {"caf\xE9\n", "caf\\xe9\\n", false},
  };

  const twinsift::testing::ScratchDir scratch("hostile-names-log");
  const fs::path tree = scratch.path() / "tree";
  fs::create_directories(tree);
  char fill = 'a';
  for (const Name& name : names) {
    for (const char* end : {".kept", ".one", ".two"}) write_big(tree / (name.raw + end), fill);
    ++fill;
  }

  // Per group: the copy the deletion leaves (none when it refuses the whole group), the copy it
  // links, and a path the restore is asked for that no deletion linked.
  struct Expected {
    std::string left, linked, made_up;
  };
  std::vector<Expected> expected;
  CapturedOutput errors = CapturedOutput::create_pipe();
  {
    auto app = std::make_shared<testing::FakeAppHandle>();
    const OutputEnvironment environment{app, std::nullopt, nullptr, errors.stream(),
                                        std::chrono::system_clock::now()};
    Result<std::vector<std::shared_ptr<LineSink>>> outputs = build_log_outputs(
        {{LogOutput::Folder{(scratch.path() / "logs").string()}}}, {}, environment);
    ASSERT_TRUE(outputs.ok()) << outputs.error().message;
    // From info up: the debug dumps of whole arguments keep their own multi-line layout.
    DispatchSettings settings;
    settings.level_filter = spdlog::level::info;
    base::install_sinks(
        {std::make_shared<LogDispatcher>(settings, std::move(*outputs), errors.stream())},
        spdlog::level::trace);

    Result<std::vector<commands::DuplicateGroup>> scanned =
        commands::scan_duplicates({tree.string()});
    std::vector<commands::DuplicateGroup> groups = scanned ? *scanned : decltype(groups){};
    // The first copy of each group differs in its permissions: the deletion leaves it and says
    // why; the other is linked.
    for (const commands::DuplicateGroup& group : groups) {
      ASSERT_EQ(group.files.size(), 2u);
      fs::permissions(group.files[0], fs::perms::owner_read | fs::perms::owner_write);
      expected.push_back({group.files[0], group.files[1], group.path + ".three"});
    }
    // A name that is not UTF-8 is skipped by the scan, and the deletion refuses its group as a
    // whole; sent by hand, a restore still meets it, here linked as by an older version.
    std::vector<commands::DedupeFileGroup> by_hand;
    for (const Name& name : names) {
      if (name.valid_utf8) continue;
      const std::string kept = (tree / (name.raw + ".kept")).string();
      const std::string copy = (tree / (name.raw + ".two")).string();
      commands::DuplicateGroup group;
      group.path = kept;
      group.files = {copy};
      group.file_size = 1'000'000;
      group.hash = twinsift::testing::hash_hex(std::string(1'000'000, 'f'));
      groups.push_back(group);
      fs::remove(copy);
      fs::create_hard_link(kept, copy);
      commands::DedupeFileGroup linked_group;
      linked_group.original = kept;
      linked_group.hash = group.hash;
      linked_group.file_size = group.file_size;
      commands::DeleteResult linked;
      linked.original = kept;
      linked.path = copy;
      linked_group.linked.push_back(linked);
      by_hand.push_back(linked_group);
      expected.push_back({"", copy, kept + ".three"});
    }
    const commands::DedupeResult run =
        commands::dedupe(groups, platform::native_file_operations(), scratch.at("journal"));

    std::vector<commands::DedupeFileGroup> sent;
    for (const commands::DedupeFileGroup& group : run.groups) {
      if (!group.linked.empty()) sent.push_back(group);
    }
    sent.insert(sent.end(), by_hand.begin(), by_hand.end());
    const commands::RecordedPaths recorded = commands::recorded_paths_of(sent);
    // The restore is asked for one more path of each group, and the move aside of each linked
    // copy fails.
    FaultyFileOperations faulty(platform::native_file_operations());
    for (commands::DedupeFileGroup& group : sent) {
      for (const commands::DeleteResult& linked : group.linked) {
        faulty.fail({FileOperation::kRenameNoReplace, linked.path});
      }
      commands::DeleteResult extra;
      extra.original = group.original;
      extra.path = group.original + ".three";
      group.linked.push_back(extra);
    }
    const commands::RestoreResult restored =
        commands::restore_duplicates(sent, recorded, faulty, scratch.at("journal"));

    base::install_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::trace);
    ASSERT_TRUE(scanned.ok()) << scanned.error().message;
    ASSERT_EQ(scanned->size(), 5u);
    EXPECT_EQ(sent.size(), 6u);
    EXPECT_EQ(restored.errors.size(), 14u);
  }
  EXPECT_EQ(errors.finish(), "");

  const std::string log = content_of(scratch.path() / "logs" / "Tervolin Twinsift.log");
  std::vector<std::string> torn;
  const std::vector<std::string> records = records_of(log, torn);
  EXPECT_THAT(torn, IsEmpty()) << log;
  // Nothing that a terminal obeys or that turns text about, and nothing that is not UTF-8.
  for (std::size_t at = 0; at < log.size();) {
    const base::Utf8Unit unit = base::decode_utf8(log, at);
    ASSERT_TRUE(unit.valid) << "at byte " << at;
    ASSERT_TRUE(unit.code_point == '\n' || !base::is_hidden_character(unit.code_point))
        << "U+" << std::hex << static_cast<std::uint32_t>(unit.code_point) << " at byte " << at;
    at += unit.length;
  }

  // How a record shows a path of the tree: its name escaped as the table says.
  const auto shown = [&](const std::string& path) {
    const std::string file = fs::path(path).filename().string();
    for (const Name& name : names) {
      if (file.starts_with(name.raw)) {
        return tree.string() + "/" + name.escaped + file.substr(name.raw.size());
      }
    }
    ADD_FAILURE() << "not a name of the table: " << path;
    return path;
  };
  const auto expect_record = [&](const std::string& record) {
    EXPECT_EQ(std::count(records.begin(), records.end(), record), 1) << record;
  };
  for (const Expected& group : expected) {
    const std::string linked = shown(group.linked);
    const std::string made_up = shown(group.made_up);
    const std::string failed =
        "[app::commands::restore_duplicates][ERROR] Failed to restore file: ";
    if (group.left.empty()) {
      // Refused for its name, before anything else is looked at.
      const std::string kept = made_up.substr(0, made_up.size() - 6);
      expect_record("[app::commands::dedupe][INFO] not replaced: \"" + kept +
                    "\" (reason 0): Could not canonicalize path: the path is not valid UTF-8");
      for (const std::string& path : {kept, linked, made_up}) {
        expect_record(failed + "\"" + path + "\" File: [" + path +
                      "] could not be restored: the path is not valid UTF-8");
      }
      continue;
    }
    const std::string left = shown(group.left);
    expect_record("[app::commands::dedupe][INFO] not replaced: \"" + left +
                  "\" (reason 17): File: [" + left +
                  "] has different permissions than original file");
    expect_record("[app::commands::restore_duplicates][ERROR] Refused to restore file: \"" +
                  made_up + "\": File: [" + made_up +
                  "] does not exist and is not a path any recorded deletion linked; nothing was "
                  "written");
    expect_record(failed + "\"" + linked + "\" File: [" + linked +
                  "] could not be renamed: Input/output error (os error 5)");
  }
}

}  // namespace
}  // namespace twinsift::plugins::log
