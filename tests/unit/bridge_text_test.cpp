// How the command layer reads a text a bridge hands back: its length limit
// counted up to the NUL, and nothing but one strict JSON value.

#include <gtest/gtest.h>

#include <string>

#include "src/bridge_text.hpp"

namespace zorvik::commands {
namespace {

TEST(BridgeText, LimitAndStrictParse) {
  struct Case {
    std::string text;
    std::size_t max;
    bool read;
  };
  const std::string padded = R"({"status":"cancelled"})" + std::string(10, ' ');  // 32 bytes
  const Case cases[] = {
      {padded, 32, true},                          // exactly at the limit
      {padded, 31, false},                         // one byte over
      {R"({"a":1,"a":2})", 100, false},            // a repeated key
      {R"({"a":1} {"b":2})", 100, false},          // two values
      {"", 100, false},
      {std::string("{}\0{\"a\"", 7), 100, true},  // what follows the NUL is not the bridge's text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_bridge_text(c.text.c_str(), c.max).has_value(), c.read) << c.text << " / " << c.max;
  }
  EXPECT_FALSE(read_bridge_text(nullptr, 100));
}

}  // namespace
}  // namespace zorvik::commands
