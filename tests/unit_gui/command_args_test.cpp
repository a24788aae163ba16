/*
 * Tests the command argument reader, which pairs a command name with its parsed JSON arguments and
 * answers each key it is asked for as a value of the wanted type or as an error message. Tables of
 * cases push each kind of read through well-typed, mistyped, missing and out-of-range values.
 * Every failing read must name the command it was made for.
 */
#include <gtest/gtest.h>

#include "common/strict_json.hpp"
#include "src/command_args.hpp"

namespace zorvik::commands {
namespace {

// The strict parse is dereferenced unchecked, so every text given here must be valid JSON; the
// failures these tests check come from the reader, not from the parser.
nlohmann::json args(const char* text) { return *json::parse_strict(text); }

TEST(CommandArgs, Booleans) {
  struct Case {
    const char* args;
    bool ok;
    const char* error_has;
  };
  // A non-object such as the array row has no keys at all, so it fails as a missing key rather
  // than as a mistyped one.
  const Case cases[] = {
      {R"({"create":true})", true, ""},
      {R"({"create":false,"extra":1})", true, ""},  // keys outside the row are not read
      {R"({})", false, "missing required key create"},
      {R"({"create":"true"})", false, "invalid args `create`"},
      {R"({"create":1})", false, "invalid args `create`"},
      {R"({"create":null})", false, "invalid args `create`"},
      {R"([true])", false, "missing required key create"},
  };
  for (const auto& c : cases) {
    const auto value = args(c.args);
    const CommandArgs reader("zorvik_local_data_key", value);
    const auto decoded = reader.boolean("create");
    EXPECT_EQ(decoded.has_value(), c.ok) << c.args;
    // Each error must hold both the reason and the command name given to the reader, so a failure
    // can be traced back to its command.
    if (!decoded) {
      EXPECT_NE(decoded.error().find(c.error_has), std::string::npos) << decoded.error();
      EXPECT_NE(decoded.error().find("zorvik_local_data_key"), std::string::npos) << decoded.error();
    }
  }
}

TEST(CommandArgs, ExpiresAtIsAnUnsigned64BitInteger) {
  struct Case {
    const char* args;
    std::optional<std::uint64_t> want;
  };
  // Only a plain integer token from 0 to 2^64-1 decodes: 1.0 and 1e3 fail though their values are
  // whole, and 18446744073709551616 is one past UINT64_MAX.
  const Case cases[] = {
      {R"({"expiresAt":0})", 0u},
      {R"({"expiresAt":1700000000000})", 1700000000000u},
      {R"({"expiresAt":18446744073709551615})", UINT64_MAX},
      {R"({"expiresAt":18446744073709551616})", std::nullopt},  // 2^64
      {R"({"expiresAt":1.5})", std::nullopt},
      {R"({"expiresAt":1.0})", std::nullopt},
      {R"({"expiresAt":1e3})", std::nullopt},
      {R"({"expiresAt":-1})", std::nullopt},
      {R"({"expiresAt":"1"})", std::nullopt},
      {R"({"expiresAt":true})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = args(c.args);
    const auto decoded = CommandArgs("open_zorvik_citation", value).unsigned64("expiresAt");
    if (c.want) {
      ASSERT_TRUE(decoded.has_value()) << c.args << ": " << decoded.error();
      EXPECT_EQ(*decoded, *c.want);
    } else {
      EXPECT_FALSE(decoded.has_value()) << c.args;
    }
  }
}

TEST(CommandArgs, TextsOperationsAndRecords) {
  const auto value = args(R"({"requestId":"x","operation":"fetch","bad":"List","n":5,"input":{"a":1},"arr":[1]})");
  const CommandArgs reader("request_zorvik_files", value);
  EXPECT_EQ(reader.text("requestId").value(), "x");
  EXPECT_FALSE(reader.text("n").has_value());
  EXPECT_FALSE(reader.text("absent").has_value());
  EXPECT_EQ(reader.operation("operation").value(), FilesOperation::Fetch);
  EXPECT_FALSE(reader.operation("bad").has_value());  // letter case counts
  EXPECT_FALSE(reader.operation("n").has_value());
  // The name may also come as an object holding only it, with null.
  const auto forms = args(R"({"a":{"upload":null},"b":{"upload":1},"c":{"upload":null,"list":null},"d":{}})");
  const CommandArgs form_reader("request_zorvik_files", forms);
  EXPECT_EQ(form_reader.operation("a").value(), FilesOperation::Upload);
  // The object form decodes only when the known name is its one key and maps to null: a non-null
  // value (b), a second key (c) or no key at all (d) fails.
  for (const char* key : {"b", "c", "d"}) EXPECT_FALSE(form_reader.operation(key).has_value()) << key;
  // A record must be an object, while value takes any JSON type, so the array under arr fails the
  // first read and passes the second.
  EXPECT_TRUE(reader.record("input").has_value());
  EXPECT_FALSE(reader.record("arr").has_value());
  EXPECT_TRUE(reader.value("arr").has_value());
  const auto missing = reader.record("absent");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "command request_zorvik_files missing required key absent");
}

}  // namespace
}  // namespace zorvik::commands
