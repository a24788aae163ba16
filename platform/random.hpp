#pragma once
// The system's random source (getrandom), for nonces and keys.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zorvik::platform {

// Fills `out` entirely; false when the kernel cannot supply the bytes.
bool random_bytes(std::span<std::uint8_t> out) noexcept;

// Eight random bytes read as an unsigned 64-bit integer.
std::optional<std::uint64_t> random_u64() noexcept;

}  // namespace zorvik::platform
