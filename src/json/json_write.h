// Writing typed values as JSON: write_json(value) gives an nlohmann::json, json_text(value) its
// compact text. Flags are JSON booleans. Records (see record_shape.h) become objects with one
// member per field, none left out, an empty optional as null; nlohmann's default object is a map
// ordered by name, so members come out in ascending byte order of their names whatever the
// declaration order. Counts are exact over the whole 64-bit range; dates take the form of
// date_time_text.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/date_time_text.h"
#include "json/record_shape.h"
#include "platform/clock.h"

namespace twinsift::json {

inline nlohmann::json write_json(const std::string& text) { return text; }
// Only a real bool: a pointer or a number must never turn into one on the way.
template <std::same_as<bool> Bool>
nlohmann::json write_json(Bool flag) {
  return flag;
}
inline nlohmann::json write_json(std::uint16_t count) { return count; }
inline nlohmann::json write_json(std::uint32_t count) { return count; }
inline nlohmann::json write_json(std::uint64_t count) { return count; }
inline nlohmann::json write_json(const platform::LocalDateTime& time) {
  return format_date_time(time);
}

template <class T>
nlohmann::json write_json(const std::optional<T>& value);
template <class T>
nlohmann::json write_json(const std::vector<T>& list);
template <ShapedRecord Record>
nlohmann::json write_json(const Record& record);

template <class T>
nlohmann::json write_json(const std::optional<T>& value) {
  return value ? write_json(*value) : nlohmann::json(nullptr);
}

template <class T>
nlohmann::json write_json(const std::vector<T>& list) {
  nlohmann::json array = nlohmann::json::array();
  for (const T& element : list) array.push_back(write_json(element));
  return array;
}

template <ShapedRecord Record>
nlohmann::json write_json(const Record& record) {
  nlohmann::json object = nlohmann::json::object();
  for_each_field<Record>([&](auto, const auto& field) {
    object[std::string(field.name)] = write_json(record.*field.member);
  });
  return object;
}

// Cannot fail: bytes that are not UTF-8 (a path from a foreign file system) become U+FFFD
// instead of aborting the answer.
template <class T>
std::string json_text(const T& value) {
  return write_json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace twinsift::json
