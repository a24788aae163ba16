#pragma once
// Standard Base64 ("+" and "/", "=" padding, no line breaks).

#include <string>
#include <string_view>

namespace zorvik::base64 {

std::string encode(std::string_view bytes);

}  // namespace zorvik::base64
