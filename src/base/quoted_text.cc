/*
 * Quotes the text piece by piece: each run up to the next quote goes through append_visible within
 * what is left of the budget, then the quote is written as an escape.
 */
#include "base/quoted_text.h"

#include <fmt/format.h>

#include <limits>

#include "base/visible_text.h"

namespace twinsift::base {

void append_quoted_text(std::string& out, std::string_view text, std::size_t max_added) {
  const std::size_t start = out.size();
  const auto used = [&] { return out.size() - start; };
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t quote = std::min(text.find('"', at), text.size());
    // A quote is ASCII, so a piece between quotes never splits a character.
    const std::size_t budget = max_added > used() ? max_added - used() : 0;
    at += base::append_visible(out, text.substr(at, quote - at), base::VisibleMode::kExternal,
                               budget);
    // append_visible stopped short of the quote, so the budget ran out inside this piece.
    if (at < quote) break;
    if (quote == text.size()) break;
    // The escape takes two bytes; when they do not fit, the quote and everything after it count as
    // left out.
    if (used() + 2 > max_added) break;
    out += "\\\"";
    ++at;
  }
  if (at < text.size()) out += fmt::format("... [{} bytes left out]", text.size() - at);
  out += '"';
}

std::string quoted_text(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  append_quoted_text(quoted, text, std::numeric_limits<std::size_t>::max());
  return quoted;
}

}  // namespace twinsift::base
