/*
 * Looks a path up in the perfect-hash table: its hashes pick a bucket, that bucket's displacement
 * pair picks a slot, and the slot's stored path confirms the match.
 */
#include "src/assets/asset_table.hpp"

#include "src/assets/perfect_hash.hpp"

namespace zorvik::assets {

const AssetEntry* find(const AssetTable& table, std::string_view path) noexcept {
  if (table.entries.empty() || table.displacements.empty()) return nullptr;
  const phf::Hashes h = phf::hashes(path, table.hash_key);
  const Displacement d = table.displacements[h.g % table.displacements.size()];
  const AssetEntry& entry = table.entries[phf::slot_of(h, d, table.entries.size())];
  return entry.path == path ? &entry : nullptr;
}

}  // namespace zorvik::assets
