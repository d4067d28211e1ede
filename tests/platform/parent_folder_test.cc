/*
 * Checks parent_folder against a table of paths and the folder the system takes as each one's
 * parent: a bare name gives ".", trailing and repeated slashes are dropped, and "/" stays its own
 * parent.
 */
#include "platform/parent_folder.h"

#include <gtest/gtest.h>

namespace twinsift::platform {
namespace {

TEST(ParentFolder, FromThePathsTextAsTheSystemReadsIt) {
  const struct {
    const char* path;
    const char* parent;
  } cases[] = {
      {"a", "."},     {"a/", "."},    {"", "."},           {"/a", "/"},     {"/a/", "/"},
      {"/", "/"},     {"//", "/"},    {"//a", "/"},        {"a/b", "a"},    {"a/b/", "a"},
      {"a//b", "a"},  {"a/b//", "a"}, {"/a/b/c", "/a/b"},  {"/a/b/", "/a"}, {"./a", "."},
      {"../a", ".."}, {"a/.", "a"},   {"/a/b/..", "/a/b"},
  };
  // The quoted path goes into the failure message, so a failing empty path still shows as "".
  for (const auto& c : cases) EXPECT_EQ(parent_folder(c.path), c.parent) << '"' << c.path << '"';
}

}  // namespace
}  // namespace twinsift::platform
