// The files transport's allow-list: the three exchanges the engine builds
// pass, and any change to their method, address, header fields or body is
// refused.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dossier_files/files_exchange.hpp"
#include "dossier_files/files_transport.hpp"

namespace zorvik::dossier_files {
namespace {

// A lowercase dossier id, so every request built from it starts on the allow-list and each refused
// case below differs from a passing request by its one change.
constexpr const char* kDossier = "11111111-2222-4333-8444-555555555555";
const std::string kOrigin(ZorvikDossierFiles::origin);
// kDocuments is the list address; the port case splices ":443" in by keeping kOrigin and
// re-appending the part of kDocuments after it.
const std::string kDocuments = kOrigin + "/v1/app/dossiers/" + kDossier + "/documents";

// A fixed session whose scope list holds only the files scope; the refresh-token case swaps the
// "zvk_at_" prefix seen here for "zvk_rt_", which must be refused.
Session session() {
  return {"0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f", "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f",
          "zvk_at_" + std::string(43, 'x'), 1, {std::string(ZorvikDossierFiles::scope)}};
}

// Every builder uses this same session and a 30000 ms timeout; only the upload passes a document,
// so list and fetch go out with none.
DossierUrlRequest list() { return build_request(FilesExchange::list(kDossier), session(), nullptr, 30000); }

// The MIME type is a parameter so a text/plain record can be shown to pass as well as the PDF
// default.
DossierUrlRequest fetch(const char* mime = "application/pdf") {
  Metadata record;
  record.id = "66666666-7777-4888-9999-aaaaaaaaaaaa";
  record.mime = mime;
  record.size_bytes = 10;
  return build_request(FilesExchange::fetch(kDossier, record), session(), nullptr, 30000);
}

// Bytes and name are parameters so the size and name-length edges can be probed; the default name
// holds a two-byte é, so it is not plain ASCII.
DossierUrlRequest upload(std::string bytes = "%PDF-1.4", std::string name = "Contrat signé.pdf") {
  const Upload document{std::move(name), "application/pdf", std::string(64, 'a'), std::move(bytes)};
  return build_request(FilesExchange::upload(kDossier), session(), &document, 30000);
}

// Copies every field except the named one, matching names without regard to case, so a field is
// dropped however the builder spelled it.
HeaderMap without(const HeaderMap& fields, std::string_view name) {
  HeaderMap kept;
  for (const auto& [field, value] : fields.fields()) {
    if (!equal_ignoring_case(field, name)) kept.set(field, value);
  }
  return kept;
}

// The passing edges pair with refused cases below: a 10485760-byte body and a 1440-byte name pass,
// while 10485761 and 1441 are refused.
TEST(FilesTransport, AllowsExactlyTheThreeExchanges) {
  EXPECT_TRUE(dedicatedRequest(list()));
  EXPECT_TRUE(dedicatedRequest(fetch()));
  EXPECT_TRUE(dedicatedRequest(fetch("text/plain")));
  EXPECT_TRUE(dedicatedRequest(upload()));
  EXPECT_TRUE(dedicatedRequest(upload(std::string(10485760, 'x')))) << "the largest document";
  EXPECT_TRUE(dedicatedRequest(upload("%PDF-", std::string(1440, 'n')))) << "the longest encoded name";

  using Change = std::function<void(DossierUrlRequest&)>;
  // Each case starts from a passing request and applies one change; the two cases with an empty
  // change differ only in how their request was built.
  struct Case {
    const char* what;
    DossierUrlRequest request;
    Change change;
  };
  const Case refused[] = {
      {"POST", list(), [](auto& r) { r.method = "POST"; }},
      {"cookies on", list(), [](auto& r) { r.handle_cookies = true; }},
      {"a port", list(), [](auto& r) { r.url = kOrigin + ":443" + kDocuments.substr(kOrigin.size()); }},
      {"a trailing slash", list(), [](auto& r) { r.url += "/"; }},
      {"a fragment", list(), [](auto& r) { r.url += "#x"; }},
      {"upper-case digits", list(), [](auto& r) { r.url = kOrigin + "/v1/app/dossiers/AAAAAAAA-2222-4333-8444-555555555555/documents"; }},
      {"another query", fetch(), [](auto& r) { r.url += "&x=1"; }},
      {"another origin", list(), [](auto& r) { r.url.replace(0, 8, "http://"); }},
      {"the list as a PDF", list(), [](auto& r) { r.headers.set("Accept", "application/pdf"); }},
      {"one document as JSON", fetch(), [](auto& r) { r.headers.set("Accept", "application/json"); }},
      {"an Accept of HTML", fetch(), [](auto& r) { r.headers.set("Accept", "text/html"); }},
      {"a GET with an empty body", list(), [](auto& r) { r.body = ""; }},
      {"one field more", list(), [](auto& r) { r.headers.set("Content-Length", "0"); }},
      {"a refresh token", list(), [](auto& r) { r.headers.set("Authorization", "Bearer zvk_rt_" + std::string(43, 'x')); }},
      {"a compressed answer", list(), [](auto& r) { r.headers.set("Accept-Encoding", "gzip"); }},
      {"another app version", list(), [](auto& r) { r.headers.set("X-Zorvik-App", "macos/1.2.4"); }},
      {"a PUT with a document query", upload(), [](auto& r) { r.url += "?document=66666666-7777-4888-9999-aaaaaaaaaaaa"; }},
      {"a PUT of nothing", upload(), [](auto& r) { r.body = ""; }},
      {"a PUT over 10 MiB", upload(std::string(10485761, 'x')), [](auto&) {}},
      {"a type with a parameter", upload(), [](auto& r) { r.headers.set("Content-Type", "text/plain; charset=utf-8"); }},
      {"a name of 1441 bytes", upload("%PDF-", std::string(1441, 'n')), [](auto&) {}},
      {"a name with a line feed", upload(), [](auto& r) { r.headers.set("X-Document-Name", "a\nb"); }},
      {"a PUT without its name", upload(), [](auto& r) { r.headers = without(r.headers, "X-Document-Name"); }},
      {"a GET without its app field", list(), [](auto& r) { r.headers = without(r.headers, "X-Zorvik-App"); }},
  };
  // refused is const, so each case changes a copy of its request.
  for (const auto& c : refused) {
    DossierUrlRequest request = c.request;
    c.change(request);
    EXPECT_FALSE(dedicatedRequest(request)) << c.what;
  }

  // Field names are compared without regard to case.
  DossierUrlRequest shouted = list();
  // Rebuilds the fields with Accept renamed ACCEPT and every other field as it was, so only the
  // case of one name differs from list().
  HeaderMap fields;
  for (const auto& [name, value] : shouted.headers.fields()) fields.set(lowered(name) == "accept" ? "ACCEPT" : name, value);
  shouted.headers = fields;
  EXPECT_TRUE(dedicatedRequest(shouted));
}

}  // namespace
}  // namespace zorvik::dossier_files
