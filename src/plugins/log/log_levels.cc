/*
 * Maps spdlog levels to the words shown in log lines and to the page's numbers 1 to 5, and page
 * numbers back to levels.
 */
#include "plugins/log/log_levels.h"

namespace twinsift::plugins::log {

std::string_view level_word(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "TRACE";
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARN";
    case spdlog::level::err:
    // Critical shares error's word and number; the page has no level above 5.
    case spdlog::level::critical:
      return "ERROR";
    default:
      return "OFF";
  }
}

std::uint16_t page_level_number(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return 1;
    case spdlog::level::debug:
      return 2;
    case spdlog::level::info:
      return 3;
    case spdlog::level::warn:
      return 4;
    case spdlog::level::err:
    case spdlog::level::critical:
      return 5;
    default:
      // Off and any other value get 0, which level_from_page_number rejects, so it never maps
      // back.
      return 0;
  }
}

std::optional<spdlog::level::level_enum> level_from_page_number(std::uint16_t number) {
  switch (number) {
    case 1:
      return spdlog::level::trace;
    case 2:
      return spdlog::level::debug;
    case 3:
      return spdlog::level::info;
    case 4:
      return spdlog::level::warn;
    case 5:
      // 5 maps back to err, never critical, so a critical record sent and returned comes back as
      // err.
      return spdlog::level::err;
    default:
      return std::nullopt;
  }
}

}  // namespace twinsift::plugins::log
