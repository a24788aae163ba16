#include "vault/sensitive_bytes.hpp"

#include <string.h>  // explicit_bzero

#include <utility>

namespace zorvik::vault {

SensitiveBytes::SensitiveBytes(std::size_t length)
    : data_(length == 0 ? nullptr : std::make_unique<std::uint8_t[]>(length)), length_(length) {}

SensitiveBytes::SensitiveBytes(SensitiveBytes&& other) noexcept
    : data_(std::move(other.data_)), length_(std::exchange(other.length_, 0)) {}

SensitiveBytes& SensitiveBytes::operator=(SensitiveBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    data_ = std::move(other.data_);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

SensitiveBytes::~SensitiveBytes() { wipe(); }

// explicit_bzero is glibc's zeroing that the optimiser must keep, even though
// the memory is freed right after.
void SensitiveBytes::wipe() noexcept {
  if (data_) explicit_bzero(data_.get(), length_);
}

}  // namespace zorvik::vault
