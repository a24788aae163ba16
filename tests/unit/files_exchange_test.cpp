// One files exchange: the table, the URL request, the response head, the
// chunk limits and the checks of the whole body.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "common/sha256.hpp"
#include "dossier_files/files_exchange.hpp"

namespace zorvik::dossier_files {
namespace {

using json::Json;

// Tests the files exchange of a dossier, covering five things. The first is the fixed table of
// method, URL, accepted type, body limit and success statuses for listing, fetching and uploading.
// The second is the request built from a table entry and a session, and the third is the checks a
// response head must pass. The fourth is the chunk and byte limits on a streamed body, and the
// fifth is the final checks that tie a fetched body to its record and an upload reply to what was
// sent. Helpers build one well-formed record, session and head, and each case changes one thing,
// so a refusal points at that change.
constexpr const char* kDossier = "11111111-2222-4333-8444-555555555555";
constexpr const char* kDocument = "66666666-7777-4888-9999-aaaaaaaaaaaa";
// The token is a fixed prefix plus 43 copies of one letter, and the request test expects the
// Authorization field to be exactly "Bearer " followed by it.
const std::string kBearer = "zvk_at_" + std::string(43, 'Q');
const std::string kListUrl = std::string("https://api.zorvik.example/v1/app/dossiers/") + kDossier + "/documents";
// The fetch URL is the list URL with the document id as its only query, which is why the head of a
// list refuses a URL carrying any query.
const std::string kFetchUrl = kListUrl + "?document=" + kDocument;

// Size and digest are computed from the given bytes, so a body equal to those bytes passes
// finish_fetch's size and digest checks and any other body fails one of them.
Metadata text_record(const std::string& bytes) {
  Metadata m;
  m.id = kDocument;
  m.name = "notes.txt";
  m.kind = "autre";
  m.mime = "text/plain";
  m.size_bytes = static_cast<std::int64_t>(bytes.size());
  m.sha256 = *sha256_hex(bytes);
  m.created_at = "2024-01-02T03:04:05.006Z";
  return m;
}

// Keeps the size and digest of "%PDF-1.7 body", 13 bytes, and changes only the name and type, so
// the fetch table entry below has a limit of 13.
Metadata pdf_record() {
  Metadata m = text_record("%PDF-1.7 body");
  m.name = "acte.pdf";
  m.mime = "application/pdf";
  return m;
}

// The session's fields are given positionally, and the bearer is the one field the request tests
// read back.
Session session() { return {"0f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f", "1f8c2d1e-3b4a-4c5d-8e6f-7a8b9c0d1e2f", kBearer, 0, {}}; }

// Collects header names into a set so a test can check exactly which fields a request carries,
// regardless of their order.
std::set<std::string> names(const HeaderMap& headers) {
  std::set<std::string> out;
  for (const auto& [name, value] : headers.fields()) out.insert(name);
  return out;
}

TEST(FilesExchange, TheTableOfTheThreeOperations) {
  const auto list = FilesExchange::list(kDossier);
  EXPECT_EQ(list.method, "GET");
  EXPECT_EQ(list.url, kListUrl);
  EXPECT_EQ(list.accept, "application/json");
  // List and upload replies are capped at 65536 bytes, while a fetch is capped at the record's own
  // size.
  EXPECT_EQ(list.limit, 65536u);
  EXPECT_TRUE(list.success(200));
  EXPECT_FALSE(list.success(201));

  const auto fetch = FilesExchange::fetch(kDossier, pdf_record());
  EXPECT_EQ(fetch.method, "GET");
  EXPECT_EQ(fetch.url, kFetchUrl);
  EXPECT_EQ(fetch.accept, "application/pdf");
  EXPECT_EQ(fetch.limit, 13u);
  EXPECT_FALSE(fetch.success(201));

  const auto upload = FilesExchange::upload(kDossier);
  EXPECT_EQ(upload.method, "PUT");
  EXPECT_EQ(upload.url, kListUrl);
  EXPECT_EQ(upload.accept, "application/json");
  EXPECT_EQ(upload.limit, 65536u);
  EXPECT_TRUE(upload.success(200));
  // An upload succeeds with 201 for a new document and 200 for a duplicate, whereas a list
  // succeeds only with 200.
  EXPECT_TRUE(upload.success(201));
  EXPECT_FALSE(upload.success(204));
}

TEST(FilesExchange, RequestsCarryExactlyTheirFields) {
  // Passing nullptr as the upload means the GET carries no body.
  const auto get = build_request(FilesExchange::fetch(kDossier, pdf_record()), session(), nullptr, 2500);
  EXPECT_EQ(get.url, kFetchUrl);
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.timeout_ms, 2500u);
  EXPECT_TRUE(get.reload_ignoring_cache);
  EXPECT_FALSE(get.handle_cookies);
  EXPECT_FALSE(get.body);
  EXPECT_EQ(names(get.headers), (std::set<std::string>{"Authorization", "Accept-Encoding", "Accept", "X-Zorvik-App"}));
  // The lower-case lookup finds the field sent as "Authorization", so header lookups ignore case.
  EXPECT_EQ(get.headers.get("authorization"), "Bearer " + kBearer);
  EXPECT_EQ(get.headers.get("Accept-Encoding"), "identity");
  EXPECT_EQ(get.headers.get("Accept"), "application/pdf");
  EXPECT_EQ(get.headers.get("X-Zorvik-App"), "macos/1.2.3");

