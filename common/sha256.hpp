#pragma once
// SHA-256 digests as the service writes them: 64 lower-case hexadecimal digits.

#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// The digest of `bytes`, each byte as two lower-case hexadecimal digits;
// nothing when the digest could not be computed.
std::optional<std::string> sha256_hex(std::string_view bytes);

}  // namespace zorvik
