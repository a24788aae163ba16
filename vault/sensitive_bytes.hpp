#pragma once
// A byte buffer for secrets read from or written to the keychain: its bytes
// are overwritten with zeros, in writes the compiler may not drop, before its
// memory is freed. Move-only, so no copy is left behind unwiped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace zorvik::vault {

class SensitiveBytes {
 public:
  // `length` zero bytes.
  explicit SensitiveBytes(std::size_t length);
  SensitiveBytes(SensitiveBytes&& other) noexcept;
  SensitiveBytes& operator=(SensitiveBytes&& other) noexcept;
  SensitiveBytes(const SensitiveBytes&) = delete;
  SensitiveBytes& operator=(const SensitiveBytes&) = delete;
  ~SensitiveBytes();

  std::span<std::uint8_t> bytes() noexcept { return {data_.get(), length_}; }
  std::span<const std::uint8_t> bytes() const noexcept { return {data_.get(), length_}; }
  std::size_t size() const noexcept { return length_; }

 private:
  void wipe() noexcept;

  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t length_;
};

}  // namespace zorvik::vault
