// Decompresses one entry of an asset table whole. The entry's stated size is the only size
// accepted: a stream that is corrupt, ends early or runs past that size is an error, so a damaged
// table answers with an error instead of a wrong file.
#pragma once

#include <string>

#include "platform/result.h"
#include "shell/assets/asset_table.h"

namespace twinsift::shell {

Result<std::string> decompress_asset(const AssetEntry& entry);

}  // namespace twinsift::shell
