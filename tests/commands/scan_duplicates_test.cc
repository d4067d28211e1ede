#include "commands/scan_duplicates.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/logging.h"
#include "scratch_dir.h"

namespace twinsift::commands {
namespace {

// A folder text that names no folder fails the whole call, wherever it stands in the list, even
// when the other folders hold duplicates: the page gets the fault, not a partial scan. An empty
// text would otherwise be read as the current folder of the process, and a folder that is gone
// would be answered with no duplicates, as if it had been searched.
TEST(ScanDuplicates, RefusesUnusableFolderTextsBeforeScanning) {
  const twinsift::testing::ScratchDir dir("scan-command");
  const std::string content(1'000'000, 'd');
  dir.write("a", content);
  dir.write("b", content);
  const std::string good = dir.path().string();
  ASSERT_TRUE(scan_duplicates({good}).ok());
  ASSERT_EQ(scan_duplicates({good})->size(), 1u);

  const std::string empty =
      "Failed to scan for duplicates: invalid folder '': the folder text is "
      "empty";
  const std::string with_nul = good + std::string(1, '\0') + "x";
  struct Case {
    std::vector<std::string> dirs;
    std::string message;
  };
  const Case cases[] = {
      {{""}, empty},
      {{good + "/", ""}, empty},
      {{"", good}, empty},
      {{good, with_nul},
       "Failed to scan for duplicates: invalid folder $'" + good +
           "\\x00x': name contains a 0 byte"},
      {{good, good + "/gone/"},
       "Failed to scan for duplicates: invalid folder " + good +
           "/gone/: No such file or directory (os error 2)"},
      {{good + "/a/"},
       "Failed to scan for duplicates: invalid folder " + good +
           "/a/: Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    const Result<std::vector<DuplicateGroup>> answer = scan_duplicates(c.dirs);
    ASSERT_FALSE(answer.ok()) << c.dirs.size() << " folders, first " << c.dirs.front();
    EXPECT_EQ(answer.error().message, c.message);
  }
}

// A file under a backup name waits for the settling of the run that left it there; offered as a
// duplicate, a deletion could link it and lose the data it waits to give back.
TEST(ScanDuplicates, LeavesOutFilesUnderBackupNames) {
  const twinsift::testing::ScratchDir dir("scan-command-backups");
  const std::string content(1'000'000, 'w');
  for (const char* name : {"a.bin", "b.bin", "b..tmp-dedupe"}) dir.write(name, content);

  const Result<std::vector<DuplicateGroup>> answer = scan_duplicates({dir.path().string()});

  ASSERT_TRUE(answer.ok()) << answer.error().message;
  ASSERT_EQ(answer->size(), 1u);
  std::vector<std::string> names{std::filesystem::path((*answer)[0].path).filename().string()};
  for (const std::string& copy : (*answer)[0].files) {
    names.push_back(std::filesystem::path(copy).filename().string());
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("a.bin", "b.bin"));
}

// Points one of this process's standard streams at a file for as long as it lives.
class RedirectedStream {
 public:
  RedirectedStream(int fd, const std::string& file)
      : fd_(fd),
        saved_(::dup(fd)),
        target_(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)) {
    std::fflush(nullptr);
    if (saved_ >= 0 && target_ >= 0) ::dup2(target_, fd_);
  }
  RedirectedStream(const RedirectedStream&) = delete;
  RedirectedStream& operator=(const RedirectedStream&) = delete;
  ~RedirectedStream() {
    std::fflush(nullptr);
    if (saved_ >= 0) ::dup2(saved_, fd_);
    if (saved_ >= 0) ::close(saved_);
    if (target_ >= 0) ::close(target_);
  }
  bool ok() const { return saved_ >= 0 && target_ >= 0; }

 private:
  int fd_;
  int saved_;
  int target_;
};

std::string content_of(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The window program's scan has no terminal anyone reads: it shows no progress and prints no
// line on its standard streams, and what it left out is in the program's log all the same.
TEST(ScanDuplicates, PrintsNothingAndLogsWhatItLeftOut) {
  const twinsift::testing::ScratchDir dir("scan-command-quiet");
  const std::string content(1'000'000, 'q');
  std::filesystem::create_directories(dir.path() / "tree");
  dir.write("tree/a", content);
  dir.write("tree/b", content);
  dir.write("tree/bad\xFF.txt", "x");
  std::ostringstream records;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(records);
  sink->set_pattern("%n|%l|%v");
  base::install_sinks({sink}, spdlog::level::trace);

  Result<std::vector<DuplicateGroup>> answer = plain_error("not run");
  {
    const RedirectedStream out(STDOUT_FILENO, dir.at("stdout"));
    const RedirectedStream err(STDERR_FILENO, dir.at("stderr"));
    ASSERT_TRUE(out.ok() && err.ok());
    answer = scan_duplicates({dir.at("tree")});
  }
  base::install_sinks({}, spdlog::level::trace);

  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(answer->size(), 1u);
  EXPECT_EQ(content_of(dir.at("stdout")), "");
  EXPECT_EQ(content_of(dir.at("stderr")), "");
  EXPECT_THAT(records.str(),
              ::testing::HasSubstr("app::scanner|warning|Skipping $'" + dir.at("tree") +
                                   "/bad\\xFF.txt': file name is not valid UTF-8\n"));
}

}  // namespace
}  // namespace twinsift::commands
