// The text of a value in log lines, in two layouts of the same content:
//
// log_text, over several lines:        log_line, on one line:
//   FailedResult {                       FailedResult { path: "b", reason: 3, hash: None }
//       path: "b",
//       reason: 3,
//       hash: Some(
//           "0123",
//       ),
//   }
//
// Records list their fields in declaration order, texts are quoted (quoted_text.h), counts
// decimal, dates as in JSON without quotes; a list is "[...]" ("[]" when empty), an optional
// "Some(...)" or "None". Nested lines are indented four blanks per level; the first line has no
// indentation of its own, so the text can follow a message on its line.
//
// A text stops growing at its limit (by default a little below the log's record cap, so a dump
// follows its message in one record): formatting stops there, a string is cut with a note of the
// bytes left out, and a list ends with a note of how many items were left out. So logging a
// command's argument of any size costs about the limit, not the argument's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/logging.h"
#include "json/record_shape.h"
#include "platform/clock.h"

namespace twinsift::commands {

class LogTextWriter {
 public:
  static constexpr std::size_t kDefaultLimit = base::kMaxLogRecordBytes - 1024;

  explicit LogTextWriter(bool multi_line, std::size_t limit = kDefaultLimit)
      : multi_line_(multi_line), limit_(limit) {}

  std::string take() { return std::move(text_); }

  void put(const std::string& text);
  void put(std::uint64_t count);
  void put(const platform::LocalDateTime& time);

  template <class T>
  void put(const std::optional<T>& value) {
    if (!value) {
      text_ += "None";
      return;
    }
    open("Some(", "");
    item(0);
    put(*value);
    close(")", "");
  }

  template <class T>
  void put(const std::vector<T>& list) {
    if (list.empty()) {
      text_ += "[]";
      return;
    }
    open("[", "");
    for (std::size_t i = 0; i < list.size(); ++i) {
      item(i);
      if (full()) {
        left_out(list.size() - i);
        break;
      }
      put(list[i]);
    }
    close("]", "");
  }

  template <json::ShapedRecord Record>
  void put(const Record& record) {
    text_ += json::RecordShape<Record>::name;
    open(" {", " ");
    json::for_each_field<Record>([&](auto index, const auto& field) {
      item(index);
      text_ += field.name;
      text_ += ": ";
      put(record.*field.member);
    });
    close("}", " ");
  }

 private:
  bool full() const { return text_.size() >= limit_; }
  void left_out(std::size_t items);
  // `padding` separates the brackets from the items on one line ("{ a: 1 }" but "[1]").
  void open(std::string_view bracket, std::string_view padding);
  void item(std::size_t index);
  void close(std::string_view bracket, std::string_view padding);

  bool multi_line_;
  std::size_t limit_;
  int depth_ = 0;
  std::string text_;
};

template <class T>
std::string log_text(const T& value) {
  LogTextWriter writer(true);
  writer.put(value);
  return writer.take();
}

template <class T>
std::string log_line(const T& value) {
  LogTextWriter writer(false);
  writer.put(value);
  return writer.take();
}

}  // namespace twinsift::commands
