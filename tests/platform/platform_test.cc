#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/os_error.h"
#include "platform/process.h"

namespace twinsift::platform {
namespace {

TEST(OsError, CarriesTheCodeAndTheSystemText) {
  const Error error = os_error(2);
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.message, "No such file or directory (os error 2)");
  EXPECT_EQ(os_error(13).message, "Permission denied (os error 13)");
}

TEST(Filesystem, CurrentDirectoryAndCanonicalPaths) {
  const Result<std::string> cwd = current_directory();
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(*cwd, std::filesystem::current_path().string());

  EXPECT_EQ(*canonical_path("/"), "/");
  EXPECT_EQ(*canonical_path("/tmp/../tmp/./"), std::filesystem::canonical("/tmp").string());

  const Result<std::string> missing = canonical_path("/no/such/place/here");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, 2);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(Process, ExecutableFileName) {
  const Result<std::string> name = executable_file_name();
  ASSERT_TRUE(name.ok()) << name.error().message;
  EXPECT_EQ(*name, "twinsift_tests");
}

TEST(Clock, LocalTimeMinusItsOffsetIsUtc) {
  using namespace std::chrono;
  const system_clock::time_point instants[] = {
      sys_days{year{2026} / 12 / 14} + hours{9} + minutes{30} + milliseconds{123},
      sys_days{year{1969} / 7 / 20} + hours{20} + minutes{17} + milliseconds{40},
      sys_days{year{2024} / 2 / 29} + hours{23} + minutes{59} + seconds{59} + milliseconds{999},
      system_clock::time_point{},
  };
  for (const auto instant : instants) {
    const LocalDateTime local = to_local_time(instant);
    const auto local_as_utc = sys_days{year{local.year} / local.month / local.day} +
                              hours{local.hour} + minutes{local.minute} + seconds{local.second} +
                              nanoseconds{local.nanosecond};
    EXPECT_EQ(local_as_utc - seconds{local.utc_offset_seconds}, instant);
    EXPECT_LT(local.nanosecond, 1'000'000'000u);
  }
}

}  // namespace
}  // namespace twinsift::platform
