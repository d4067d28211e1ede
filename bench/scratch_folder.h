// For the benchmark drivers: a fresh folder of their own under the temporary folder, removed with
// everything in it when the value goes.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace twinsift::bench {

class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view purpose)
      : path_(std::filesystem::temp_directory_path() /
              ("twinsift-" + std::string(purpose) + "-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace twinsift::bench
