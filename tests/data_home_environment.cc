// Every test run gets an application data folder of its own, so that the commands' journals
// never land in the real user's folder and two test runs never meet there. A test's child
// process (which may be killed without any clean-up) uses its parent's folder; the process that
// made the folder removes it at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace {

constexpr const char* kOwnerVariable = "TWINSIFT_TEST_DATA_HOME_MADE";

class DataHomeEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv(kOwnerVariable) != nullptr) return;  // a child: the parent's folder serves
    folder_ = std::filesystem::temp_directory_path() /
              ("twinsift-data-home-" + std::to_string(std::random_device{}()) +
               std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder_);
    ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    ::setenv(kOwnerVariable, "1", 1);
  }
  void TearDown() override {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
};

[[maybe_unused]] ::testing::Environment* const kDataHome =
    ::testing::AddGlobalTestEnvironment(new DataHomeEnvironment);

}  // namespace
