// Human-readable byte counts in decimal units, as shown in reports and progress bars.
//
// Below 1000 the count is written as it is ("999 B"). Otherwise it is divided by the largest
// power of 1000 not above it and written with one decimal place and the unit's letter, so the
// rounding may reach "1000.0" within a unit ("1000.0 KB" for 999,999) rather than moving up.
#pragma once

#include <cstdint>
#include <string>

namespace twinsift::scanner {

std::string format_byte_size(std::uint64_t bytes);

}  // namespace twinsift::scanner
