/*
 * Builds the two fixed page URLs from build constants, and opens a URL by running the system
 * opener on the blocking pool until it exits.
 */
#include "outside_pages/fixed_pages.hpp"

#include <zorvik/build_constants.hpp>

#include "platform/url_opener.hpp"
#include "platform/worker_pool.hpp"

namespace zorvik::outside_pages {

std::string account_deletion_url() { return std::string(build::kServiceOrigin) + "/compte/supprimer"; }

std::string tessil_store_url() { return std::string(build::kTessilStorePage); }

bool open_and_wait(const std::string& url) noexcept {
  return platform::await_blocking([url] {
    const auto child = platform::open_url(url);
    return child && child->wait() == 0;
  });
}

}  // namespace zorvik::outside_pages
