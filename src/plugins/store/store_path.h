// Where a store file named by the page lives. The page names a store by a plain file name ending
// in ".dat", such as ".atoms-storage.dat", and every store lives directly in the store folder,
// which is the program's data folder: a name that is empty, absolute, holds a "/" (so no
// sub-folder and no ".." can lead elsewhere), is "." or "..", holds a NUL character, does not end
// in ".dat" (or is only that), or is one of the program's own entries there ("journal", "logs",
// "instance.lock") is refused, so that no call of the page can reach what the program keeps.
// A refusal says why, naming the path as the page gave it. What the folder holds under an
// allowed name is the store file's business (store_file.h): a symbolic link there is never
// followed, and a folder or anything else that is not a regular file is left where it is.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace twinsift::plugins::store {

// The full path of the store `name` in `folder`, from the texts alone.
Result<std::string> store_file_path(std::string_view folder, std::string_view name);

}  // namespace twinsift::plugins::store
