/*
 * Puts a wait in front of the two slow calls of SlowFileOperations and reads the wait asked for
 * from the environment.
 */
#include "platform/testing/slow_file_operations.h"

#include <charconv>
#include <string>
#include <thread>

#include "platform/environment.h"

namespace twinsift::platform::testing {

Result<void> SlowFileOperations::hard_link(std::string_view existing, std::string_view link) {
  // The wait comes before passing the call on, so a program killed during it has not made the link
  // yet.
  std::this_thread::sleep_for(delay_);
  return inner_.hard_link(existing, link);
}

Result<void> SlowFileOperations::copy_file(std::string_view from, std::string_view to,
                                           std::optional<std::int64_t> modified_ns) {
  std::this_thread::sleep_for(delay_);
  return inner_.copy_file(from, to, modified_ns);
}

std::optional<std::chrono::milliseconds> requested_file_delay() {
  const std::optional<std::string> text = environment_variable(kFileDelayVariable);
  if (!text) return std::nullopt;
  std::uint32_t ms = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), ms);
  // The whole text must be a number: "250" gives 250 ms; "250ms", "-5", "" and "0" give nothing,
  // as does a number beyond std::uint32_t.
  if (error != std::errc() || end != text->data() + text->size() || ms == 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace twinsift::platform::testing
