#include "platform/secret_service_keychain.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/file_lock.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/secret_service_no_prompt.hpp"

namespace zorvik::platform {
namespace {

const SecretSchema& item_schema() {
  static const SecretSchema schema = {
      SecretServiceKeychain::kSchemaName,
      SECRET_SCHEMA_NONE,
      {
          {SecretServiceKeychain::kServiceAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {SecretServiceKeychain::kAccountAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {SecretServiceKeychain::kAccessGroupAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return schema;
}

// The attribute table of one item; it points into the texts it keeps.
class ItemAttributes {
 public:
  explicit ItemAttributes(const KeychainItem& item)
      : service_(item.service), account_(item.account), access_group_(item.access_group),
        table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    insert(SecretServiceKeychain::kServiceAttribute, service_);
    insert(SecretServiceKeychain::kAccountAttribute, account_);
    insert(SecretServiceKeychain::kAccessGroupAttribute, access_group_);
  }
  ItemAttributes(const ItemAttributes&) = delete;
  ItemAttributes& operator=(const ItemAttributes&) = delete;

  GHashTable* table() const noexcept { return table_.get(); }
  // The item's label as the user's keychain manager lists it.
  const char* label() const noexcept { return service_.c_str(); }

 private:
  struct Unref {
    void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
  };
  void insert(const char* name, const std::string& value) {
    g_hash_table_insert(table_.get(), const_cast<char*>(name), const_cast<char*>(value.c_str()));
  }

  const std::string service_;
  const std::string account_;
  const std::string access_group_;
  std::unique_ptr<GHashTable, Unref> table_;
};

struct ValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The stored form of the bytes. libsecret keeps its copy in memory that is
// never swapped out and is wiped when freed.
ValuePtr secret_value(std::span<const std::uint8_t> bytes) {
  static const char kEmpty[] = "";
  const char* data = bytes.empty() ? kEmpty : reinterpret_cast<const char*>(bytes.data());
  return ValuePtr(secret_value_new(data, static_cast<gssize>(bytes.size()), "application/octet-stream"));
}

// Cancels one operation's calls once its bound has passed, unless the
// operation ended first.
class Watchdog {
 public:
  Watchdog(GCancellable* cancellable, std::chrono::milliseconds bound)
      : thread_([cancellable = GObjectPtr<GCancellable>::retain(cancellable), bound](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          wake.wait_for(lock, stop, bound, [] { return false; });
          if (!stop.stop_requested()) g_cancellable_cancel(cancellable.get());
        }) {}

 private:
  std::jthread thread_;  // stopped and joined when the operation ends
};

// One keychain operation: a main context of its own (so that no proxy made
// here ever dispatches on the program's main loop), its own connection to
// the service, and one bound for all of its calls.
class Operation {
 public:
  explicit Operation(std::chrono::milliseconds bound)
      : context_(g_main_context_new()), cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
        watchdog_(cancellable_.get(), bound) {
    g_main_context_push_thread_default(context_);
  }
  ~Operation() {
    collection_ = {};
    service_ = {};
    // The proxies' signal subscriptions end by an idle callback on this
    // context, which frees their data: run what is pending before it goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  // The service and its default collection, which must exist and be unlocked.
  bool open() {
    GError* error = nullptr;
    service_ = GObjectPtr<SecretService>::adopt(secret_service_open_sync(
        no_prompt_secret_service_type(), nullptr, SECRET_SERVICE_NONE, cancellable(), &error));
    if (!service_) return fail(error);
    collection_ = GObjectPtr<SecretCollection>::adopt(secret_collection_for_alias_sync(
        service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable(), &error));
    if (!collection_) return fail(error);
    return !secret_collection_get_locked(collection_.get());
  }

  // Every item of the schema with these attributes, in any collection,
  // locked ones included; nothing when the search fails.
  std::optional<std::vector<GObjectPtr<SecretItem>>> search(const ItemAttributes& attributes, bool load_secrets) {
    GError* error = nullptr;
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GList* found =
        secret_service_search_sync(service_.get(), &item_schema(), attributes.table(), flags, cancellable(), &error);
    if (error != nullptr) {
      g_list_free_full(found, g_object_unref);
      fail(error);
      return std::nullopt;
    }
    std::vector<GObjectPtr<SecretItem>> items;
    for (GList* at = found; at != nullptr; at = at->next) {
      items.push_back(GObjectPtr<SecretItem>::adopt(static_cast<SecretItem*>(at->data)));
    }
    g_list_free(found);
    return items;
  }

  SecretCollection* collection() const noexcept { return collection_.get(); }
  GCancellable* cancellable() const noexcept { return cancellable_.get(); }

  static bool fail(GError* error) {
    g_clear_error(&error);
    return false;
  }

 private:
  GMainContext* context_;
  GObjectPtr<GCancellable> cancellable_;
  Watchdog watchdog_;
  GObjectPtr<SecretService> service_;
  GObjectPtr<SecretCollection> collection_;
};

bool any_locked(const std::vector<GObjectPtr<SecretItem>>& items) {
  return std::any_of(items.begin(), items.end(), [](const auto& item) { return secret_item_get_locked(item.get()); });
}

// The item every operation takes when several match: the oldest, then the
// first by object path, so that every process picks the same one.
SecretItem* pick(const std::vector<GObjectPtr<SecretItem>>& items) {
  const auto key = [](const GObjectPtr<SecretItem>& item) {
    return std::make_tuple(secret_item_get_created(item.get()),
                           std::string_view(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get()))));
  };
  const auto oldest =
      std::min_element(items.begin(), items.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  return oldest == items.end() ? nullptr : oldest->get();
}

std::string add_lock_path() {
  // GLib falls back to the cache folder when the session has no runtime folder.
  const char* folder = g_get_user_runtime_dir();
  g_mkdir_with_parents(folder, 0700);
  return std::string(folder) + "/fr.ulvozorvik.zudor.keychain-add.lock";
}

}  // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds bound)
    : bound_(bound), add_lock_path_(add_lock_path()) {}

KeychainStatus SecretServiceKeychain::copy(const KeychainItem& item, const Reader& read) {
  const ItemAttributes attributes(item);
  Operation operation(bound_);
  if (!operation.open()) return KeychainStatus::Unavailable;
  const auto items = operation.search(attributes, true);
  if (!items || any_locked(*items)) return KeychainStatus::Unavailable;
  SecretItem* chosen = pick(*items);
  if (chosen == nullptr) return KeychainStatus::ItemNotFound;
  const ValuePtr value(secret_item_get_secret(chosen));
  if (!value) return KeychainStatus::Unavailable;
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  if (data == nullptr && length != 0) return KeychainStatus::Unavailable;
  read(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length));
  return KeychainStatus::Success;
}

KeychainStatus SecretServiceKeychain::add(const KeychainItem& item, std::span<const std::uint8_t> bytes) {
  const ItemAttributes attributes(item);
  const auto held = FileLock::acquire(add_lock_path_, bound_);
  if (!held) return KeychainStatus::Unavailable;
  Operation operation(bound_);
  if (!operation.open()) return KeychainStatus::Unavailable;
  const auto items = operation.search(attributes, false);
  if (!items || any_locked(*items)) return KeychainStatus::Unavailable;
  if (!items->empty()) return KeychainStatus::DuplicateItem;
  const ValuePtr value = secret_value(bytes);
  GError* error = nullptr;
  const auto created = GObjectPtr<SecretItem>::adopt(
      secret_item_create_sync(operation.collection(), &item_schema(), attributes.table(), attributes.label(),
                              value.get(), SECRET_ITEM_CREATE_NONE, operation.cancellable(), &error));
  if (!created) {
    Operation::fail(error);
    return KeychainStatus::Unavailable;
  }
  return KeychainStatus::Success;
}

KeychainStatus SecretServiceKeychain::update(const KeychainItem& item, std::span<const std::uint8_t> bytes) {
  const ItemAttributes attributes(item);
  Operation operation(bound_);
  if (!operation.open()) return KeychainStatus::Unavailable;
  const auto items = operation.search(attributes, false);
  if (!items || any_locked(*items)) return KeychainStatus::Unavailable;
  SecretItem* chosen = pick(*items);
  if (chosen == nullptr) return KeychainStatus::ItemNotFound;
  const ValuePtr value = secret_value(bytes);
  GError* error = nullptr;
  if (!secret_item_set_secret_sync(chosen, value.get(), operation.cancellable(), &error)) {
    Operation::fail(error);
    return KeychainStatus::Unavailable;
  }
  return KeychainStatus::Success;
}

KeychainStatus SecretServiceKeychain::remove(const KeychainItem& item) {
  const ItemAttributes attributes(item);
  Operation operation(bound_);
  if (!operation.open()) return KeychainStatus::Unavailable;
  const auto items = operation.search(attributes, false);
  if (!items || any_locked(*items)) return KeychainStatus::Unavailable;
  if (items->empty()) return KeychainStatus::ItemNotFound;
  // Every match goes, so that no older copy comes back after a removal.
  for (const auto& found : *items) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(found.get(), operation.cancellable(), &error)) {
      Operation::fail(error);
      return KeychainStatus::Unavailable;
    }
  }
  return KeychainStatus::Success;
}

Keychain& system_keychain() {
  static SecretServiceKeychain keychain;
  return keychain;
}

}  // namespace zorvik::platform
