/*
 * Tests renderer_variable_value, which gives "1" for the shared-memory renderer only when the user
 * has not set the variable and no render node such as renderD128 or renderD129 is present;
 * otherwise it gives nullopt.
 */
#include "shell/renderer_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace twinsift::shell {
namespace {

struct RendererCase {
  const char* situation;
  bool already_set;
  // The names found in the device folder. An empty list covers a machine without that folder.
  std::vector<std::string> devices;
  std::optional<std::string> value;
};

TEST(RendererChoice, SharedMemoryOnlyWithoutARenderNodeAndWithoutTheUsersChoice) {
  const RendererCase cases[] = {
      {"no device folder (a virtual machine, Xvfb)", false, {}, "1"},
      {"display nodes but no render node", false, {"card0", "by-path"}, "1"},
      {"a render node", false, {"card0", "renderD128"}, std::nullopt},
      {"a second GPU's render node only", false, {"renderD129"}, std::nullopt},
      {"the user chose, no render node", true, {}, std::nullopt},
      {"the user chose, with a render node", true, {"renderD128"}, std::nullopt},
  };
  for (const RendererCase& c : cases) {
    EXPECT_EQ(renderer_variable_value(c.already_set, c.devices), c.value) << c.situation;
  }
}

}  // namespace
}  // namespace twinsift::shell
