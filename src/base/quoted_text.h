// Text in double quotes with backslash escapes, the way messages and log lines show a text value
// (a path, a file name, a message from the page): \" for the quote, and the escapes of
// base/visible_text.h for the rest (\\ \n \r \t, \x1b and \x00, \u202e, \xff for a byte that is not
// UTF-8), so a quoted text is always one line and never reads as another.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace twinsift::base {

std::string quoted_text(std::string_view text);

// Appends the quoted text, but at most about `max_added` bytes of it: a text that does not fit
// is cut (never inside a character or an escape) and ends with a note of how many of its bytes
// were left out, within the quotes: "abc... [1234 bytes left out]".
void append_quoted_text(std::string& out, std::string_view text, std::size_t max_added);

}  // namespace twinsift::base
