// Cost of one log record through the log plugin's dispatcher: the line format alone, then a
// record logged through the facade to the log file (one write per line, so a crash loses no
// line), and to the program's three outputs (file, a console stream, the page); then a command's
// debug dump of the largest size (64 KiB over many lines) to the three outputs, written on the
// logging thread or, as the program does, by the log's own thread in the background.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/logging.h"
#include "platform/console.h"
#include "plugins/log/log_dispatcher.h"
#include "plugins/log/log_file.h"
#include "plugins/log/log_line.h"
#include "plugins/log/stream_line_sink.h"
#include "plugins/log/webview_logger.h"
#include "scratch_folder.h"

namespace {

using namespace twinsift;
using namespace twinsift::plugins::log;

// A console whose lines go nowhere, standing for a terminal or pipe that keeps up.
class DiscardingStream final : public twinsift::platform::OutputStream {
 public:
  void write(std::string_view bytes) override { benchmark::DoNotOptimize(bytes.data()); }
  bool is_terminal() const override { return false; }
  bool supports_colour() const override { return false; }
  unsigned columns() const override { return 0; }
};

// A page that takes every event at once, as the shell's emit does.
class DiscardingApp final : public twinsift::shell::AppHandle {
 public:
  const twinsift::shell::PackageInfo& package_info() const override { return info_; }
  void emit_to_all(std::string event, std::string payload_json) override {
    benchmark::DoNotOptimize(event.data());
    benchmark::DoNotOptimize(payload_json.data());
  }

 private:
  twinsift::shell::PackageInfo info_{"Tervolin Twinsift", "0", "com.tervolin.twinsift"};
};

constexpr std::string_view kMessage = "hashed /home/user/Pictures/2024/holiday/IMG_0042.jpg";

void BM_FormatLogLine(benchmark::State& bench) {
  const LogRecord record{std::chrono::system_clock::now(), spdlog::level::info,
                         "app::scanner::hasher", kMessage};
  for (auto _ : bench) benchmark::DoNotOptimize(format_log_line(record));
}
BENCHMARK(BM_FormatLogLine);

void log_through(benchmark::State& bench, std::vector<std::shared_ptr<LineSink>> outputs) {
  base::install_sinks({std::make_shared<LogDispatcher>(DispatchSettings{}, std::move(outputs))},
                      spdlog::level::trace);
  const base::LogTarget target("app::scanner::hasher");
  for (auto _ : bench) target.info("{}", kMessage);
  base::install_sinks({}, spdlog::level::off);
}

std::shared_ptr<LineSink> file_sink(const bench::ScratchFolder& folder) {
  auto file =
      open_log_file(folder.path().string(), "bench.log", {}, std::chrono::system_clock::now());
  if (!file) throw std::runtime_error(file.error().message);
  return std::make_shared<LogFileSink>(std::move(*file));
}

void BM_LogToFile(benchmark::State& bench) {
  const bench::ScratchFolder folder("log-bench");
  log_through(bench, {file_sink(folder)});
}
BENCHMARK(BM_LogToFile);

void BM_LogToFileConsoleAndPage(benchmark::State& bench) {
  const bench::ScratchFolder folder("log-bench");
  log_through(bench, {file_sink(folder),
                      std::make_shared<StreamLineSink>(std::make_shared<DiscardingStream>()),
                      std::make_shared<WebViewLogger>(std::make_shared<DiscardingApp>())});
}
BENCHMARK(BM_LogToFileConsoleAndPage);

// A dump as the commands log their argument: many short lines of a record, up to the cap.
std::string debug_dump() {
  std::string dump = "dedupe [\n";
  while (dump.size() < base::kMaxLogRecordBytes - 200) {
    dump +=
        "    DuplicateGroup {\n        path: \"/home/user/Pictures/2024/IMG_0042.jpg\",\n    },\n";
  }
  return dump + "]";
}

// The time the logging thread spends per dump; with background:1 the log's own thread writes it
// meanwhile (waited for outside the timing).
void BM_LogDumpToFileConsoleAndPage(benchmark::State& bench) {
  const bench::ScratchFolder folder("log-bench");
  DispatchSettings settings;
  settings.write_in_background = bench.range(0) != 0;
  auto dispatcher = std::make_shared<LogDispatcher>(
      std::move(settings),
      std::vector<std::shared_ptr<LineSink>>{
          file_sink(folder), std::make_shared<StreamLineSink>(std::make_shared<DiscardingStream>()),
          std::make_shared<WebViewLogger>(std::make_shared<DiscardingApp>())});
  base::install_sinks({dispatcher}, spdlog::level::trace);
  const base::LogTarget target("app::commands::dedupe");
  const std::string dump = debug_dump();
  for (auto _ : bench) {
    target.debug("{}", dump);
    // A command logs a few dumps, not a stream of them: each starts with the writer idle.
    bench.PauseTiming();
    dispatcher->flush();
    bench.ResumeTiming();
  }
  base::install_sinks({}, spdlog::level::off);
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * dump.size()));
}
BENCHMARK(BM_LogDumpToFileConsoleAndPage)->ArgName("background")->Arg(0)->Arg(1);

}  // namespace
