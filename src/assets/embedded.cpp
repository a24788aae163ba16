// The serving entry points over the table compiled into the program. Kept
// apart from asset_server.cpp so that tests can link the serving code with a table
// of their own.
#include "src/assets/asset_server.hpp"

namespace zorvik::assets {

std::optional<ServedAsset> serve(std::string_view request_path) {
  return serve(embedded_asset_table(), request_path, system_nonce);
}

std::span<const PageScript> page_scripts() noexcept { return embedded_asset_table().page_scripts; }

}  // namespace zorvik::assets
