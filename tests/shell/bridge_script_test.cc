#include "shell/bridge_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "shell/page_events.h"

namespace twinsift::shell {
namespace {

std::string script_file() {
  std::ifstream file(TWINSIFT_BRIDGE_SCRIPT, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(BridgeScript, IsTheScriptFileAsItIs) {
  const std::string file = script_file();
  ASSERT_FALSE(file.empty()) << TWINSIFT_BRIDGE_SCRIPT;
  EXPECT_EQ(bridge_script(), file);
}

// The program and the script meet at names each spells on its own side.
TEST(BridgeScript, UsesTheNamesTheProgramUses) {
  const std::string_view script = bridge_script();
  const std::string handler = "window.webkit.messageHandlers." + std::string(kBridgeHandlerName);
  EXPECT_NE(script.find(handler), std::string_view::npos) << handler;

  // The delivery script calls the function the bridge defines.
  const std::string delivery = event_delivery_script({});
  const std::string deliver = delivery.substr(0, delivery.find('('));
  ASSERT_TRUE(deliver.starts_with("window."));
  const std::string defined = "'" + deliver.substr(std::string("window.").size()) + "'";
  EXPECT_NE(script.find("Object.defineProperty(window, " + defined), std::string_view::npos)
      << defined;
}

}  // namespace
}  // namespace twinsift::shell
