// The names and numbers of the facade's levels as the log's readers see them: the word in a log
// line, and the number the page uses (1 trace, 2 debug, 3 info, 4 warn, 5 error) both in the
// events it receives and in the records it sends.
#pragma once

#include <spdlog/common.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace twinsift::plugins::log {

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE"; spdlog's critical is an error too. Off, which no
// record carries, is "OFF".
std::string_view level_word(spdlog::level::level_enum level);

// 1 for trace up to 5 for error (and critical); 0 for off.
std::uint16_t page_level_number(spdlog::level::level_enum level);

// The level of a page's number; nothing outside 1 to 5.
std::optional<spdlog::level::level_enum> level_from_page_number(std::uint16_t number);

}  // namespace twinsift::plugins::log
