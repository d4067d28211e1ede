// Reading typed values out of a JsonValue: read_json<T>(value) gives a T or the message that says
// why the value does not fit. One set of rules serves every record (see record_shape.h):
//
// - A record is an object, members in any order, unknown members skipped, a repeated field
//   refused; fields are read as they are met, so the first bad member is the one reported; a
//   missing std::optional field is empty, any other missing field is refused, the first in
//   declaration order being named. A record is also accepted as an array of exactly its field
//   values in declaration order (an optional one may be null but must be there).
// - Texts need JSON strings, counts integers from 0 to 2^64-1, lists arrays, dates strings in
//   the form of date_time_text.h, re-expressed in this machine's offset.
//
// Messages: "missing field `x`", "duplicate field `x`", "invalid length 4, expected struct T
// with 5 elements", "invalid length 6, expected fewer elements in array", "invalid type: string
// \"x\", expected u64", "invalid value: integer `-1`, expected u64", "invalid type: floating
// point `1.5`, expected u64", "invalid type: null, expected a string", a date parser message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "json/record_shape.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace twinsift::json {

template <class T>
struct JsonReader;  // specialised per readable type

template <class T>
Result<T> read_json(const JsonValue& value) {
  return JsonReader<T>::read(value);
}

// How a value is named in messages: "null", "boolean `true`", "integer `-1`", "floating point
// `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const JsonValue& value);

Error invalid_type(const JsonValue& value, std::string_view expected);
Error invalid_value(const JsonValue& value, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);

template <>
struct JsonReader<std::string> {
  static Result<std::string> read(const JsonValue& value);
};

template <>
struct JsonReader<std::uint64_t> {
  static Result<std::uint64_t> read(const JsonValue& value);
};

// Integers from 0 to 65535 ("expected u16").
template <>
struct JsonReader<std::uint16_t> {
  static Result<std::uint16_t> read(const JsonValue& value);
};

// Any JSON value, taken as it is (for values the page stores without this side knowing them).
template <>
struct JsonReader<JsonValue> {
  static Result<JsonValue> read(const JsonValue& value) { return value; }
};

template <>
struct JsonReader<platform::LocalDateTime> {
  static Result<platform::LocalDateTime> read(const JsonValue& value);
};

template <class T>
struct JsonReader<std::optional<T>> {
  static Result<std::optional<T>> read(const JsonValue& value) {
    if (std::holds_alternative<std::nullptr_t>(value.data)) return std::optional<T>();
    Result<T> inner = read_json<T>(value);
    if (!inner.ok()) return inner.error();
    return std::optional<T>(std::move(inner).value());
  }
};

template <class T>
struct JsonReader<std::vector<T>> {
  static Result<std::vector<T>> read(const JsonValue& value) {
    const auto* array = std::get_if<JsonArray>(&value.data);
    if (array == nullptr) return invalid_type(value, "a sequence");
    std::vector<T> list;
    list.reserve(array->size());
    for (const JsonValue& element : *array) {
      Result<T> item = read_json<T>(element);
      if (!item.ok()) return item.error();
      list.push_back(std::move(item).value());
    }
    return list;
  }
};

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <ShapedRecord Record>
struct JsonReader<Record> {
  static Result<Record> read(const JsonValue& value) {
    if (const auto* object = std::get_if<JsonObject>(&value.data)) return from_object(*object);
    if (const auto* array = std::get_if<JsonArray>(&value.data)) return from_array(*array);
    return invalid_type(value, std::string("struct ") + std::string(RecordShape<Record>::name));
  }

 private:
  template <class Member>
  static Result<void> read_into(Member& target, const JsonValue& value) {
    Result<Member> read = read_json<Member>(value);
    if (!read.ok()) return read.error();
    target = std::move(read).value();
    return {};
  }

  static Result<Record> from_object(const JsonObject& object) {
    Record record{};
    std::array<bool, field_count<Record>> seen{};
    for (const auto& member : object) {
      Result<void> read;
      for_each_field<Record>([&](auto index, const auto& field) {
        if (field.name != member.first) return;
        if (seen[index]) {
          read = duplicate_field(field.name);
          return;
        }
        seen[index] = true;
        read = read_into(record.*field.member, member.second);
      });
      if (!read) return read.error();
    }
    Result<void> complete;
    for_each_field<Record>([&](auto index, const auto& field) {
      using Member = typename std::remove_cvref_t<decltype(field)>::Type;
      if (complete && !seen[index] && !is_optional<Member>) complete = missing_field(field.name);
    });
    if (!complete) return complete.error();
    return record;
  }

  static Result<Record> from_array(const JsonArray& array) {
    Record record{};
    Result<void> read;
    for_each_field<Record>([&](auto index, const auto& field) {
      if (!read) return;
      if (index >= array.size()) {
        read = invalid_length(array.size(), expected_elements());
        return;
      }
      read = read_into(record.*field.member, array[index]);
    });
    if (!read) return read.error();
    if (array.size() > field_count<Record>) {
      return invalid_length(array.size(), "fewer elements in array");
    }
    return record;
  }

  static std::string expected_elements() {
    constexpr std::size_t count = field_count<Record>;
    return std::string("struct ") + std::string(RecordShape<Record>::name) + " with " +
           std::to_string(count) + (count == 1 ? " element" : " elements");
  }
};

}  // namespace twinsift::json
