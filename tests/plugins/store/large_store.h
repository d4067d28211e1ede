// For the store's crash tests: a store file large enough that small saves go in place (a history
// of kBaseRuns runs, over 1 MiB), the calls that change it as the page makes them, and the check
// that the file holds one whole save: save n appends the run {"run": n} to the history and sets
// "last" to n.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "plugins/store/store_calls.h"
#include "plugins/store/store_plugin.h"
#include "plugins/store/store_redo.h"

namespace twinsift::plugins::store::testing {

inline constexpr std::string_view kStore = ".atoms-storage.dat";

// A history of `runs` runs, about 100 bytes each.
inline nlohmann::json history(std::uint64_t runs) {
  nlohmann::json list = nlohmann::json::array();
  for (std::uint64_t i = 0; i < runs; ++i) {
    list.push_back({{"date", "2026-12-14T10:00:00.000Z"}, {"run_id", fmt::format("{:032x}", i)}});
  }
  return list;
}

inline shell::InvokeAnswer set(StorePlugin& plugin, std::string_view key,
                               const nlohmann::json& value) {
  return call(plugin, "set", {{"path", kStore}, {"key", key}, {"value", value}});
}
inline shell::InvokeAnswer save(StorePlugin& plugin) {
  return call(plugin, "save", {{"path", kStore}});
}
inline std::string get(StorePlugin& plugin, std::string_view key) {
  return call(plugin, "get", {{"path", kStore}, {"key", key}}).payload;
}

inline constexpr std::uint64_t kBaseRuns = 15'000;
inline void make_large_store(const std::filesystem::path& folder) {
  StorePlugin plugin(folder.string());
  ASSERT_TRUE(set(plugin, "history", history(kBaseRuns)).success);
  ASSERT_TRUE(set(plugin, "last", 0).success);
  ASSERT_TRUE(save(plugin).success);
}

// The save number the file holds, once it was checked to be one whole save's text.
inline std::uint64_t check_whole_save(const std::filesystem::path& file) {
  const Result<json::JsonValue> parsed = json::parse_json(read_text(file));
  EXPECT_TRUE(parsed.ok()) << "the store file is torn: " << parsed.error().message;
  if (!parsed.ok()) return 0;
  const nlohmann::json text = nlohmann::json::parse(read_text(file));
  const std::uint64_t last = text.at("last").get<std::uint64_t>();
  const nlohmann::json& runs = text.at("history");
  EXPECT_EQ(runs.size(), kBaseRuns + last) << "the history and the last save do not match";
  for (std::uint64_t n = 1; n <= last && kBaseRuns + n - 1 < runs.size(); ++n) {
    const nlohmann::json expected = {{"run", n}};
    EXPECT_EQ(runs[kBaseRuns + n - 1], expected);
  }
  EXPECT_EQ(read_text(file), text.dump()) << "not the bytes a whole save writes";
  return last;
}

// Writes the first half of the journal's tail into the file, as a power cut during the write in
// place may leave it: torn.
inline void write_half_the_tail(const std::filesystem::path& file, const StoreRedo& redo) {
  std::fstream(file, std::ios::in | std::ios::out | std::ios::binary)
      .seekp(static_cast<std::streamoff>(redo.offset))
      .write(redo.tail.data(), static_cast<std::streamsize>(redo.tail.size() / 2));
}

}  // namespace twinsift::plugins::store::testing
