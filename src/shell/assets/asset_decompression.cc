#include "shell/assets/asset_decompression.h"

#include <brotli/decode.h>

#include <cstdint>

namespace twinsift::shell {

Result<std::string> decompress_asset(const AssetEntry& entry) {
  std::string body(entry.size, '\0');
  std::size_t decoded_size = body.size();
  // The decoder fails rather than write past the buffer, so a stream longer than stated is caught.
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &decoded_size,
                              reinterpret_cast<std::uint8_t*>(body.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    return plain_error("the page asset " + std::string(entry.path) + " does not decompress");
  }
  if (decoded_size != entry.size) {
    return plain_error("the page asset " + std::string(entry.path) + " decompresses to " +
                       std::to_string(decoded_size) + " bytes instead of " +
                       std::to_string(entry.size));
  }
  return body;
}

}  // namespace twinsift::shell
