// A small tree that every stage of a scan has something to do with: two groups of copies of
// different lengths (3 bytes in two folders, 20,000 bytes three times), a file of its own and a
// hard link to it (one file, not a copy).
#pragma once

#include <filesystem>
#include <string>

#include "scratch_dir.h"

namespace twinsift::scanner::testing {

inline void write_stage_tree(const twinsift::testing::ScratchDir& dir) {
  std::filesystem::create_directories(dir.path() / "sub");
  dir.write("small1", "abc");
  dir.write("sub/small2", "abc");
  dir.write("big1", std::string(20'000, 'x'));
  dir.write("big2", std::string(20'000, 'x'));
  dir.write("big3", std::string(20'000, 'x'));
  dir.write("lonely", "abcd");
  std::filesystem::create_hard_link(dir.path() / "lonely", dir.path() / "lonely-link");
}

}  // namespace twinsift::scanner::testing