  const Upload upload{"Mon été (v2).txt", "text/plain", std::string(64, 'a'), "bonjour"};
  const auto put = build_request(FilesExchange::upload(kDossier), session(), &upload, 30000);
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.body, "bonjour");
  // Six fields: the four a GET carries plus Content-Type and X-Document-Name.
  EXPECT_EQ(put.headers.size(), 6u);
  EXPECT_EQ(put.headers.get("Accept"), "application/json");
  EXPECT_EQ(put.headers.get("Content-Type"), "text/plain");
  // A space is %20 and each UTF-8 byte of "é" is written in upper-case hexadecimal.
  EXPECT_EQ(put.headers.get("X-Document-Name"), "Mon%20%C3%A9t%C3%A9%20(v2).txt");
  // Letters, digits and these marks pass through unchanged.
  EXPECT_EQ(percent_encoded_name("a-_.!~*'()Z9"), "a-_.!~*'()Z9");
  // Everything else is escaped as %XX, for example '+' becomes %2B and '%' itself becomes %25.
  EXPECT_EQ(percent_encoded_name("a+b/c%d\"e"), "a%2Bb%2Fc%25d%22e");
}

// Builds the head a conforming server would send: status 201 for an upload and 200 otherwise,
// three hardening fields, and for a fetch the record's type, an attachment disposition and a
// sandboxing policy.
DossierResponse head_for(const FilesExchange& exchange) {
  DossierResponse head;
  head.url = exchange.url;
  head.status = exchange.kind == FilesOperationKind::upload ? 201 : 200;
  head.headers.add("Cache-Control", "no-store");
  head.headers.add("X-Content-Type-Options", "nosniff");
  head.headers.add("Referrer-Policy", "no-referrer");
  if (exchange.kind == FilesOperationKind::fetch) {
    head.headers.add("Content-Type", exchange.accept);
    head.headers.add("Content-Disposition", "attachment; filename=\"document\"");
    head.headers.add("Content-Security-Policy", "default-src 'none'; sandbox");
  } else {
    head.headers.add("Content-Type", "application/json");
  }
  return head;
}

// One head case: a label printed on failure, the change applied to a fresh head, and whether
// accept_head should still accept the result.
struct HeadCase {
  const char* what;
  std::function<void(DossierResponse&)> change;
  bool accepted;
};

// Each case starts from a new head, so changes never carry over from one case to the next.
void expect_heads(const FilesExchange& exchange, const std::vector<HeadCase>& cases) {
  for (const auto& c : cases) {
    DossierResponse head = head_for(exchange);
    c.change(head);
    EXPECT_EQ(accept_head(exchange, head).has_value(), c.accepted) << c.what;
  }
}

// set replaces any field of that name, whereas add appends, and the "nosniff given twice" case
// relies on add producing a duplicate.
void set(DossierResponse& head, const char* name, const char* value) { head.headers.set(name, value); }

