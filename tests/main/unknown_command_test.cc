// Every way a call of the page can miss its command answers the same texts, which the page and
// the end-to-end tests read.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/dispatch_command.h"
#include "platform/file_operations.h"
#include "plugins/log/log_command.h"
#include "plugins/store/store_commands.h"
#include "shell/invoke_answer.h"
#include "shell/plugin_host.h"

namespace twinsift::main {
namespace {

// Routes the call through a host that knows the back end's commands and a log plugin.
shell::InvokeAnswer through_host(std::string_view name) {
  // This plugin answers to the name "log" and passes every call to the log plugin's command
  // handler. A name that the handler does not know gets the handler's own not-found answer.
  class LogOnly final : public shell::Plugin {
   public:
    std::string plugin_name() const override { return "log"; }
    Result<void> initialize(std::shared_ptr<shell::AppHandle>) override { return {}; }
    void handle_invoke(shell::InvokeCall call) override {
      plugins::log::log_command_handler(std::move(call));
    }
  };
  // Names without a "plugin:" prefix go to dispatch_command. Prefixed names go to the registered
  // plugin of that name, or get plugin_not_found.
  shell::PluginHost host(dispatch_command);
  host.register_plugin(std::make_unique<LogOnly>());
  // The answer arrives through a callback. The shared promise lets the test block on the future
  // until the callback fires, whichever thread runs it.
  auto promise = std::make_shared<std::promise<shell::InvokeAnswer>>();
  std::future<shell::InvokeAnswer> answer = promise->get_future();
  host.invoke(name, "{}",
              [promise](shell::InvokeAnswer given) { promise->set_value(std::move(given)); });
  return answer.get();
}

shell::InvokeAnswer through_store(std::string_view command) {
  plugins::store::StoreCommands store(std::nullopt, platform::native_file_operations(), {});
  return store.run(command, "{}");
}

TEST(UnknownCommand, EveryTableAnswersTheSameTexts) {
  struct Case {
    std::string route;
    std::function<shell::InvokeAnswer()> call;
    std::string message;
  };
  // The empty name shows the exact format, with two spaces around nothing. For plugin calls, only
  // the part after "|" is named.
  const std::vector<Case> cases{
      {"back end", [] { return through_host("scan_everything"); },
       "command scan_everything not found"},
      {"back end, empty name", [] { return through_host(""); }, "command  not found"},
      {"log plugin", [] { return through_host("plugin:log|write"); }, "command write not found"},
      {"store plugin", [] { return through_store("drop"); }, "command drop not found"},
      {"no such plugin", [] { return through_host("plugin:nobody|get"); },
       "plugin nobody not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    const shell::InvokeAnswer answer = c.call();
    EXPECT_FALSE(answer.success);
    EXPECT_EQ(answer.payload, c.message);
  }
  // The shell's two helpers give the same texts directly, with no routing.
  EXPECT_EQ(shell::command_not_found("x").payload, "command x not found");
  EXPECT_EQ(shell::plugin_not_found("x").payload, "plugin x not found");
}

}  // namespace
}  // namespace twinsift::main
