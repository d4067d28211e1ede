#include "commands/log_text.h"

#include <fmt/format.h>

#include "base/quoted_text.h"
#include "json/date_time_text.h"

namespace twinsift::commands {

void LogTextWriter::put(const std::string& text) {
  base::append_quoted_text(text_, text, limit_ > text_.size() ? limit_ - text_.size() : 0);
}

void LogTextWriter::left_out(std::size_t items) {
  text_ += fmt::format("... {} more left out", items);
}

void LogTextWriter::put(std::uint64_t count) { text_ += fmt::format("{}", count); }

void LogTextWriter::put(const platform::LocalDateTime& time) {
  text_ += json::format_date_time(time);
}

void LogTextWriter::open(std::string_view bracket, std::string_view padding) {
  text_ += bracket;
  if (!multi_line_) text_ += padding;
  ++depth_;
}

// In the multi-line layout every item ends with a comma, the last one too, so an item starts by
// closing the line of the one before; on one line commas only separate.
void LogTextWriter::item(std::size_t index) {
  if (multi_line_) {
    if (index > 0) text_ += ',';
    text_ += '\n';
    text_.append(static_cast<std::size_t>(depth_) * 4, ' ');
  } else if (index > 0) {
    text_ += ", ";
  }
}

void LogTextWriter::close(std::string_view bracket, std::string_view padding) {
  --depth_;
  if (multi_line_) {
    text_ += ",\n";
    text_.append(static_cast<std::size_t>(depth_) * 4, ' ');
  } else {
    text_ += padding;
  }
  text_ += bracket;
}

}  // namespace twinsift::commands
