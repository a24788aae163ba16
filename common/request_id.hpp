#pragma once
// The request identifier every bridge keys its entries by: a lower-case
// version-4 UUID in canonical form, exactly 36 characters.

#include <string_view>

namespace zorvik {

// Byte-by-byte check: hyphens at 8, 13, 18, 23; "4" at 14; one of "89ab" at 19;
// every other byte 0-9 or a-f. Upper case is refused.
bool is_request_id(std::string_view text);

}  // namespace zorvik
