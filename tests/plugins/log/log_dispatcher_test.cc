#include "plugins/log/log_dispatcher.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "platform/os_error.h"
#include "platform/testing/captured_output.h"

namespace twinsift::plugins::log {
namespace {

using platform::testing::CapturedOutput;

struct Received {
  int output;
  spdlog::level::level_enum level;
  std::string target;
  std::string line_and_feed;
  friend bool operator==(const Received&, const Received&) = default;
};

// Every output of a test writes into one list, so the order across outputs shows as well.
struct Journal {
  std::mutex mutex;
  std::vector<Received> received;
};

class RecordingSink final : public LineSink {
 public:
  enum class Behaviour { kAccept, kFail, kThrow };
  RecordingSink(Journal& journal, int number, Behaviour behaviour = Behaviour::kAccept)
      : journal_(journal), number_(number), behaviour_(behaviour) {}

  Result<void> write(const FormattedRecord& record) override {
    {
      std::lock_guard lock(journal_.mutex);
      journal_.received.push_back(
          {number_, record.level, std::string(record.target), std::string(record.line_and_feed)});
    }
    if (behaviour_ == Behaviour::kFail) return platform::os_error(ENOSPC);
    if (behaviour_ == Behaviour::kThrow) throw std::runtime_error("page gone");
    return {};
  }

