/*
 * Checks file_system_space on a scratch folder against std::filesystem::space, and checks that a
 * path that does not exist fails with the system's not-found error.
 */
#include "platform/file_system_space.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/filesystem.h"
#include "scratch_dir.h"

namespace twinsift::platform {
namespace {

TEST(FileSystemSpace, AgreesWithTheStandardLibrarysFigures) {
  const twinsift::testing::ScratchDir scratch("space");
  const Result<SpaceInfo> space = file_system_space(scratch.path().string());
  ASSERT_TRUE(space.ok()) << space.error().message;
  // std::filesystem::space reads the same statvfs fields; only the total cannot move meanwhile.
  EXPECT_EQ(space->total, std::filesystem::space(scratch.path()).capacity);
  EXPECT_GT(space->total, 0u);
  // Available space can change between the two calls, so it is only checked against the total.
  EXPECT_LE(space->available, space->total);
}

TEST(FileSystemSpace, AMissingPathFailsWithTheSystemError) {
  const twinsift::testing::ScratchDir scratch("space");
  // Neither absent nor deeper exists, so the lookup fails instead of reporting a parent's figures.
  const Result<SpaceInfo> space = file_system_space(scratch.at("absent/deeper"));
  ASSERT_FALSE(space.ok());
  EXPECT_EQ(space.error().kind(), ErrorKind::kNotFound);
  EXPECT_TRUE(space.error().message.ends_with("(os error 2)")) << space.error().message;
}

}  // namespace
}  // namespace twinsift::platform
