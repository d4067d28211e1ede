/*
 * Builds the headline and details shown when a start cannot write to the data folder. The details
 * name the folder and the system's cause, then advise what to do. German is chosen for a German
 * tag and English for any other.
 */
#include "main/unwritable_data_folder.h"

#include <fmt/format.h>

namespace twinsift::main {

UnwritableDataFolderText unwritable_data_folder_text(std::string_view locale_tag,
                                                     std::string_view folder,
                                                     std::string_view cause) {
  // Only "de" itself or a tag starting with "de-" (such as "de-AT") picks German. "de_DE" or "deu"
  // fall through to English.
  if (locale_tag == "de" || locale_tag.starts_with("de-")) {
    return {
        "Tervolin Twinsift kann nicht starten: Das Programm kann nicht in seinen Datenordner "
        "schreiben.",
        fmt::format("Ordner: {0}\nGrund: {1}\n\nGeben Sie auf diesem Laufwerk Speicherplatz frei, "
                    "prüfen Sie, dass es nicht schreibgeschützt eingebunden ist, und korrigieren "
                    "Sie die Berechtigungen von {0}, sodass Ihr Benutzer dort schreiben darf. "
                    "Starten Sie Tervolin Twinsift danach erneut.",
                    folder, cause)};
  }
  // The folder argument {0} is used twice, in the "Folder:" line and again in the advice, while
  // {1} carries the cause.
  return {"Tervolin Twinsift cannot start: it cannot write to its data folder.",
          fmt::format("Folder: {0}\nReason: {1}\n\nFree some space on that drive, check that it "
                      "is not mounted read-only, and fix the permissions of {0} so that your "
                      "user may write there. Then start Tervolin Twinsift again.",
                      folder, cause)};
}

}  // namespace twinsift::main
