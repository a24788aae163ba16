#pragma once
// Standard Base64 ("+" and "/", "=" padding, no line breaks).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::base64 {

std::string encode(std::string_view bytes);

// Appends the encoding of `bytes` to `out`: what encode gives, without a
// second copy when the text goes on after it.
void encode_into(std::string& out, std::string_view bytes);
// The length of the Base64 text of `bytes` bytes.
std::size_t encoded_length(std::size_t bytes) noexcept;
// Writes the Base64 text of `bytes` at `out`, which holds
// encoded_length(bytes.size()) characters; answers the end of what it wrote.
char* encode_to(std::string_view bytes, char* out) noexcept;

// The bytes of a text in canonical standard Base64, the only form `encode`
// writes: a length that is a multiple of 4, only the 64 letters of the
// alphabet, "=" only as the last one or two characters, and zero bits in the
// unused low part of the last group. Anything else, a line break or a
// missing "=" included, answers nothing.
std::optional<std::string> decode_canonical(std::string_view text);

}  // namespace zorvik::base64
