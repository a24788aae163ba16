#pragma once
// The two fixed outside pages, built into the program (neither comes from the
// page or the service), and the one way every outside page is opened from a
// command: the system URL opener, started and waited for on the blocking pool.

#include <string>
#include <string_view>

namespace zorvik::outside_pages {

// The service's account deletion page: the service origin and "/compte/supprimer".
std::string account_deletion_url();

// The store page of the sibling application Les Tessil.
std::string tessil_store_url();

// Starts the opener for `url` and waits for it on the blocking pool; true
// when it exited with status 0. Call from a command's task, never the main
// thread.
bool open_and_wait(const std::string& url) noexcept;

}  // namespace zorvik::outside_pages
