#include "base/logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <sstream>
#include <thread>
#include <vector>

namespace twinsift::base {
namespace {

TEST(LogTarget, RecordsCarryTheirTargetAndLevelToTheInstalledSinks) {
  std::ostringstream captured;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
  sink->set_pattern("%n|%l|%v");

  constexpr LogTarget kEarly("test::early");
  kEarly.logger();  // made before the sinks change: must follow them too
  install_sinks({sink}, spdlog::level::debug);

  constexpr LogTarget kLate("test::late");
  kEarly.info("hello {}", 42);
  kLate.warn("careful");
  kLate.trace("below the level");
  EXPECT_EQ(captured.str(), "test::early|info|hello 42\ntest::late|warning|careful\n");

  // Many threads asking for the same target share one logger.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { LogTarget("test::shared").debug("x"); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(&LogTarget("test::shared").logger(), spdlog::get("test::shared").get());

  // The captured stream goes with this test; later records go to standard error again.
  install_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::trace);
}

}  // namespace
}  // namespace twinsift::base
