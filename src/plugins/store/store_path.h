// Where a store file named by the page lives. The page names a store by a plain file name, such
// as ".atoms-storage.dat", and every store lives directly in the store folder: a name that is
// empty, absolute, holds a "/" (so no sub-folder and no ".." can lead elsewhere), is "." or "..",
// or holds a NUL character is refused. A refusal says why, naming the path as the page gave it.
// What the folder holds under an allowed name is the store file's business (store_file.h): a
// symbolic link there is never followed, but moved aside like any other file that cannot be read.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace twinsift::plugins::store {

// The full path of the store `name` in `folder`, from the texts alone.
Result<std::string> store_file_path(std::string_view folder, std::string_view name);

}  // namespace twinsift::plugins::store
