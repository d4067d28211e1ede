// Reading one setting out of the text of a git configuration file.
//
// Covers the syntax git documents for its files: "[section]", "[section "subsection"]" and the
// older "[section.subsection]" headers, "name = value" lines (a later one may follow a header
// on the same line), "#" and ";" comments, double-quoted parts of a value with the escapes \",
// \\, \n, \t and \b, whitespace dropped around a value unless quoted, and a trailing backslash
// that continues a value on the next line. Section and variable names compare without regard
// to case; subsection names with regard to it.
//
// Lines git would reject are skipped rather than failing the whole file: a stray line in a
// user's configuration should not cost the rest of it. "include" sections are not followed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace twinsift::scanner {

// The value of the last "name = value" of the variable in `section` (a section without a
// subsection), or nothing when it is not set with a value.
std::optional<std::string> git_config_last_value(std::string_view config_text,
                                                 std::string_view section, std::string_view name);

}  // namespace twinsift::scanner
