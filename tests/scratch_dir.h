// For tests: a fresh folder of their own, removed with everything in it when the value goes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace twinsift::testing {

class ScratchDir {
 public:
  explicit ScratchDir(std::string_view purpose)
      : ScratchDir(purpose, std::filesystem::temp_directory_path()) {}
  // In another folder than the usual one for temporary files, e.g. on another file system.
  ScratchDir(std::string_view purpose, const std::filesystem::path& base) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised test's name holds a "/": it must not make a folder of its own.
    std::string test_name = test ? test->name() : "none";
    std::replace(test_name.begin(), test_name.end(), '/', '_');
    path_ = base / ("twinsift-" + std::string(purpose) + "-" +
                    std::to_string(std::random_device{}()) + "-" + test_name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::string at(const std::filesystem::path& relative) const {
    return (path_ / relative).string();
  }

  std::string write(const std::filesystem::path& relative, std::string_view content) const {
    std::ofstream(path_ / relative, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return at(relative);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace twinsift::testing
