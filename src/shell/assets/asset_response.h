// The answer to one request of the web view for a file of the page: an HTTP status, the content
// type (empty: none stated) and the body.
#pragma once

#include <string>

namespace twinsift::shell {

struct AssetResponse {
  int status = 0;
  std::string content_type;
  std::string body;
};

}  // namespace twinsift::shell
