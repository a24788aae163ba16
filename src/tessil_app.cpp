// open_tessil_app: opens the store page of the sibling application in the
// default browser. No registry and no state: calls may overlap and repeat.

#include "outside_pages/fixed_pages.hpp"
#include "src/command_bodies.hpp"
#include "src/feature_errors.hpp"
#include "src/native_http.hpp"

namespace zorvik::commands::bodies {

Outcome open_tessil_app(Call& call) {
  if (!native_http::local(call.window)) return std::unexpected(std::string(errors::kTessilApp));
  if (!outside_pages::open_and_wait(outside_pages::tessil_store_url())) {
    return std::unexpected(std::string(errors::kTessilApp));
  }
  return true;
}

}  // namespace zorvik::commands::bodies
