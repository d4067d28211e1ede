/*
 * Checks that page_address puts a page path on the program's own origin, and that is_own_address
 * accepts only addresses on that exact origin.
 */
#include "shell/page_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace twinsift::shell {
namespace {

TEST(PageAddress, PagesLieOnTheProgramsOwnOrigin) {
  EXPECT_EQ(page_address("index.html"), "twinsift://localhost/index.html");
  // A leading slash on the path is not doubled in the address.
  EXPECT_EQ(page_address("/history"), "twinsift://localhost/history");
  EXPECT_TRUE(is_own_address(page_address("index.html")));
}

TEST(PageAddress, OnlyTheOwnOriginIsOwn) {
  struct Case {
    std::string address;
    bool own;
  };
  // Every accepted case begins with the scheme, the host and then a slash. Each refused case
  // breaks that start: the slash is missing, the host runs on, a port or user info follows, the
  // scheme differs, or the text is empty.
  const std::vector<Case> cases = {
      {"twinsift://localhost/", true},
      {"twinsift://localhost/assets/index-0123abcd.js", true},
      {"twinsift://localhost/history?x=1#y", true},
      {"twinsift://localhost", false},
      {"twinsift://localhost.example.com/", false},
      {"twinsift://localhost:8080/", false},
      {"twinsift://localhost@example.com/", false},
      {"twinsift://other/", false},
      {"https://localhost/", false},
      {"http://twinsift://localhost/", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_address(c.address), c.own) << c.address;
}

}  // namespace
}  // namespace twinsift::shell
