#pragma once
// The system's trusted certificate authorities, parsed once per process and
// shared by every HTTPS exchange of the URL session.
//
// Parsing the system CA bundle costs some 25 ms of CPU, and OpenSSL 3
// serialises concurrent parsing: read for every connection (what libcurl
// does with a fresh handle), it would cost each request that much and make
// parallel requests no faster than one at a time. The bundle is read again
// when its file changes; callers that ask while it is being read wait for
// that read. The trust is the one libcurl would set up itself: the same
// bundle and directory, peer and host name verified by libcurl and OpenSSL.

#include <memory>

typedef struct x509_store_st X509_STORE;

namespace zorvik::platform {

struct TrustStoreRelease {
  void operator()(X509_STORE* store) const noexcept;
};
using TrustStore = std::shared_ptr<X509_STORE>;

// The current store, or nullptr when none could be made (an exchange then
// trusts nothing and fails its handshake). `bundle` and `directory` are the
// HTTP layer's default CA bundle file and CA directory (either may be null).
TrustStore system_trust_store(const char* bundle, const char* directory);

}  // namespace zorvik::platform
