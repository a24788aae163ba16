// The keychain over a real Secret Service (gnome-keyring) in a private
// session: run by tools/with-keyring.sh, whose mode (ZORVIK_TEST_KEYRING)
// picks which tests apply; the others skip.

#include <gtest/gtest.h>

#include <libsecret/secret.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/gobject_ptr.hpp"
#include "platform/secret_service_keychain.hpp"
#include "platform/secret_service_no_prompt.hpp"
#include "vault/session_vault.hpp"

namespace zorvik::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kGroup = "K4TP8VWN27.fr.ulvozorvik.zudor.app-session-v1";
constexpr std::string_view kAccount = "app-session-v1";
// Each test uses items of its own.
KeychainItem item(std::string_view service) { return {service, kAccount, kGroup}; }

std::string keyring_mode() {
  const char* mode = std::getenv("ZORVIK_TEST_KEYRING");
  return mode != nullptr ? mode : "";
}

#define REQUIRE_KEYRING(mode) \
  if (keyring_mode() != (mode)) GTEST_SKIP() << "needs tools/with-keyring.sh in mode " << (mode)

struct Copied {
  KeychainStatus status;
  Bytes bytes;
};
Copied copy_of(Keychain& keychain, const KeychainItem& which) {
  Copied out{};
  out.status = keychain.copy(which, [&](std::span<const std::uint8_t> stored) { out.bytes.assign(stored.begin(), stored.end()); });
  return out;
}

GObjectPtr<GDBusConnection> session_bus() {
  return GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
}

// A method of the Secret Service called directly over D-Bus.
GVariant* call_service(const char* path, const char* interface, const char* method, GVariant* args) {
  const auto bus = session_bus();
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.secrets", path, interface, method, args,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error != nullptr) {
    ADD_FAILURE() << method << ": " << error->message;
    g_error_free(error);
  }
  return reply;
}

