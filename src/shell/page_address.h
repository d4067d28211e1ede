// The addresses of the program's own page. The page is served from a scheme of the program's
// own; every other address is foreign: the window never shows it and its scripts never reach
// the back end.
#pragma once

#include <string>
#include <string_view>

namespace twinsift::shell {

inline constexpr std::string_view kPageScheme = "twinsift";
inline constexpr std::string_view kPageOrigin = "twinsift://localhost";

// The address of a page file, such as "index.html" or "/history".
std::string page_address(std::string_view page);

// Whether the address lies within the page's origin. Exact and case-sensitive: the web view
// hands addresses over in their normal form, and anything else is refused.
bool is_own_address(std::string_view address);

}  // namespace twinsift::shell