 private:
  Journal& journal_;
  int number_;
  Behaviour behaviour_;
};

spdlog::details::log_msg message(std::string_view target, spdlog::level::level_enum level,
                                 std::string_view text) {
  return spdlog::details::log_msg(spdlog::string_view_t(target.data(), target.size()), level,
                                  spdlog::string_view_t(text.data(), text.size()));
}

TEST(LogDispatcher, FormatsEachRecordOnceForAllOutputsInOrder) {
  Journal journal;
  std::atomic<int> formatted{0};
  DispatchSettings settings;
  settings.formatter = [&](const LogRecord& record) {
    ++formatted;
    return std::string(record.target) + "|" + std::string(record.message);
  };
  CapturedOutput errors = CapturedOutput::create_pipe();
  {
    LogDispatcher dispatcher(
        std::move(settings),
        {std::make_shared<RecordingSink>(journal, 1), std::make_shared<RecordingSink>(journal, 2),
         std::make_shared<RecordingSink>(journal, 3)},
        errors.stream());
    dispatcher.log(message("app::scanner", spdlog::level::warn, "slow disk"));
  }
  EXPECT_EQ(formatted, 1);
  const std::vector<Received> expected = {
      {1, spdlog::level::warn, "app::scanner", "app::scanner|slow disk\n"},
      {2, spdlog::level::warn, "app::scanner", "app::scanner|slow disk\n"},
      {3, spdlog::level::warn, "app::scanner", "app::scanner|slow disk\n"},
  };
  EXPECT_EQ(journal.received, expected);
  EXPECT_EQ(errors.finish(), "");
}

TEST(LogDispatcher, FailingOutputsAreReportedAndTheOthersStillWrite) {
  using Behaviour = RecordingSink::Behaviour;
  Journal journal;
  DispatchSettings settings;
  settings.formatter = [](const LogRecord& record) { return std::string(record.message); };
  CapturedOutput errors = CapturedOutput::create_pipe();
  {
    LogDispatcher dispatcher(std::move(settings),
                             {std::make_shared<RecordingSink>(journal, 1, Behaviour::kFail),
                              std::make_shared<RecordingSink>(journal, 2, Behaviour::kThrow),
                              std::make_shared<RecordingSink>(journal, 3)},
                             errors.stream());
    dispatcher.log(message("t", spdlog::level::info, "first"));
    dispatcher.log(message("t", spdlog::level::info, "second"));
  }
  std::vector<std::string> lines;
  for (const Received& received : journal.received) {
    lines.push_back(std::to_string(received.output) + " " + received.line_and_feed);
  }
  // A failure does not put an output aside: it is tried again with the next record.
  EXPECT_EQ(lines, (std::vector<std::string>{"1 first\n", "2 first\n", "3 first\n", "1 second\n",
                                             "2 second\n", "3 second\n"}));
  const std::string report =
      "log output 1 failed: No space left on device (os error 28)\n"
      "log output 2 failed: page gone\n";
  EXPECT_EQ(errors.finish(), report + report);
}

TEST(LogDispatcher, LevelsPerTargetAndFiltersDecideWhatIsLogged) {
  DispatchSettings settings;
  settings.level_filter = spdlog::level::info;
  settings.target_levels = {{"app::scanner", spdlog::level::warn},
                            {"app::scanner::walk", spdlog::level::trace}};
  settings.filters = {[](const LogRecord& record) { return record.message != "secret"; }};
  const LogDispatcher dispatcher(std::move(settings), {});

  struct Case {
    const char* target;
    spdlog::level::level_enum level;
    const char* message;
    bool logged;
  };
  const Case cases[] = {
      {"app::commands", spdlog::level::info, "m", true},
      {"app::commands", spdlog::level::debug, "m", false},
      {"app::scanner", spdlog::level::info, "m", false},
      {"app::scanner::hasher", spdlog::level::info, "m", false},  // below the target it names
      {"app::scanner::hasher", spdlog::level::warn, "m", true},
      {"app::scanner::walk", spdlog::level::trace, "m", true},    // the longest target decides
      {"app::scanner::walker", spdlog::level::info, "m", false},  // not below "…::walk"
      {"app::scannerx", spdlog::level::info, "m", true},          // not below "app::scanner"
      {"app::commands", spdlog::level::err, "secret", false},
      {"app::commands", spdlog::level::off, "m", false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(dispatcher.enabled({{}, test.level, test.target, test.message}), test.logged)
        << test.target << " " << static_cast<int>(test.level) << " " << test.message;
  }
}

// An output whose own work logs through the facade (as the code delivering events to the page
// might) must neither hang nor loop: its record goes to standard error instead.
class LoggingSink final : public LineSink {
 public:
  explicit LoggingSink(Journal& journal) : journal_(journal) {}
  Result<void> write(const FormattedRecord& record) override {
    base::LogTarget("test::inner").warn("while writing {}", record.line());
    std::lock_guard lock(journal_.mutex);
    journal_.received.push_back(
        {0, record.level, std::string(record.target), std::string(record.line_and_feed)});
    return {};
  }

 private:
  Journal& journal_;
};

TEST(LogDispatcher, RecordsLoggedWhileWritingGoToStandardError) {
  Journal journal;
  DispatchSettings settings;
  settings.formatter = [](const LogRecord& record) {
    return std::string(record.target) + ": " + std::string(record.message);
  };
  CapturedOutput errors = CapturedOutput::create_pipe();
  base::install_sinks({std::make_shared<LogDispatcher>(std::move(settings),
                                                       std::vector<std::shared_ptr<LineSink>>{
                                                           std::make_shared<LoggingSink>(journal)},
                                                       errors.stream())},
                      spdlog::level::trace);
  base::LogTarget("test::outer").info("outer");
  base::install_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::trace);

  ASSERT_EQ(journal.received.size(), 1u);
  EXPECT_EQ(journal.received[0].line_and_feed, "test::outer: outer\n");
  EXPECT_EQ(errors.finish(), "test::inner: while writing test::outer: outer\n");
}

// A record longer than the cap is cut there, never inside a character, and says how much it
// left out; the cut costs the cap, not the record's size.
TEST(LogDispatcher, ARecordOverTheCapIsCutWithANote) {
  const struct {
    std::size_t cap;
    std::string text;
    std::string written;
  } cases[] = {
      {16, "0123456789abcdef", "0123456789abcdef"},
      {16, "0123456789abcdefg", "0123456789abcdef [... 1 bytes left out]"},
      {4, "abcüd", "abc [... 3 bytes left out]"},
      {base::kMaxLogRecordBytes, std::string(base::kMaxLogRecordBytes + 100'000, 'x'),
       std::string(base::kMaxLogRecordBytes, 'x') + " [... 100000 bytes left out]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written.substr(0, 40));
    Journal journal;
    DispatchSettings settings;
    settings.max_message_bytes = c.cap;
    settings.formatter = [](const LogRecord& record) { return std::string(record.message); };
    LogDispatcher dispatcher(std::move(settings), {std::make_shared<RecordingSink>(journal, 1)});
    dispatcher.log(message("app::commands::dedupe", spdlog::level::debug, c.text));
    ASSERT_EQ(journal.received.size(), 1u);
    EXPECT_EQ(journal.received[0].line_and_feed, c.written + "\n");
  }
}

// A message composed by the program keeps the line feeds of its own layout; what slipped into it
// raw (a name formatted without quotes, say) is still shown escaped.
TEST(LogDispatcher, ControlsLeftInAMessageAreEscapedLineFeedsOfTheLayoutStay) {
  Journal journal;
  DispatchSettings settings;
  settings.formatter = [](const LogRecord& record) { return std::string(record.message); };
  LogDispatcher dispatcher(std::move(settings), {std::make_shared<RecordingSink>(journal, 1)});
  dispatcher.log(message("app::commands::dedupe", spdlog::level::info,
                         "linked [\n    \"a\\nb\",\n] \x1b[2J \u202Etxt.exe \xFF\r"));
  ASSERT_EQ(journal.received.size(), 1u);
  EXPECT_EQ(journal.received[0].line_and_feed,
            "linked [\n    \"a\\nb\",\n] \\x1b[2J \\u202etxt.exe \\xff\\r\n");
}


DispatchSettings background_settings() {
  DispatchSettings settings;
  settings.formatter = [](const LogRecord& record) { return std::string(record.message); };
  settings.write_in_background = true;
  return settings;
}

// An output that holds its first line until the test opens the gate (or a few seconds pass),
// standing for a terminal that draws slowly or a pipe nobody reads.
class GatedSink final : public LineSink {
 public:
  Result<void> write(const FormattedRecord& record) override {
    std::unique_lock lock(mutex_);
    opened_in_time_ = opened_.wait_for(lock, std::chrono::seconds(5), [this] { return open_; });
    lines_.emplace_back(record.line_and_feed);
    return {};
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool opened_in_time() {
    std::lock_guard lock(mutex_);
    return opened_in_time_;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  bool opened_in_time_ = false;
  std::vector<std::string> lines_;
};

// A debug dump must not hold the command that logs it up behind an output that is slow: the
// logging thread goes on while the output still writes, and the line arrives all the same.
TEST(LogDispatcher, InTheBackgroundASlowOutputDoesNotHoldTheLoggingThread) {
  auto gated = std::make_shared<GatedSink>();
  {
    LogDispatcher dispatcher(background_settings(), {gated});
    dispatcher.log(message("app::commands::dedupe", spdlog::level::debug, "dedupe [...]"));
    gated->open();  // only reached when log() returned while the output was waiting
  }
  EXPECT_TRUE(gated->opened_in_time());
  EXPECT_EQ(gated->lines(), (std::vector<std::string>{"dedupe [...]\n"}));
}

// Lines reach every output in the order they were logged (each thread's in its own order), and
// whatever is still queued is written by flush() and at the end: nothing is lost.
TEST(LogDispatcher, InTheBackgroundOrderIsKeptAndNothingIsLost) {
  constexpr int kThreads = 4;
  constexpr int kRecords = 500;
  Journal journal;
  {
    LogDispatcher dispatcher(background_settings(), {std::make_shared<RecordingSink>(journal, 1),
                                                     std::make_shared<RecordingSink>(journal, 2)});
    dispatcher.log(message("t", spdlog::level::debug, "before"));
    dispatcher.flush();
    {
      std::lock_guard lock(journal.mutex);
      EXPECT_EQ(journal.received.size(), 2u);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&dispatcher, t] {
        for (int i = 0; i < kRecords; ++i) {
          const std::string text = std::to_string(t) + " " + std::to_string(i);
          dispatcher.log(message("t", spdlog::level::debug, text));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  ASSERT_EQ(journal.received.size(), 2u * (1 + kThreads * kRecords));
  std::vector<int> next(kThreads, 0);
  for (std::size_t at = 2; at < journal.received.size(); at += 2) {
    const Received& first = journal.received[at];
    const Received& second = journal.received[at + 1];
    ASSERT_EQ(first.output, 1);
    ASSERT_EQ(second.output, 2);
    ASSERT_EQ(first.line_and_feed, second.line_and_feed);
    const int thread = std::stoi(first.line_and_feed);
    const int index = std::stoi(first.line_and_feed.substr(first.line_and_feed.find(' ')));
    ASSERT_EQ(index, next[thread]) << first.line_and_feed;
    ++next[thread];
  }
}

// A warning or an error is on the outputs when log() returns, after every line logged before
// it, so a crash right after it loses neither.
TEST(LogDispatcher, InTheBackgroundAWarningIsWrittenAtOnceAfterWhatCameBefore) {
  for (const spdlog::level::level_enum level : {spdlog::level::warn, spdlog::level::err}) {
    Journal journal;
    LogDispatcher dispatcher(background_settings(), {std::make_shared<RecordingSink>(journal, 1)});
    for (int i = 0; i < 100; ++i) {
      dispatcher.log(message("t", spdlog::level::debug, "queued " + std::to_string(i)));
    }
    dispatcher.log(message("t", level, "the disk is full"));
    std::lock_guard lock(journal.mutex);
    ASSERT_EQ(journal.received.size(), 101u);
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(journal.received[i].line_and_feed, "queued " + std::to_string(i) + "\n");
    }
    EXPECT_EQ(journal.received[100].line_and_feed, "the disk is full\n");
  }
}

// A thread that logs faster than the outputs take the lines writes them itself beyond the bound,
// so the queue cannot grow without end.
TEST(LogDispatcher, InTheBackgroundALoggerTooFarAheadWritesItself) {
  Journal journal;
  DispatchSettings settings = background_settings();
  settings.max_queued_bytes = 8;
  LogDispatcher dispatcher(std::move(settings), {std::make_shared<RecordingSink>(journal, 1)});
  dispatcher.log(message("t", spdlog::level::debug, "0123456789"));
  std::lock_guard lock(journal.mutex);
  ASSERT_EQ(journal.received.size(), 1u);
  EXPECT_EQ(journal.received[0].line_and_feed, "0123456789\n");
}

}  // namespace
}  // namespace twinsift::plugins::log
