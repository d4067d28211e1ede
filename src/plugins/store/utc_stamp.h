// The moment a stored thing was set aside, as part of a key or file name: the UTC date and time
// to the second, such as "20261215T080000Z" (only digits, "T" and "Z", so it fits any name and
// sorts by time).
#pragma once

#include <chrono>
#include <string>

namespace twinsift::plugins::store {

std::string utc_stamp(std::chrono::system_clock::time_point now);

}  // namespace twinsift::plugins::store