std::string default_collection_path() {
  GVariant* reply = call_service("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                 g_variant_new("(s)", "default"));
  if (reply == nullptr) return "";
  const char* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string out = path;
  g_variant_unref(reply);
  return out;
}

void lock_default_collection() {
  const std::string path = default_collection_path();
  const char* paths[] = {path.c_str(), nullptr};
  GVariant* reply = call_service("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                                 g_variant_new("(^ao)", paths));
  if (reply != nullptr) g_variant_unref(reply);
}

// The unique name that owns the Secret Service name, asked of the bus
// itself (which never starts a service for it); empty when none does.
std::string service_owner() {
  const auto bus = session_bus();
  GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner",
                                                g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return "";
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  std::string out = owner;
  g_variant_unref(reply);
  return out;
}

// Whether the default collection is there and unlocked, asked quietly (no
// failure recorded while a daemon is still starting); says what it saw.
bool default_collection_unlocked(std::string& seen) {
  const auto bus = session_bus();
  GError* error = nullptr;
  GVariant* alias = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                "org.freedesktop.Secret.Service", "ReadAlias",
                                                g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, 30000, nullptr, &error);
  if (alias == nullptr) {
    seen = std::string("ReadAlias: ") + error->message;
    g_error_free(error);
    return false;
  }
  const char* path = nullptr;
  g_variant_get(alias, "(&o)", &path);
  seen = std::string("default collection ") + path;
  const std::string collection = path;
  g_variant_unref(alias);
  if (collection == "/") return false;
  GVariant* locked = g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.secrets", collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 30000, nullptr, &error);
  if (locked == nullptr) {
    seen += std::string(", Locked: ") + error->message;
    g_error_free(error);
    return false;
  }
  GVariant* value = nullptr;
  g_variant_get(locked, "(v)", &value);
  const bool is_locked = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(locked);
  seen += is_locked ? ", locked" : ", unlocked";
  return !is_locked;
}

// gnome-keyring unlocks its login collection only from a password at start:
// start it again in place of the running one, and wait for the new one on
// the bus before anything calls it (a call in between would start a daemon
// of its own, without the password), then for its collection to be loaded
// and unlocked. Polled, with a bound generous enough for a busy machine.
void unlock_by_restarting_the_daemon() {
  const std::string before = service_owner();
  const std::string command = "printf %s \"$ZORVIK_TEST_KEYRING_PASSWORD\" | "
                              "gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto deadline = Clock::now() + std::chrono::seconds(90);
  for (std::string owner = service_owner(); owner.empty() || owner == before; owner = service_owner()) {
    ASSERT_LT(Clock::now(), deadline) << "the keyring did not come back; the name's owner is still \"" << owner
                                      << "\" (before: \"" << before << "\")";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::string seen; !default_collection_unlocked(seen);) {
    ASSERT_LT(Clock::now(), deadline) << "the keyring came back without an unlocked collection: " << seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// How many items of the schema carry these names, locked ones included.
std::size_t stored_count(const KeychainItem& which) {
  const std::string service(which.service), account(which.account), group(which.access_group);
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(attributes, g_strdup("xdg:schema"), g_strdup(SecretServiceKeychain::kSchemaName));
  g_hash_table_insert(attributes, g_strdup(SecretServiceKeychain::kServiceAttribute), g_strdup(service.c_str()));
  g_hash_table_insert(attributes, g_strdup(SecretServiceKeychain::kAccountAttribute), g_strdup(account.c_str()));
  g_hash_table_insert(attributes, g_strdup(SecretServiceKeychain::kAccessGroupAttribute), g_strdup(group.c_str()));
  GError* error = nullptr;
  // A connection of its own: the shared one stays bound to a daemon that a
  // test may have replaced.
  const auto service_proxy = GObjectPtr<SecretService>::adopt(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error));
  GList* found = service_proxy ? secret_service_search_sync(service_proxy.get(), nullptr, attributes,
                                                            SECRET_SEARCH_ALL, nullptr, &error)
                               : nullptr;
  if (error != nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  const std::size_t count = g_list_length(found);
  g_list_free_full(found, g_object_unref);
  g_hash_table_unref(attributes);
  return count;
}

TEST(UnlockedKeyring, ItemLifecycleFollowsTheKeychainAnswers) {
  REQUIRE_KEYRING("unlocked");
  SecretServiceKeychain keychain;
  const auto it = item("fr.ulvozorvik.zudor.lifecycle");
  const Bytes first = {1, 2, 3}, second = {4, 5};

  EXPECT_EQ(copy_of(keychain, it).status, KeychainStatus::ItemNotFound);
  EXPECT_EQ(keychain.update(it, first), KeychainStatus::ItemNotFound);
  EXPECT_EQ(keychain.remove(it), KeychainStatus::ItemNotFound);

  ASSERT_EQ(keychain.add(it, first), KeychainStatus::Success);
  EXPECT_EQ(keychain.add(it, second), KeychainStatus::DuplicateItem);
  EXPECT_EQ(copy_of(keychain, it).bytes, first) << "a duplicate add keeps the item unchanged";
  ASSERT_EQ(keychain.update(it, second), KeychainStatus::Success);
  const auto updated = copy_of(keychain, it);
  EXPECT_EQ(updated.status, KeychainStatus::Success);
  EXPECT_EQ(updated.bytes, second);
  EXPECT_EQ(stored_count(it), 1u);

  ASSERT_EQ(keychain.remove(it), KeychainStatus::Success);
  EXPECT_EQ(copy_of(keychain, it).status, KeychainStatus::ItemNotFound);
}

TEST(UnlockedKeyring, BytesComeBackExactlyAndNamesKeepItemsApart) {
  REQUIRE_KEYRING("unlocked");
  SecretServiceKeychain keychain;
  Bytes large(16385);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = std::uint8_t(i * 7);
  const Bytes values[] = {{}, {0, 0xff, 0xc3, 0, 'a'}, large};
  const std::string services[] = {"fr.ulvozorvik.zudor.bytes-0", "fr.ulvozorvik.zudor.bytes-1",
                                  "fr.ulvozorvik.zudor.bytes-2"};
  for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(keychain.add(item(services[i]), values[i]), KeychainStatus::Success);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto copied = copy_of(keychain, item(services[i]));
    EXPECT_EQ(copied.status, KeychainStatus::Success) << i;
    EXPECT_EQ(copied.bytes, values[i]) << i;
  }
  // The same service under another account or access group is another item.
  EXPECT_EQ(copy_of(keychain, {services[1], "other-account", kGroup}).status, KeychainStatus::ItemNotFound);
  EXPECT_EQ(copy_of(keychain, {services[1], kAccount, "K4TP8VWN27.other"}).status, KeychainStatus::ItemNotFound);
}

// Two items with the same names (stored by another program, which takes no
// lock): every reader answers the same one, the oldest, and a removal
// leaves none behind.
TEST(UnlockedKeyring, DuplicatesWrittenElsewhereReadAsOneAndGoTogether) {
  REQUIRE_KEYRING("unlocked");
  SecretServiceKeychain keychain;
  const auto it = item("fr.ulvozorvik.zudor.duplicates");
  ASSERT_EQ(keychain.add(it, Bytes{1}), KeychainStatus::Success);
  // Created seconds apart, so that "oldest" is not decided by the path alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  {
    std::string service(it.service), account(it.account), group(it.access_group);
    GError* error = nullptr;
    const auto other = GObjectPtr<SecretService>::adopt(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error));
    ASSERT_TRUE(other);
    const auto collection = GObjectPtr<SecretCollection>::adopt(secret_collection_for_alias_sync(
        other.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    ASSERT_TRUE(collection);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>(SecretServiceKeychain::kSchemaName));
    g_hash_table_insert(attributes, const_cast<char*>(SecretServiceKeychain::kServiceAttribute), service.data());
    g_hash_table_insert(attributes, const_cast<char*>(SecretServiceKeychain::kAccountAttribute), account.data());
    g_hash_table_insert(attributes, const_cast<char*>(SecretServiceKeychain::kAccessGroupAttribute), group.data());
    SecretValue* value = secret_value_new("\x02", 1, "application/octet-stream");
    const auto created = GObjectPtr<SecretItem>::adopt(secret_item_create_sync(
        collection.get(), nullptr, attributes, "second copy", value, SECRET_ITEM_CREATE_NONE, nullptr, &error));
    EXPECT_TRUE(created) << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
  }
  ASSERT_EQ(stored_count(it), 2u);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(copy_of(keychain, it).bytes, Bytes{1});
  EXPECT_EQ(keychain.add(it, Bytes{3}), KeychainStatus::DuplicateItem);
  ASSERT_EQ(keychain.remove(it), KeychainStatus::Success);
  EXPECT_EQ(stored_count(it), 0u);
}

// Two processes that create the local data key at the same moment end with
// one stored key, and both answer it. Several rounds, each with a data-key
// item of its own, make a lost race likely to show.
TEST(UnlockedKeyring, TwoProcessesCreatingTheKeyAtOnceEndWithOne) {
  REQUIRE_KEYRING("unlocked");
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    const std::string service = "fr.ulvozorvik.zudor.local-data-key-v1.race-" + std::to_string(round);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long start = (now.tv_sec * 1000000000LL + now.tv_nsec) + 300000000LL;
    const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --race-child " + service + " " +
                                std::to_string(start);
    FILE* first = popen(command.c_str(), "r");
    FILE* second = popen(command.c_str(), "r");
    ASSERT_TRUE(first != nullptr && second != nullptr);
    char line_1[128] = {}, line_2[128] = {};
    const bool read_1 = std::fgets(line_1, sizeof line_1, first) != nullptr;
    const bool read_2 = std::fgets(line_2, sizeof line_2, second) != nullptr;
    EXPECT_EQ(pclose(first), 0);
    EXPECT_EQ(pclose(second), 0);
    ASSERT_TRUE(read_1 && read_2) << round;
    EXPECT_EQ(std::string(line_1).size(), 65u) << round << ": " << line_1;
    EXPECT_STREQ(line_1, line_2) << "round " << round;
    EXPECT_EQ(stored_count(item(service)), 1u) << "round " << round;
  }
}

