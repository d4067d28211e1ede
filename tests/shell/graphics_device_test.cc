/*
 * Tests has_render_node against a scratch folder that stands in for the device folder, filled with
 * empty files named per case. Only names such as "renderD128" or "renderD129" count; a folder with
 * only "card0", with near names such as "render" or "xrenderD128", or empty must give false, as
 * must a missing path or a plain file.
 */
#include "shell/graphics_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace twinsift::shell {
namespace {

// Device nodes stand in as plain files: only their names count.
TEST(GraphicsDevice, OnlyARenderNodeCountsAsADeviceToDrawWith) {
  struct Case {
    const char* what;
    std::vector<std::string> entries;
    bool render_node;
  };
  const std::vector<Case> cases = {
      {"an empty folder", {}, false},
      {"a display without a render node (simpledrm)", {"card0", "by-path"}, false},
      {"a graphics card", {"card0", "renderD128", "by-path"}, true},
      {"a render node alone (a compute device)", {"renderD129"}, true},
      {"names that only resemble one", {"render", "xrenderD128", "card1"}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // A new folder per case, so no entries carry over; it is removed at the end of each iteration.
    testing::ScratchDir dri("dri");
    // Writing one byte makes sure the file exists.
    for (const std::string& name : test.entries) std::ofstream(dri.path() / name).put('\n');
    EXPECT_EQ(has_render_node(dri.path().string()), test.render_node);
  }
}

TEST(GraphicsDevice, AMissingOrUnreadableFolderHasNone) {
  testing::ScratchDir dri("dri");
  EXPECT_FALSE(has_render_node(dri.at("missing")));
  std::ofstream(dri.path() / "not-a-folder").put('\n');
  // A path that names a plain file, not a folder, also gives false.
  EXPECT_FALSE(has_render_node(dri.at("not-a-folder")));
}

}  // namespace
}  // namespace twinsift::shell