// Among the list cases, Cache-Control must contain the directive no-store with no value, and
// Content-Type may carry only a "; charset=utf-8" parameter written with a space. Content-Length
// must be plain decimal digits not above 65536, and a value too large for 64 bits is refused
// rather than wrapped.
TEST(FilesExchange, ResponseHeadOfAList) {
  const auto list = FilesExchange::list(kDossier);
  expect_heads(list, {
      {"as built", [](auto&) {}, true},
      {"header names in any case", [](auto& h) { h.headers = {}; h.headers.add("cache-control", "NO-STORE");
                                                 h.headers.add("x-content-type-options", "NoSniff");
                                                 h.headers.add("REFERRER-POLICY", "No-Referrer");
                                                 h.headers.add("content-type", "Application/JSON"); }, true},
      {"trailing slash in the URL", [](auto& h) { h.url = *h.url + "/"; }, false},
      {"another query", [](auto& h) { h.url = *h.url + "?document=x"; }, false},
      {"no URL", [](auto& h) { h.url.reset(); }, false},
      {"201 to a GET", [](auto& h) { h.status = 201; }, false},
      {"Location", [](auto& h) { set(h, "Location", "/elsewhere"); }, false},
      {"Access-Control-Allow-Origin", [](auto& h) { set(h, "Access-Control-Allow-Origin", "*"); }, false},
      {"no-store beside another directive", [](auto& h) { set(h, "Cache-Control", "private,\tNo-Store , max-age=0"); }, true},
      {"only another directive", [](auto& h) { set(h, "Cache-Control", "no-cache"); }, false},
      {"no-store with a value", [](auto& h) { set(h, "Cache-Control", "no-store=1"); }, false},
      {"no Cache-Control", [](auto& h) { h.headers = {}; h.headers.add("X-Content-Type-Options", "nosniff");
                                          h.headers.add("Referrer-Policy", "no-referrer");
                                          h.headers.add("Content-Type", "application/json"); }, false},
      {"nosniff given twice", [](auto& h) { h.headers.add("X-Content-Type-Options", "nosniff"); }, false},
      {"no nosniff", [](auto& h) { set(h, "X-Content-Type-Options", ""); }, false},
      {"another referrer policy", [](auto& h) { set(h, "Referrer-Policy", "same-origin"); }, false},
      {"identity coding", [](auto& h) { set(h, "Content-Encoding", "Identity"); }, true},
      {"gzip coding", [](auto& h) { set(h, "Content-Encoding", "gzip"); }, false},
      {"JSON with charset", [](auto& h) { set(h, "Content-Type", "application/json; charset=UTF-8"); }, true},
      {"JSON with charset, no space", [](auto& h) { set(h, "Content-Type", "application/json;charset=utf-8"); }, false},
      {"JSON with another parameter", [](auto& h) { set(h, "Content-Type", "application/json; q=1"); }, false},
      {"text type", [](auto& h) { set(h, "Content-Type", "text/plain"); }, false},
      {"Content-Length at the limit", [](auto& h) { set(h, "Content-Length", "65536"); }, true},
      {"Content-Length over the limit", [](auto& h) { set(h, "Content-Length", "65537"); }, false},
      {"Content-Length +12", [](auto& h) { set(h, "Content-Length", "+12"); }, false},
      {"Content-Length 1e3", [](auto& h) { set(h, "Content-Length", "1e3"); }, false},
      {"Content-Length empty", [](auto& h) { set(h, "Content-Length", ""); }, false},
      {"Content-Length beyond 64 bits", [](auto& h) { set(h, "Content-Length", "99999999999999999999"); }, false},
      {"derived length over the limit", [](auto& h) { h.expected_length = 65537; }, false},
      {"derived length within", [](auto& h) { h.expected_length = 10; }, true},
  });
  // The announced length is what the body is later held to.
  DossierResponse head = head_for(list);
  // With no Content-Length field, the accepted head announces no length.
  EXPECT_EQ(accept_head(list, head)->announced, std::nullopt);
  head.headers.set("Content-Length", "0042");
  // Leading zeros are allowed, so "0042" reads as 42, while "+12", "1e3" and the empty string are
  // refused above.
  EXPECT_EQ(accept_head(list, head)->announced, 42u);
}

TEST(FilesExchange, ResponseHeadOfAFetchAndAnUpload) {
  // For a fetch, Content-Length must equal the record's size, 7 for "bonjour", so 6 and 8 are both
  // refused even though they are under the limit.
  expect_heads(FilesExchange::fetch(kDossier, text_record("bonjour")), {
      {"as built", [](auto&) {}, true},
      {"text with charset in capitals", [](auto& h) { set(h, "Content-Type", "text/plain; charset=UTF-8"); }, true},
      {"text with another charset", [](auto& h) { set(h, "Content-Type", "text/plain; charset=iso-8859-1"); }, false},
      {"JSON type", [](auto& h) { set(h, "Content-Type", "application/json"); }, false},
      {"Attachment in capitals", [](auto& h) { set(h, "Content-Disposition", "Attachment; filename=x"); }, false},
      {"attachment alone", [](auto& h) { set(h, "Content-Disposition", "attachment"); }, false},
      {"inline", [](auto& h) { set(h, "Content-Disposition", "inline; filename=x"); }, false},
      {"sandbox in any case", [](auto& h) { set(h, "Content-Security-Policy", " SANDBOX ;default-src 'none'"); }, true},
      {"sandbox with a token", [](auto& h) { set(h, "Content-Security-Policy", "sandbox allow-scripts"); }, false},
      {"no policy", [](auto& h) { set(h, "Content-Security-Policy", "default-src 'none'"); }, false},
      {"length equal to the record", [](auto& h) { set(h, "Content-Length", "7"); }, true},
      {"length one byte short", [](auto& h) { set(h, "Content-Length", "6"); }, false},
      {"length one byte more", [](auto& h) { set(h, "Content-Length", "8"); }, false},
  });
  // The PDF type takes no charset parameter, unlike text/plain, which accepts "charset=UTF-8" in
  // any case.
  expect_heads(FilesExchange::fetch(kDossier, pdf_record()), {
      {"PDF", [](auto&) {}, true},
      {"PDF with a charset", [](auto& h) { set(h, "Content-Type", "application/pdf; charset=utf-8"); }, false},
      {"PDF served as text", [](auto& h) { set(h, "Content-Type", "text/plain"); }, false},
  });
  // A redirect status is refused like any status other than 200 or 201.
  expect_heads(FilesExchange::upload(kDossier), {
      {"201", [](auto&) {}, true},
      {"200 (duplicate)", [](auto& h) { h.status = 200; }, true},
      {"204", [](auto& h) { h.status = 204; }, false},
      {"302", [](auto& h) { h.status = 302; }, false},
  });
}

