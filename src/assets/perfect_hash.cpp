#include "src/assets/perfect_hash.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_set>

namespace zorvik::assets::phf {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
};

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Reproducible stream of candidate keys.
std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Tries one key with `buckets` buckets; fills `out` on success.
bool try_key(std::span<const std::string_view> keys, std::uint64_t key, std::size_t buckets,
             Layout& out) {
  const std::size_t n = keys.size();
  std::vector<Hashes> hs(n);
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) {
    hs[i] = hashes(keys[i], key);
    members[hs[i].g % buckets].push_back(i);
  }
  // Largest buckets first, while most slots are still free.
  std::vector<std::size_t> order(buckets);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return members[a].size() > members[b].size();
  });

  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  std::vector<std::size_t> slot_to_key(n, kFree);
  std::vector<Displacement> displacements(buckets);
  // Slots claimed by the bucket being placed carry its generation number, so
  // a try is undone without clearing anything.
  std::vector<std::uint64_t> claimed(n, 0);
  std::uint64_t generation = 0;
  std::vector<std::size_t> slots;

  for (const std::size_t b : order) {
    const auto& in_bucket = members[b];
    if (in_bucket.empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++generation;
        slots.clear();
        bool fits = true;
        for (const std::size_t i : in_bucket) {
          const std::size_t s = slot_of(hs[i], {d1, d2}, n);
          if (slot_to_key[s] != kFree || claimed[s] == generation) {
            fits = false;
            break;
          }
          claimed[s] = generation;
          slots.push_back(s);
        }
        if (!fits) continue;
        for (std::size_t k = 0; k < in_bucket.size(); ++k) slot_to_key[slots[k]] = in_bucket[k];
        displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  out.key = key;
  out.displacements = std::move(displacements);
  out.slot_to_key = std::move(slot_to_key);
  return true;
}

}  // namespace

std::uint64_t siphash24(std::string_view data, std::uint64_t key) noexcept {
  const std::uint64_t k0 = key;
  const std::uint64_t k1 = rotl(key, 32) ^ 0x5A4F5256494B2D31ull;
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t len = data.size();
  const std::size_t whole = len - len % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = load_le64(p + i);
    s.v3 ^= m;
    s.round();
    s.round();
    s.v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(len & 0xFF) << 56;
  for (std::size_t i = 0; i < len % 8; ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
  s.v3 ^= last;
  s.round();
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

Hashes hashes(std::string_view path, std::uint64_t key) noexcept {
  const std::uint64_t h = siphash24(path, key);
  return {static_cast<std::uint32_t>(h >> 42), static_cast<std::uint32_t>((h >> 21) & 0x1FFFFF),
          static_cast<std::uint32_t>(h & 0x1FFFFF)};
}

std::size_t slot_of(const Hashes& h, Displacement d, std::size_t slots) noexcept {
  const std::uint64_t sum = std::uint64_t{h.f2} + std::uint64_t{h.f1} * d.d1 + d.d2;
  return static_cast<std::size_t>(sum % slots);
}

std::optional<Layout> build(std::span<const std::string_view> keys) {
  if (keys.size() >= kMaxKeys) return std::nullopt;
  if (std::unordered_set<std::string_view>(keys.begin(), keys.end()).size() != keys.size()) {
    return std::nullopt;
  }
  Layout layout;
  if (keys.empty()) return layout;
  std::uint64_t seed_state = 0x5A4F52564B415353ull;
  // About five paths per bucket first (few displacement pairs to store); when
  // 64 keys in a row leave some bucket without a fitting pair, smaller buckets
  // make every fit easier. A bucket with a single path always fits (d1 = 0 and
  // d2 reach every free slot), so only a pathological set of paths gets here
  // to nothing.
  for (std::size_t per_bucket = 5; per_bucket >= 1; --per_bucket) {
    const std::size_t buckets = (keys.size() + per_bucket - 1) / per_bucket;
    for (int attempt = 0; attempt < 64; ++attempt) {
      if (try_key(keys, splitmix64(seed_state), buckets, layout)) return layout;
    }
  }
  return std::nullopt;
}

}  // namespace zorvik::assets::phf
