/*
 * Checks which locale tags get the German "already running" text, comparing each tag's answer with
 * the expected sentence.
 */
#include "main/already_running.h"

#include <gtest/gtest.h>

#include <string>

namespace twinsift::main {
namespace {

// Only the language subtag "de" selects German. "dee-XX" shows that a longer subtag beginning with
// "de" does not match, and an empty tag falls back to English.
TEST(AlreadyRunningText, GermanForEveryGermanLocaleEnglishForAllOthers) {
  const std::string german = "Tervolin Twinsift läuft bereits.";
  const std::string english = "Tervolin Twinsift is already running.";
  const struct {
    const char* tag;
    const std::string& expected;
  } cases[] = {
      {"de-DE", german},  {"de-AT", german},  {"de-CH", german},   {"de", german},
      {"en-US", english}, {"fr-FR", english}, {"dee-XX", english}, {"", english},
  };
  for (const auto& c : cases) EXPECT_EQ(already_running_text(c.tag), c.expected) << c.tag;
}

}  // namespace
}  // namespace twinsift::main
