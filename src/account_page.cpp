// open_zorvik_account_deletion: opens the service's account deletion page in
// the default browser. No registry and no state: calls may overlap and repeat.

#include "outside_pages/fixed_pages.hpp"
#include "src/command_bodies.hpp"
#include "src/feature_errors.hpp"
#include "src/native_http.hpp"

namespace zorvik::commands::bodies {

Outcome open_zorvik_account_deletion(Call& call) {
  if (!native_http::local(call.window)) return std::unexpected(std::string(errors::kAccountPage));
  if (!outside_pages::open_and_wait(outside_pages::account_deletion_url())) {
    return std::unexpected(std::string(errors::kAccountPage));
  }
  return true;
}

}  // namespace zorvik::commands::bodies
