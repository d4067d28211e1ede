#include "scanner/byte_size.h"

#include <fmt/format.h>

namespace twinsift::scanner {

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} B", bytes);

  // The unit is found with integers: a floating logarithm lands just below the exponent at
  // exact powers of 1000 and would write 1,000,000 as "1000.0 KB".
  constexpr char kUnitLetters[] = "KMGTPE";
  std::uint64_t unit = 1000;
  std::size_t exponent = 1;
  while (bytes / unit >= 1000) {
    unit *= 1000;
    ++exponent;
  }
  const double scaled = static_cast<double>(bytes) / static_cast<double>(unit);
  return fmt::format("{:.1f} {}B", scaled, kUnitLetters[exponent - 1]);
}

}  // namespace twinsift::scanner
