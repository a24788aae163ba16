/*
 * Items live in a map keyed by service, account and access group, guarded by one mutex. Each of
 * the four store calls first passes through begin, which logs the op, runs the test's hook and may
 * return a queued answer for that op. Only when no answer is queued does the call read or change
 * the map. Queued answers are used oldest first for each op, so two answer_next calls for Copy
 * decide the next two copies.
 */
#pragma once
// An in-memory keychain for tests: items keyed by their three names, and a
// script of the store's answers. Thread-safe.
//
//   MemoryKeychain keychain;
//   keychain.answer_next(MemoryKeychain::Op::Copy, platform::KeychainStatus::Unavailable);  // a locked store
//   keychain.put(item, {0xff});                                                            // a stored value
//   keychain.on_call([&](MemoryKeychain::Op op) { ... });  // runs before every call (may put, may throw)

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/keychain.hpp"

namespace zorvik::testing {

class MemoryKeychain final : public platform::Keychain {
 public:
  enum class Op { Copy, Add, Update, Remove };
  using Bytes = std::vector<std::uint8_t>;

  void put(const platform::KeychainItem& item, Bytes bytes) {
    std::lock_guard lock(mutex_);
    items_[key(item)] = std::move(bytes);
  }
  std::optional<Bytes> stored(const platform::KeychainItem& item) const {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(key(item));
    if (found == items_.end()) return std::nullopt;
    return found->second;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  // The next call of `op` answers `status` and does nothing else.
  void answer_next(Op op, platform::KeychainStatus status) {
    std::lock_guard lock(mutex_);
    scripted_.emplace_back(op, status);
  }
  void on_call(std::function<void(Op)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  std::vector<Op> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  platform::KeychainStatus copy(const platform::KeychainItem& item, const Reader& read) override {
    if (auto scripted = begin(Op::Copy)) return *scripted;
    // The bytes come back as a copy from stored, which takes and releases the lock, so read runs
    // without the lock held.
    std::optional<Bytes> bytes = stored(item);
    if (!bytes) return platform::KeychainStatus::ItemNotFound;
    read(*bytes);
    return platform::KeychainStatus::Success;
  }
  platform::KeychainStatus add(const platform::KeychainItem& item, std::span<const std::uint8_t> bytes) override {
    if (auto scripted = begin(Op::Add)) return *scripted;
    std::lock_guard lock(mutex_);
    // Unlike put, emplace leaves an existing entry as it was and reports DuplicateItem.
    if (!items_.emplace(key(item), Bytes(bytes.begin(), bytes.end())).second) {
      return platform::KeychainStatus::DuplicateItem;
    }
    return platform::KeychainStatus::Success;
  }
  platform::KeychainStatus update(const platform::KeychainItem& item, std::span<const std::uint8_t> bytes) override {
    if (auto scripted = begin(Op::Update)) return *scripted;
    std::lock_guard lock(mutex_);
    const auto found = items_.find(key(item));
    if (found == items_.end()) return platform::KeychainStatus::ItemNotFound;
    found->second.assign(bytes.begin(), bytes.end());
    return platform::KeychainStatus::Success;
  }
  platform::KeychainStatus remove(const platform::KeychainItem& item) override {
    if (auto scripted = begin(Op::Remove)) return *scripted;
    std::lock_guard lock(mutex_);
    // For a map, erase returns 1 when the key was there and 0 when it was not.
    return items_.erase(key(item)) == 1 ? platform::KeychainStatus::Success : platform::KeychainStatus::ItemNotFound;
  }

 private:
  using Key = std::tuple<std::string, std::string, std::string>;
  // Copies the three names into owned strings, so the map key outlives the item it came from.
  static Key key(const platform::KeychainItem& item) {
    return {std::string(item.service), std::string(item.account), std::string(item.access_group)};
  }

  // Logs the call, runs the hook (outside the lock) and takes the call's
  // scripted answer, if any.
  std::optional<platform::KeychainStatus> begin(Op op) {
    std::function<void(Op)> hook;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(op);
      // The hook is copied under the lock and called after releasing it, because std::mutex is not
      // recursive and a hook that calls put would otherwise deadlock.
      hook = hook_;
    }
    if (hook) hook(op);
    std::lock_guard lock(mutex_);
    // Takes the first queued answer for this op only. Answers queued for other ops keep their
    // order.
    for (auto at = scripted_.begin(); at != scripted_.end(); ++at) {
      if (at->first == op) {
        const auto status = at->second;
        // The status was read before the erase, and the iterator is not used after it.
        scripted_.erase(at);
        return status;
      }
    }
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  std::map<Key, Bytes> items_;
  std::deque<std::pair<Op, platform::KeychainStatus>> scripted_;
  std::function<void(Op)> hook_;
  std::vector<Op> calls_;
};

}  // namespace zorvik::testing
