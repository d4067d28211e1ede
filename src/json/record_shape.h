// The shape of a record: its type name and its fields, each a name and a data member, in
// declaration order. One shape drives the JSON writer, the JSON reader and the log text, so a
// record is declared once:
//
//   template <>
//   struct RecordShape<Point> {
//     static constexpr std::string_view name = "Point";
//     static constexpr auto fields = std::make_tuple(field("x", &Point::x), field("y", &Point::y));
//   };
//
// Field types may be std::string, std::uint64_t, platform::LocalDateTime, std::optional and
// std::vector of these, and other records with a shape; std::uint16_t and std::uint32_t too in
// records that are only written.
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace twinsift::json {

template <class Record>
struct RecordShape;  // specialised per record

template <class Record, class Member>
struct Field {
  using Type = Member;
  std::string_view name;
  Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view name, Member Record::*member) {
  return {name, member};
}

template <class T>
concept ShapedRecord = requires {
  { RecordShape<T>::name } -> std::convertible_to<std::string_view>;
  RecordShape<T>::fields;
};

template <ShapedRecord Record>
inline constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(RecordShape<Record>::fields)>>;

// Calls visit(index, field) for every field in declaration order; index is a
// std::integral_constant so that visit can use it at compile time.
template <ShapedRecord Record, class Visit>
constexpr void for_each_field(Visit&& visit) {
  [&]<std::size_t... Index>(std::index_sequence<Index...>) {
    (visit(std::integral_constant<std::size_t, Index>{},
           std::get<Index>(RecordShape<Record>::fields)),
     ...);
  }
  (std::make_index_sequence<field_count<Record>>{});
}

}  // namespace twinsift::json
