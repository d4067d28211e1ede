#include "shell/page_address.h"

namespace twinsift::shell {

std::string page_address(std::string_view page) {
  std::string address(kPageOrigin);
  if (!page.starts_with('/')) address += '/';
  address += page;
  return address;
}

bool is_own_address(std::string_view address) {
  // The origin must be followed by the path's slash: "twinsift://localhost.example/" and
  // "twinsift://localhost:8080/" are other origins.
  return address.starts_with(kPageOrigin) && address.size() > kPageOrigin.size() &&
         address[kPageOrigin.size()] == '/';
}

}  // namespace twinsift::shell
