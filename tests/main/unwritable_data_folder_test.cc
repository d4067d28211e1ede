/*
 * Checks that the text shown when the data folder cannot be written picks its language from the
 * tag. Tags starting with "de-" get German and every other tag gets English. The details always
 * open with a folder line, a reason line and a blank line. For the cases that give advice, the
 * advice follows at once and names the folder again.
 */
#include "main/unwritable_data_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace twinsift::main {
namespace {

// The user who starts the program from the menu sees only this box: it must name the folder and
// the system's reason, and say what to do, in the page's language.
TEST(UnwritableDataFolderText, NamesTheFolderTheCauseAndWhatToDoInTheUsersLanguage) {
  // The folder and cause are fixed strings. They are only checked to appear where expected in the
  // text.
  const std::string folder = "/home/anna/.local/share/com.tervolin.twinsift";
  const std::string cause = "Read-only file system (os error 30)";
  // A null what_to_do means only the headline and the opening lines are checked for that tag.
  const struct {
    const char* tag;
    const char* headline;
    const char* what_to_do;
  } cases[] = {
      {"en-US", "Tervolin Twinsift cannot start: it cannot write to its data folder.",
       "Free some space on that drive, check that it is not mounted read-only, and fix the "
       "permissions of /home/anna/.local/share/com.tervolin.twinsift so that your user may write "
       "there. Then start Tervolin Twinsift again."},
      {"fr-FR", "Tervolin Twinsift cannot start: it cannot write to its data folder.", nullptr},
      {"dee-XX", "Tervolin Twinsift cannot start: it cannot write to its data folder.", nullptr},
      {"de-DE",
       "Tervolin Twinsift kann nicht starten: Das Programm kann nicht in seinen Datenordner "
       "schreiben.",
       "Geben Sie auf diesem Laufwerk Speicherplatz frei, prüfen Sie, dass es nicht "
       "schreibgeschützt eingebunden ist, und korrigieren Sie die Berechtigungen von "
       "/home/anna/.local/share/com.tervolin.twinsift, sodass Ihr Benutzer dort schreiben darf. "
       "Starten Sie Tervolin Twinsift danach erneut."},
      {"de-AT",
       "Tervolin Twinsift kann nicht starten: Das Programm kann nicht in seinen Datenordner "
       "schreiben.",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const UnwritableDataFolderText text = unwritable_data_folder_text(c.tag, folder, cause);
    EXPECT_EQ(text.headline, c.headline);
    // German is chosen by the "de-" prefix alone, so "de-AT" gets German and "dee-XX" stays
    // English.
    const bool german = std::string(c.tag).starts_with("de-");
    const std::string first_lines = german ? "Ordner: " + folder + "\nGrund: " + cause + "\n\n"
                                           : "Folder: " + folder + "\nReason: " + cause + "\n\n";
    EXPECT_THAT(text.details, ::testing::StartsWith(first_lines));
    if (c.what_to_do != nullptr) {
      // The full details are the opening lines followed directly by the advice, with nothing in
      // between or after.
      EXPECT_EQ(text.details, first_lines + c.what_to_do);
    }
  }
}

}  // namespace
}  // namespace twinsift::main
