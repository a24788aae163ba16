#include "src/assets/decompress.hpp"

#include <brotli/decode.h>

#include <cstdint>

namespace zorvik::assets {

std::optional<std::string> decompress(const AssetEntry& entry) {
  std::string out;
  bool ok = false;
  // The size is known, so one allocation and one call do; the output is
  // written straight into the string without zero-filling it first.
  // GCC 12's library hands the callback the buffer's capacity rather than the
  // requested size, so the size is taken from the entry, never from there.
  out.resize_and_overwrite(entry.size, [&](char* buffer, std::size_t) {
    std::size_t decoded = entry.size;
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()),
        &decoded, reinterpret_cast<std::uint8_t*>(buffer));
    ok = result == BROTLI_DECODER_RESULT_SUCCESS && decoded == entry.size;
    return ok ? decoded : 0;
  });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace zorvik::assets
