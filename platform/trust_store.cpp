#include "platform/trust_store.hpp"

#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <mutex>
#include <string>

namespace zorvik::platform {

void TrustStoreRelease::operator()(X509_STORE* store) const noexcept { X509_STORE_free(store); }

namespace {

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = -1;
  struct timespec modified {};

  bool operator==(const Identity& o) const noexcept {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

Identity identify(const char* path) noexcept {
  Identity id;
  struct stat info {};
  if (path != nullptr && ::stat(path, &info) == 0) {
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.size = info.st_size;
    id.modified = info.st_mtim;
  }
  return id;
}

TrustStore load(const char* bundle, const char* directory) {
  TrustStore store(X509_STORE_new(), TrustStoreRelease{});
  if (!store) return nullptr;
  // A bundle that does not load leaves the store without its anchors: the
  // handshakes then fail, which is the safe way to fail.
  if (bundle != nullptr) X509_STORE_load_locations(store.get(), bundle, nullptr);
  if (directory != nullptr) X509_STORE_load_locations(store.get(), nullptr, directory);
  // The flags the HTTP layer sets on the store it would have made itself.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

}  // namespace

TrustStore system_trust_store(const char* bundle, const char* directory) {
  static std::mutex mutex;
  static TrustStore current;
  static Identity loaded;
  static std::string loaded_bundle, loaded_directory;

  const Identity now = identify(bundle);
  const std::string bundle_text = bundle ? bundle : "", directory_text = directory ? directory : "";
  std::lock_guard lock(mutex);
  if (!current || !(now == loaded) || bundle_text != loaded_bundle || directory_text != loaded_directory) {
    current = load(bundle, directory);
    loaded = now;
    loaded_bundle = bundle_text;
    loaded_directory = directory_text;
  }
  return current;
}

}  // namespace zorvik::platform