// The program's blocking pool may run several keychain operations at once:
// each has its own connection, and they all agree.
TEST(UnlockedKeyring, OperationsFromSeveralThreadsAtOnce) {
  REQUIRE_KEYRING("unlocked");
  SecretServiceKeychain keychain;
  vault::VaultItems items;
  items.data_key_service = "fr.ulvozorvik.zudor.local-data-key-v1.threads";
  vault::SessionVault vault(keychain, items);
  constexpr int kThreads = 4;
  std::vector<std::vector<vault::LocalDataKey>> keys(kThreads);
  std::vector<int> failures(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 5; ++i) {
          const auto key = vault.local_data_key(true);
          if (key && *key) {
            keys[t].push_back(**key);
          } else {
            ++failures[t];
          }
          if (!vault.write("record " + std::to_string(t)) || !vault.read()) ++failures[t];
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << t;
    for (const auto& key : keys[t]) EXPECT_EQ(key, keys[0].front()) << t;
  }
  EXPECT_EQ(stored_count(item(items.data_key_service)), 1u);
}

// What the locked default collection answers: never "no item", never a
// prompt, nothing created; after unlocking, everything is as it was.
TEST(LockedKeyring, EveryOperationIsUnavailableAndNothingIsCreated) {
  REQUIRE_KEYRING("unlocked");
  SecretServiceKeychain keychain;
  const auto kept = item("fr.ulvozorvik.zudor.kept");
  const auto absent = item("fr.ulvozorvik.zudor.absent");
  ASSERT_EQ(keychain.add(kept, Bytes{9, 9}), KeychainStatus::Success);

  lock_default_collection();
  const auto started = Clock::now();
  for (const auto& which : {kept, absent}) {
    EXPECT_EQ(copy_of(keychain, which).status, KeychainStatus::Unavailable) << which.service;
    EXPECT_EQ(keychain.add(which, Bytes{1}), KeychainStatus::Unavailable) << which.service;
    EXPECT_EQ(keychain.update(which, Bytes{1}), KeychainStatus::Unavailable) << which.service;
    EXPECT_EQ(keychain.remove(which), KeychainStatus::Unavailable) << which.service;
  }
  // Unlocking needs the user's password, which the service asks for with a
  // prompt: the client refuses the prompt rather than show it.
  {
    GError* error = nullptr;
    const auto service = GObjectPtr<SecretService>::adopt(
        secret_service_open_sync(no_prompt_secret_service_type(), nullptr, SECRET_SERVICE_NONE, nullptr, &error));
    ASSERT_TRUE(service) << error->message;
    const auto collection = GObjectPtr<SecretCollection>::adopt(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    ASSERT_TRUE(collection);
    ASSERT_TRUE(secret_collection_get_locked(collection.get()));
    GList* objects = g_list_append(nullptr, collection.get());
    const int unlocked = secret_service_unlock_sync(service.get(), objects, nullptr, nullptr, &error);
    g_list_free(objects);
    EXPECT_EQ(unlocked, -1);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED)) << error->message;
    g_error_free(error);
  }
  // A prompt would wait for an answer that never comes; 20 s leaves room for a busy machine.
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(20)) << "answered at once, no prompt waited for";

  unlock_by_restarting_the_daemon();
  EXPECT_EQ(copy_of(keychain, kept).bytes, (Bytes{9, 9}));
  EXPECT_EQ(copy_of(keychain, absent).status, KeychainStatus::ItemNotFound);
  EXPECT_EQ(stored_count(absent), 0u);
}

