// The --pool NAME=RANDOM,SEQUENTIAL option of the benchmark drivers.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/pipeline/device.h"

namespace twinsift::bench {

inline bool parse_count(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// NAME=RANDOM,SEQUENTIAL as a pool setting, or nothing when the text is not of that form.
inline std::optional<scanner::ThreadPoolSetting> parse_pool_option(std::string_view spec) {
  const auto equals = spec.find('=');
  const auto comma = spec.find(',', equals);
  scanner::ThreadPoolSetting pool;
  if (equals == std::string_view::npos || comma == std::string_view::npos ||
      !parse_count(spec.substr(equals + 1, comma - equals - 1), pool.random_threads) ||
      !parse_count(spec.substr(comma + 1), pool.sequential_threads)) {
    return std::nullopt;
  }
  pool.name = std::string(spec.substr(0, equals));
  return pool;
}

}  // namespace twinsift::bench
