// Byte counts as text: written in decimal units, as shown in reports and progress bars, and read
// from settings such as "1MB".
//
// Below 1000 the count is written as it is ("999 B"). Otherwise it is divided by the largest
// power of 1000 not above it and written with one decimal place and the unit's letter, so the
// rounding may reach "1000.0" within a unit ("1000.0 KB" for 999,999) rather than moving up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace twinsift::base {

std::string format_byte_size(std::uint64_t bytes);

// A number (with an optional fraction) and an optional unit, blanks allowed between them:
// B; decimal KB, MB, GB, TB, PB, EB (powers of 1000); binary KiB, MiB, GiB, TiB, PiB, EiB
// (powers of 1024). Units ignore letter case; "1MB" is 1,000,000. A fraction is cut to whole
// bytes. Fails on anything else and on values above 2^64 - 1.
Result<std::uint64_t> parse_byte_size(std::string_view text);

}  // namespace twinsift::base