// Read from the cases, a first argument of 4095 is the 4096th chunk and 4096 the 4097th, so at
// most 4096 chunks fit. Adding 4 to 6 meets the limit of 10, while adding 5 exceeds it. The last
// case uses a chunk of UINT64_MAX bytes, which must be refused rather than let the sum wrap.
TEST(FilesExchange, ChunkLimits) {
  EXPECT_TRUE(chunk_fits(4095, 0, 1, 10));   // the 4096th chunk
  EXPECT_FALSE(chunk_fits(4096, 0, 1, 10));  // the 4097th
  EXPECT_TRUE(chunk_fits(1, 6, 4, 10));      // exactly the limit
  EXPECT_FALSE(chunk_fits(1, 6, 5, 10));     // one byte more
  EXPECT_TRUE(chunk_fits(0, 0, 0, 0));
  EXPECT_FALSE(chunk_fits(0, 0, UINT64_MAX, 65536));
}

TEST(FilesExchange, FetchedDocumentMatchesItsRecord) {
  const std::string bytes = "bonjour";
  const Metadata record = text_record(bytes);
  // A matching body comes back as a memory output holding exactly those bytes.
  EXPECT_EQ(finish_fetch(record, bytes).value(), Output(MemoryOutput{bytes}));
  EXPECT_FALSE(finish_fetch(record, "bonjou"));        // size
  EXPECT_FALSE(finish_fetch(record, "bonjouR"));       // digest
  // Size and digest match the record, but text beginning with the PDF signature is refused for a
  // text/plain record.
  const std::string pdf_like = "%PDF-12";             // right size and digest, wrong type
  EXPECT_FALSE(finish_fetch(text_record(pdf_like), pdf_like));
  // A NUL byte makes the body unacceptable as text even though its record matches.
  const std::string nul("a\0b", 3);
  EXPECT_FALSE(finish_fetch(text_record(nul), nul));
  const Metadata pdf = pdf_record();
  EXPECT_TRUE(finish_fetch(pdf, "%PDF-1.7 body"));
}

TEST(FilesExchange, UploadReplyEchoesTheUpload) {
  const std::string bytes = "bonjour";
  // The echo holds the digest, type and size of what was sent, and the reply's document must agree
  // with all three.
  const UploadEcho echo{*sha256_hex(bytes), "text/plain", bytes.size()};
  auto reply = [&](bool duplicate, auto change) {
    Json document = text_record(bytes).json();
    change(document);
    // Wraps the record, possibly changed, in the reply object with its contract version and
    // duplicate flag.
    return Json{{"contractVersion", "0.1-documents-draft"}, {"document", document}, {"duplicate", duplicate}}.dump();
  };
  auto same = [](Json&) {};
  const auto stored = finish_upload(201, echo, reply(false, same));
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::get<UploadedOutput>(*stored), (UploadedOutput{text_record(bytes), false}));
  EXPECT_TRUE(finish_upload(200, echo, reply(true, same)));
  // The status and the duplicate flag must agree: 201 goes only with false and 200 only with true.
  EXPECT_FALSE(finish_upload(201, echo, reply(true, same)));   // duplicate with 201
  EXPECT_FALSE(finish_upload(200, echo, reply(false, same)));  // new with 200
  EXPECT_FALSE(finish_upload(201, echo, reply(false, [](Json& d) { d["sha256"] = std::string(64, 'b'); })));
  EXPECT_FALSE(finish_upload(201, echo, reply(false, [](Json& d) { d["mime"] = "application/pdf"; })));
  EXPECT_FALSE(finish_upload(201, echo, reply(false, [](Json& d) { d["sizeBytes"] = 8; })));
  // An object without the document keys is refused.
  EXPECT_FALSE(finish_upload(201, echo, "{}"));
}

}  // namespace
}  // namespace zorvik::dossier_files
