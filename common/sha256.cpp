/*
 * Hashes bytes with OpenSSL's SHA-256 and answers the 32-byte digest as 64 lower-case hex digits,
 * or nothing if hashing fails.
 */
#include "common/sha256.hpp"

#include <openssl/evp.h>

namespace zorvik {

std::optional<std::string> sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32) {
    return std::nullopt;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(64, '0');
  // Each byte becomes two digits, high nibble first: 0x3c gives "3c".
  for (unsigned int i = 0; i < length; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  return out;
}

}  // namespace zorvik
