/*
 * Tests that locale_tag takes the first set value of lc_all, lc_messages and lang in that order
 * and makes a language tag of it, falling back to en-US.
 */
#include "commands/user_language.h"

#include <gtest/gtest.h>

namespace twinsift::commands {
namespace {

TEST(LocaleTag, FirstSetVariableDecides) {
  using Opt = std::optional<std::string>;
  struct Case {
    Opt lc_all, lc_messages, lang;
    std::string tag;
  };
  // Empty values are skipped, but C, C.UTF-8 or POSIX give en-US even when later ones are set; the
  // codeset and modifier are dropped.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "en-US"},
      {std::nullopt, std::nullopt, "de_DE.UTF-8", "de-DE"},
      {std::nullopt, "fr_CA", "de_DE.UTF-8", "fr-CA"},
      {"", "", "de_AT.ISO-8859-1@euro", "de-AT"},
      {"pt_BR.utf8", "fr_CA", "de_DE", "pt-BR"},
      {"C", "fr_CA", "de_DE", "en-US"},
      {"C.UTF-8", std::nullopt, std::nullopt, "en-US"},
      {"POSIX", std::nullopt, std::nullopt, "en-US"},
      {std::nullopt, std::nullopt, "de", "de"},
  };
  for (const Case& c : cases) EXPECT_EQ(locale_tag(c.lc_all, c.lc_messages, c.lang), c.tag);
}

}  // namespace
}  // namespace twinsift::commands
