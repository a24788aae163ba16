/*
 * Fills buffers from the kernel's getrandom and builds a 64-bit value from eight such bytes.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace zorvik::platform {

bool random_bytes(std::span<std::uint8_t> out) noexcept {
  std::size_t filled = 0;
  // A call may fill only part of the buffer, so each pass asks for the rest, and a call
  // interrupted by a signal (EINTR) is retried.
  while (filled < out.size()) {
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::uint64_t> random_u64() noexcept {
  std::uint8_t bytes[8];
  if (!random_bytes(bytes)) return std::nullopt;
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace zorvik::platform
