/*
 * Tests PluginHost, which keeps plugins by name, starts them in registration order and passes
 * application events to each. An invoke named "plugin:NAME|COMMAND" goes to plugin NAME with
 * COMMAND. Any other name goes whole to the command handler given to the constructor. Every call
 * is expected to get exactly one answer through its responder.
 */
#include "shell/plugin_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace twinsift::shell {
namespace {

// Records what the host hands it; fails its start when told to.
class RecordingPlugin : public Plugin {
 public:
  // The journal may be shared between plugins so the order of calls across them shows. It must
  // outlive the plugin.
  RecordingPlugin(std::string name, std::vector<std::string>* journal, bool fail_start = false)
      : name_(std::move(name)), journal_(journal), fail_start_(fail_start) {}

  std::string plugin_name() const override { return name_; }
  Result<void> initialize(std::shared_ptr<AppHandle>) override {
    journal_->push_back(name_ + " initialize");
    if (fail_start_) return plain_error(name_ + " could not start");
    return {};
  }
  std::optional<std::string> init_script() const override { return "script of " + name_; }
  void app_event(AppEvent event) override {
    journal_->push_back(name_ + (event == AppEvent::kExit ? " exit" : " ready"));
  }
  // Answers with its own name as a JSON string, so a case can tell which plugin took the call.
  void handle_invoke(InvokeCall call) override {
    journal_->push_back(name_ + " got " + call.command + " " + call.arguments);
    call.respond(InvokeAnswer{true, "\"" + name_ + "\""});
  }

 private:
  std::string name_;
  std::vector<std::string>* journal_;
  bool fail_start_;
};

// Collects the answers to one call. The responder captures this, so an Answered must outlive the
// call it is given to.
struct Answered {
  std::vector<InvokeAnswer> answers;
  InvokeResponder responder() {
    return [this](InvokeAnswer answer) { answers.push_back(std::move(answer)); };
  }
};

TEST(PluginHost, RoutesPluginCallsByNameAndEverythingElseToTheCommands) {
  std::vector<std::string> journal;
  std::vector<std::string> commands;
  PluginHost host([&](std::string_view name, std::string arguments, InvokeResponder respond) {
    commands.push_back(std::string(name) + " " + arguments);
    respond(InvokeAnswer{false, "command " + std::string(name) + " not found"});
  });
  host.register_plugin(std::make_unique<RecordingPlugin>("log", &journal));
  host.register_plugin(std::make_unique<RecordingPlugin>("store", &journal));

  struct Case {
    std::string name;
    bool success;
    std::string payload;
  };
  // "plugin:|log" gives an empty plugin name, hence the two spaces in its message.
  // "plugins:log|log" lacks the exact prefix, so it reaches the commands unsplit.
  const std::vector<Case> cases = {
      {"plugin:log|log", true, "\"log\""},
      {"plugin:store|get", true, "\"store\""},
      {"plugin:store|", true, "\"store\""},  // an empty command is the plugin's to refuse
      {"plugin:nope|log", false, "plugin nope not found"},
      {"plugin:|log", false, "plugin  not found"},
      {"plugin:Log|log", false, "plugin Log not found"},  // names are exact
      {"scan_duplicates", false, "command scan_duplicates not found"},
      {"plugins:log|log", false, "command plugins:log|log not found"},
  };
  for (const Case& c : cases) {
    Answered answered;
    host.invoke(c.name, "{\"a\":1}", answered.responder());
    ASSERT_EQ(answered.answers.size(), 1u) << c.name;
    EXPECT_EQ(answered.answers[0].success, c.success) << c.name;
    EXPECT_EQ(answered.answers[0].payload, c.payload) << c.name;
  }
  // The arguments reach a plugin unchanged. A call to an unknown plugin is answered by the host
  // and reaches neither the plugins nor the command handler.
  EXPECT_EQ(journal, (std::vector<std::string>{"log got log {\"a\":1}", "store got get {\"a\":1}",
                                               "store got  {\"a\":1}"}));
  EXPECT_EQ(commands,
            (std::vector<std::string>{"scan_duplicates {\"a\":1}", "plugins:log|log {\"a\":1}"}));
}

TEST(PluginHost, ASecondPluginOfOneNameReplacesTheFirst) {
  std::vector<std::string> first;
  std::vector<std::string> second;
  PluginHost host([](std::string_view, std::string, InvokeResponder) {});
  host.register_plugin(std::make_unique<RecordingPlugin>("log", &first));
  host.register_plugin(std::make_unique<RecordingPlugin>("log", &second));
  // Only the second "log" starts and only one init script is gathered, so the first plugin is
  // replaced, not kept beside it.
  ASSERT_TRUE(host.initialize(nullptr).ok());
  Answered answered;
  host.invoke("plugin:log|log", "{}", answered.responder());
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, (std::vector<std::string>{"log initialize", "log got log {}"}));
  EXPECT_EQ(host.init_scripts(), std::vector<std::string>{"script of log"});
}

TEST(PluginHost, AFailedStartStopsTheStartWithThePluginsError) {
  std::vector<std::string> journal;
  PluginHost host([](std::string_view, std::string, InvokeResponder) {});
  host.register_plugin(std::make_unique<RecordingPlugin>("a", &journal));
  host.register_plugin(std::make_unique<RecordingPlugin>("b", &journal, /*fail_start=*/true));
  host.register_plugin(std::make_unique<RecordingPlugin>("c", &journal));
  // "c" is never initialized: the first failure stops the start, and the host's error carries the
  // plugin's own message.
  const Result<void> started = host.initialize(nullptr);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, "b could not start");
  EXPECT_EQ(journal, (std::vector<std::string>{"a initialize", "b initialize"}));
}

TEST(PluginHost, ApplicationEventsReachEveryPlugin) {
  std::vector<std::string> journal;
  PluginHost host([](std::string_view, std::string, InvokeResponder) {});
  host.register_plugin(std::make_unique<RecordingPlugin>("log", &journal));
  host.register_plugin(std::make_unique<RecordingPlugin>("store", &journal));
  // No start is needed first; the event reaches the plugins in registration order.
  host.app_event(AppEvent::kExit);
  EXPECT_EQ(journal, (std::vector<std::string>{"log exit", "store exit"}));
}

}  // namespace
}  // namespace twinsift::shell
