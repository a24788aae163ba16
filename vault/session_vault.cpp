/*
 * Implements the vault over one platform keychain: each operation checks the item names' form
 * before touching the store, builds a Keychain binding for the session record or the data key, and
 * turns store statuses into VaultError values. Stored bytes are copied into a SensitiveBytes
 * buffer, capped at the record limit, and examined there. Writes and clears hold a ChangeUnderWay
 * counter for their whole run so changing() sees them. Key lookups run under key_lock_, and an
 * exception escaping one marks that lock broken for every later key call.
 */
#include "vault/session_vault.hpp"

#include <algorithm>
#include <string_view>

#include "common/utf.hpp"
#include "platform/random.hpp"

namespace zorvik::vault {
namespace {

using platform::KeychainStatus;

// Shorthands for the two errors most failure paths produce; other errors are passed on from the
// result that carried them.
std::unexpected<VaultError> unavailable() { return std::unexpected(VaultError::KeychainUnavailable); }
std::unexpected<VaultError> malformed() { return std::unexpected(VaultError::Malformed); }

// Views over the same bytes, with no copy, valid only while the source buffer lives.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The key from a stored item: exactly 32 bytes, else Malformed.
VaultResult<LocalDataKey> key_from(const SensitiveBytes& stored) {
  // Checked before copying, so a shorter item cannot leave the key partly filled and a longer one
  // cannot write past its 32 bytes.
  if (stored.size() != kDataKeyLength) return malformed();
  LocalDataKey key{};
  std::copy(stored.bytes().begin(), stored.bytes().end(), key.begin());
  return key;
}

// Counts one change of the record for as long as it runs.
class ChangeUnderWay {
 public:
  // The count rises here and falls in the destructor, so an early return or an exception in the
  // guarded call still lowers it.
  explicit ChangeUnderWay(std::atomic<int>& changes) noexcept : changes_(changes) { changes_.fetch_add(1); }
  ~ChangeUnderWay() { changes_.fetch_sub(1); }
  ChangeUnderWay(const ChangeUnderWay&) = delete;
  ChangeUnderWay& operator=(const ChangeUnderWay&) = delete;

 private:
  std::atomic<int>& changes_;
};

}  // namespace

VaultResult<std::optional<SensitiveBytes>> Keychain::copy() const {
  std::optional<SensitiveBytes> copied;
  bool too_long = false;
  // Should the store call back more than once, only the first item is kept, and nothing is copied
  // after an oversized one.
  const KeychainStatus status = store_.copy(item_, [&](std::span<const std::uint8_t> stored) {
    if (copied || too_long) return;
    if (stored.size() > kRecordLimit) {
      too_long = true;  // refused before any allocation
      return;
    }
    copied.emplace(stored.size());
    std::copy(stored.begin(), stored.end(), copied->bytes().begin());
  });
  // ItemNotFound is an empty answer, not an error. Success with no bytes delivered, or with an
  // oversized item, is Malformed. Any other status is Unavailable.
  switch (status) {
    case KeychainStatus::ItemNotFound:
      return std::optional<SensitiveBytes>();
    case KeychainStatus::Success:
      if (too_long || !copied) return malformed();
      return copied;
    default:
      return unavailable();
  }
}

VaultResult<void> Keychain::remove() const {
  const KeychainStatus status = store_.remove(item_);
  if (status == KeychainStatus::Success || status == KeychainStatus::ItemNotFound) return {};
  return unavailable();
}

VaultResult<void> Keychain::upsert(std::span<const std::uint8_t> bytes) const {
  const KeychainStatus added = store_.add(item_, bytes);
  if (added == KeychainStatus::Success) return {};
  // Only DuplicateItem leads to the update; an add failing any other way is reported without
  // trying one.
  if (added != KeychainStatus::DuplicateItem) return unavailable();
  if (store_.update(item_, bytes) == KeychainStatus::Success) return {};
  return unavailable();
}

VaultResult<void> Keychain::add_if_absent(std::span<const std::uint8_t> bytes) const {
  const KeychainStatus added = store_.add(item_, bytes);
  // DuplicateItem counts as success because the caller reads the item back to learn which key was
  // kept.
  if (added == KeychainStatus::Success || added == KeychainStatus::DuplicateItem) return {};
  return unavailable();
}

VaultResult<std::optional<std::string>> SessionVault::read() {
  if (!access_group_well_formed(items_)) return unavailable();
  auto stored = session_item().copy();
  if (!stored) return std::unexpected(stored.error());
  if (!*stored) return std::optional<std::string>();
  // The keychain's copy is wiped when `stored` goes; the text answered is not.
  const std::string_view text = as_text((*stored)->bytes());
  // Validity is checked on the keychain's buffer, so a rejected record is never copied out.
  if (!utf::valid_utf8(text)) return malformed();
  return std::optional<std::string>(std::string(text));
}

VaultResult<void> SessionVault::write(std::string_view text) {
  // The counter covers the whole write, including the read of the existing record that precedes
  // it.
  const ChangeUnderWay change(changes_);
  return write_record(text);
}

VaultResult<void> SessionVault::write_record(std::string_view text) {
  // Checked before the access group and the store, so 16385 bytes fails TooLarge even when the
  // keychain is unusable; 16384 passes.
  if (text.size() > kRecordLimit) return std::unexpected(VaultError::TooLarge);
  if (!access_group_well_formed(items_)) return unavailable();
  const Keychain item = session_item();
  {
    auto stored = item.copy();
    if (!stored) return std::unexpected(stored.error());
    // A stored record that is not UTF-8 is never overwritten: only a clear removes it.
    if (*stored && !utf::valid_utf8(as_text((*stored)->bytes()))) return malformed();
  }  // the stored copy is wiped here, before the write
  return item.upsert(as_bytes(text));
}

VaultResult<void> SessionVault::clear() {
  const ChangeUnderWay change(changes_);
  if (!access_group_well_formed(items_)) return unavailable();
  return session_item().remove();
}

VaultResult<std::optional<LocalDataKey>> SessionVault::local_data_key(bool create) {
  // Held across read, generation, add and read-back, so two callers in this process cannot both
  // find no key and each add one.
  std::lock_guard lock(key_lock_);
  if (key_lock_broken_) return unavailable();
  try {
    return read_or_create_key(create);
  } catch (...) {
    // Set while the lock is still held, before rethrowing, so the next holder sees it.
    key_lock_broken_ = true;
    throw;
  }
}

VaultResult<std::optional<LocalDataKey>> SessionVault::read_or_create_key(bool create) {
  if (!access_group_well_formed(items_)) return unavailable();
  const Keychain item = data_key_item();
  auto stored = item.copy();
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return key_from(**stored);  // a key of another length is left as it is
  if (!create) return std::optional<LocalDataKey>();

  SensitiveBytes generated(kDataKeyLength);  // wiped whatever the outcome
  // A failed random source stops before anything is added.
  if (!platform::random_bytes(generated.bytes())) return unavailable();
  if (auto added = item.add_if_absent(generated.bytes()); !added) return std::unexpected(added.error());
  // Read back: when another writer stored a key first, that key is the answer.
  auto kept = item.copy();
  if (!kept) return std::unexpected(kept.error());
  // The add succeeded yet nothing reads back; since creation was asked, this is Unavailable rather
  // than an empty answer.
  if (!*kept) return unavailable();
  return key_from(**kept);
}

SessionVault& session_vault() {
  // Built on the first call, initialised once even under concurrent first calls, and kept until
  // exit.
  static SessionVault vault(platform::system_keychain());
  return vault;
}

}  // namespace zorvik::vault