// A keyring daemon with no collection at all (a fresh home that was never
// unlocked): unavailable, and no collection is created.
TEST(NoCollection, EveryOperationIsUnavailableAndNoCollectionIsMade) {
  REQUIRE_KEYRING("no-collection");
  SecretServiceKeychain keychain;
  const auto it = item("fr.ulvozorvik.zudor.nowhere");
  EXPECT_EQ(copy_of(keychain, it).status, KeychainStatus::Unavailable);
  EXPECT_EQ(keychain.add(it, Bytes{1}), KeychainStatus::Unavailable);
  EXPECT_EQ(keychain.update(it, Bytes{1}), KeychainStatus::Unavailable);
  EXPECT_EQ(keychain.remove(it), KeychainStatus::Unavailable);
  EXPECT_EQ(default_collection_path(), "/");
}

// Drops every method call addressed to this connection, so that nothing it
// owns ever answers.
GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

// A Secret Service that never answers: every operation ends, unavailable,
// soon after its bound.
TEST(NoAnswer, AServiceThatNeverAnswersIsUnavailableWithinTheBound) {
  REQUIRE_KEYRING("bus-only");
  GError* error = nullptr;
  const auto silent = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      g_getenv("DBUS_SESSION_BUS_ADDRESS"),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  ASSERT_TRUE(silent) << error->message;
  g_dbus_connection_add_filter(silent.get(), drop_calls, nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(silent.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_NE(owned, nullptr) << error->message;
  guint32 answer = 0;
  g_variant_get(owned, "(u)", &answer);
  g_variant_unref(owned);
  ASSERT_EQ(answer, 1u) << "primary owner of the name";

  SecretServiceKeychain keychain(std::chrono::milliseconds(300));
  const auto it = item("fr.ulvozorvik.zudor.silent");
  const auto bounded = [](auto&& operation) {
    const auto started = Clock::now();
    const KeychainStatus status = operation();
    const auto took = Clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(250));
    // Far under D-Bus's own 25 s limit, with room for a busy machine.
    EXPECT_LT(took, std::chrono::seconds(12));
    return status;
  };
  EXPECT_EQ(bounded([&] { return copy_of(keychain, it).status; }), KeychainStatus::Unavailable);
  EXPECT_EQ(bounded([&] { return keychain.add(it, Bytes{1}); }), KeychainStatus::Unavailable);
  EXPECT_EQ(bounded([&] { return keychain.update(it, Bytes{1}); }), KeychainStatus::Unavailable);
  EXPECT_EQ(bounded([&] { return keychain.remove(it); }), KeychainStatus::Unavailable);
}

// One side of the race: waits for the agreed instant, then asks the vault
// for the key with the given data-key item, and prints it in hexadecimal.
int race_child(const std::string& service, long long start) {
  const timespec at{static_cast<time_t>(start / 1000000000LL), static_cast<long>(start % 1000000000LL)};
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  vault::VaultItems items;
  items.data_key_service = service;
  SecretServiceKeychain keychain;
  vault::SessionVault vault(keychain, items);
  const auto key = vault.local_data_key(true);
  if (!key || !*key) return 1;
  for (const std::uint8_t byte : **key) std::printf("%02x", byte);
  std::printf("\n");
  return 0;
}

}  // namespace
}  // namespace zorvik::platform

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--race-child") {
    return zorvik::platform::race_child(argv[2], std::atoll(argv[3]));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
