// The service's bodies: a dossier's document list and the upload reply.

#include <gtest/gtest.h>

#include <string>

#include "dossier_files/files_bodies.hpp"

namespace zorvik::dossier_files::ZorvikDossierFiles {
namespace {

using json::Json;

// Tests how parseList and parse_upload_reply read the service's JSON bodies into Metadata records.
// document(n) builds a valid record whose id ends in n padded to 12 digits. list_of(count) wraps
// count records with the contract version, tier and four limits. Each case edits one field of such
// a body, dumps it to text and checks whether it is accepted. A parsed record is compared with
// Metadata::from on the same JSON, so the two paths must read a record alike.
Json document(int n) {
  char id[37];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
  return Json{{"id", id},
              {"name", "piece " + std::to_string(n) + ".pdf"},
              {"kind", "preuve"},
              {"description", ""},
              {"mime", "application/pdf"},
              {"sizeBytes", 100 + n},
              {"sha256", std::string(64, 'a')},
              {"createdAt", "2024-01-02T03:04:05.006Z"}};
}

// The limits object has exactly four keys; the cases below refuse one missing and a fifth added.
Json list_of(int count) {
  Json documents = Json::array();
  for (int i = 0; i < count; ++i) documents.push_back(document(i));
  return Json{{"contractVersion", "0.1-documents-draft"},
              {"documents", documents},
              {"tier", "free"},
              {"limits", {{"perDossier", 20}, {"perOwner", 200}, {"maxBytes", 10485760}, {"totalBytes", 104857600}}}};
}

TEST(ParseList, KeepsTheRecordsInTheServiceOrder) {
  Json body = list_of(3);
  // Swapping the first and last records shows the list is kept in the order sent, not sorted by
  // id.
  std::swap(body["documents"][0], body["documents"][2]);
  const auto records = parseList(body.dump());
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 3u);
  EXPECT_EQ((*records)[0].id, "00000000-0000-4000-8000-000000000002");
  EXPECT_EQ((*records)[2].id, "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ((*records)[1], *Metadata::from(document(1)));
}

TEST(ParseList, AcceptedAndRefused) {
  // Builds a two-record list, applies one change to its JSON, and returns the text, since
  // parseList reads text.
  auto edit = [](auto change) {
    Json body = list_of(2);
    change(body);
    return body.dump();
  };
  struct Case {
    const char* what;
    std::string body;
    bool accepted;
  };
  // A limit that is a number is read as an integer by truncation: 1.5 becomes 1 and passes, while
  // 0.5 becomes 0 and is refused, as maxBytes 0 is. Booleans, texts, negatives and values beyond a
  // signed 64-bit integer are refused, and so is a whole list with one bad or duplicated record.
  const Case cases[] = {
      {"no documents", list_of(0).dump(), true},
      {"20 documents", list_of(20).dump(), true},
      {"21 documents", list_of(21).dump(), false},
      {"paid tier", edit([](Json& b) { b["tier"] = "paid"; }), true},
      {"tier pro", edit([](Json& b) { b["tier"] = "pro"; }), false},
      {"other contract", edit([](Json& b) { b["contractVersion"] = "0.2-documents"; }), false},
      {"fifth key", edit([](Json& b) { b["next"] = nullptr; }), false},
      {"limit 1.5 (read as 1)", edit([](Json& b) { b["limits"]["perOwner"] = 1.5; }), true},
      {"limit 0.5 (read as 0)", edit([](Json& b) { b["limits"]["perOwner"] = 0.5; }), false},
      {"maxBytes 0", edit([](Json& b) { b["limits"]["maxBytes"] = 0; }), false},
      {"maxBytes true", edit([](Json& b) { b["limits"]["maxBytes"] = true; }), false},
      {"maxBytes as text", edit([](Json& b) { b["limits"]["maxBytes"] = "10"; }), false},
      {"maxBytes negative", edit([](Json& b) { b["limits"]["maxBytes"] = -1; }), false},
      {"maxBytes beyond 64 bits signed", edit([](Json& b) { b["limits"]["maxBytes"] = 1e19; }), false},
      {"limits missing a key", edit([](Json& b) { b["limits"].erase("totalBytes"); }), false},
      {"limits with a fifth key", edit([](Json& b) { b["limits"]["perDay"] = 1; }), false},
      {"two records with one id", edit([](Json& b) { b["documents"][1]["id"] = b["documents"][0]["id"]; }), false},
      {"one bad record", edit([](Json& b) { b["documents"][1]["sizeBytes"] = 0; }), false},
      {"a record that is not an object", edit([](Json& b) { b["documents"][1] = "x"; }), false},
      {"documents not an array", edit([](Json& b) { b["documents"] = Json::object(); }), false},
      {"top value an array", "[]", false},
      {"not JSON", "{\"contractVersion\":", false},
      {"empty", "", false},
      // The strict reader refuses a repeated key at any depth.
      {"repeated top key", R"({"contractVersion":"0.1-documents-draft","tier":"free","tier":"free","documents":[],)"
                           R"("limits":{"perDossier":1,"perOwner":1,"maxBytes":1,"totalBytes":1}})", false},
  };
  // Only acceptance is compared here; the order and the field values are covered by the test
  // above.
  for (const auto& c : cases) EXPECT_EQ(parseList(c.body).has_value(), c.accepted) << c.what;

  // A repeated key inside one record.
  std::string repeated = list_of(1).dump();
  // A JSON object cannot hold a key twice, so the repeat is spliced into the dumped text, giving
  // "kind":"preuve","kind":"preuve" inside the one record.
  const std::string kind = R"("kind":"preuve")";
  repeated.replace(repeated.find(kind), kind.size(), kind + "," + kind);
  EXPECT_FALSE(parseList(repeated));
}

TEST(ParseList, SizeAndEncodingComeBeforeAnyJson) {
  std::string body = list_of(1).dump();
  // Pads the text with trailing spaces to exactly 65536 bytes, which is still accepted. One more
  // space is refused although the JSON is unchanged, so the size is checked on the raw text before
  // parsing.
  body.append(65536 - body.size(), ' ');  // white space after the value is allowed
  EXPECT_TRUE(parseList(body));
  EXPECT_FALSE(parseList(body + " "));      // 65537 bytes
  std::string latin1 = list_of(1).dump();
  // Puts byte 0xe9 in place of the "p" of "piece". Followed by "i" it is not valid UTF-8, so the
  // body is refused as text, not as JSON.
  latin1[latin1.find("piece")] = '\xe9';
  EXPECT_FALSE(parseList(latin1));
}

TEST(ParseUploadReply, ShapeOfTheReply) {
  // A valid upload reply: the contract version, one record and the duplicate flag, which is read
  // back as given.
  const Json good{{"contractVersion", "0.1-documents-draft"}, {"document", document(4)}, {"duplicate", true}};
  const auto reply = parse_upload_reply(good.dump());
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->duplicate);
  EXPECT_EQ(reply->document, *Metadata::from(document(4)));

  auto edit = [&](auto change) {
    Json body = good;
    change(body);
    return body.dump();
  };
  // duplicate must be present and a JSON boolean: 1 and "false" are refused.
  EXPECT_FALSE(parse_upload_reply(edit([](Json& b) { b["duplicate"] = 1; })));
  EXPECT_FALSE(parse_upload_reply(edit([](Json& b) { b["duplicate"] = "false"; })));
  EXPECT_FALSE(parse_upload_reply(edit([](Json& b) { b.erase("duplicate"); })));
  // An extra key or a shortened contract version is refused. Changing only the record's mime is
  // refused too, so the record is checked as strictly as in a list.
  EXPECT_FALSE(parse_upload_reply(edit([](Json& b) { b["stored"] = true; })));
  EXPECT_FALSE(parse_upload_reply(edit([](Json& b) { b["contractVersion"] = "0.1"; })));
  EXPECT_FALSE(parse_upload_reply(edit([](Json& b) { b["document"]["mime"] = "image/png"; })));
  EXPECT_FALSE(parse_upload_reply("[]"));
  EXPECT_FALSE(parse_upload_reply(""));
}

}  // namespace
}  // namespace zorvik::dossier_files::ZorvikDossierFiles
