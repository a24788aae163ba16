#pragma once
// Identifiers each kept until a monotonic time, found by identifier and
// swept by time: a sweep costs what it removes, not the size of the table,
// so a table of 65536 burnt request ids is swept at every call for free.
//
//   ExpiringIds used;
//   used.set(id, mono + 30000);
//   used.sweep(mono, [&](std::string_view id) { return id == active; });  // kept while active
//   if (used.contains(id)) refuse();

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::dossier_files {

class ExpiringIds {
 public:
  bool contains(std::string_view id) const { return until_.contains(id); }
  std::size_t size() const noexcept { return until_.size(); }

  // The time `id` is kept until, when it is held.
  std::optional<std::uint64_t> until(std::string_view id) const {
    const auto found = until_.find(id);
    if (found == until_.end()) return std::nullopt;
    return found->second;
  }

  // Keeps `id` until `time`, replacing an earlier time.
  void set(std::string_view id, std::uint64_t time) {
    if (const auto found = until_.find(id); found != until_.end()) {
      unindex(found->first, found->second);
      found->second = time;
      by_time_.emplace(time, found->first);
      return;
    }
    const auto [placed, inserted] = until_.emplace(std::string(id), time);
    by_time_.emplace(time, placed->first);
  }

  // Drops every id whose time is not after `now`, but those `keep` holds on to.
  template <typename Keep>
  void sweep(std::uint64_t now, Keep keep) {
    for (auto at = by_time_.begin(); at != by_time_.end() && !(now < at->first);) {
      if (keep(std::string_view(at->second))) {
        ++at;
        continue;
      }
      until_.erase(until_.find(at->second));
      at = by_time_.erase(at);
    }
  }
  void sweep(std::uint64_t now) {
    sweep(now, [](std::string_view) { return false; });
  }

 private:
  void unindex(const std::string& id, std::uint64_t time) {
    const auto [first, last] = by_time_.equal_range(time);
    for (auto at = first; at != last; ++at) {
      if (at->second == id) {
        by_time_.erase(at);
        return;
      }
    }
  }

  std::map<std::string, std::uint64_t, std::less<>> until_;
  std::multimap<std::uint64_t, std::string> by_time_;
};

}  // namespace zorvik::dossier_files
