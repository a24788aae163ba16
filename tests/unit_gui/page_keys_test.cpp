// The tally of the key events given to a web view: every event once, an
// event WebKit hands back to GTK (which gives it to the view again) not twice,
// and a new document starting from nothing.

#include <gtest/gtest.h>

#include <vector>

#include "platform/shell/page_keys.hpp"

namespace zorvik::shell {
namespace {

KeySignature press(std::uint32_t time, std::uint16_t keycode, std::uint32_t state = 0) {
  return {true, time, keycode, keycode + 1000u, state};
}

KeySignature release(std::uint32_t time, std::uint16_t keycode, std::uint32_t state = 0) {
  return {false, time, keycode, keycode + 1000u, state};
}

TEST(KeyTally, CountsEachEventOnceHandedBackOrNot) {
  struct Case {
    const char* what;
    std::vector<KeySignature> given;
    std::uint64_t counted;
  };
  const std::vector<Case> cases = {
      {"a press and its release", {press(10, 38), release(12, 38)}, 2},
      {"the same key pressed again later", {press(10, 38), release(12, 38), press(30, 38), release(31, 38)}, 4},
      {"a press and a release in the same millisecond", {press(10, 38), release(10, 38)}, 2},
      {"two keys pressed in the same millisecond", {press(10, 38), press(10, 39)}, 2},
      {"Shift, handed back as the page did not take it", {press(10, 50), press(10, 50), release(20, 50)}, 2},
      {"a key handed back after three more were given",
       {press(10, 71), release(11, 71), press(12, 38, 1), release(13, 38, 1), press(10, 71)},
       4},
      {"the same key with another modifier", {press(10, 38), press(10, 38, 4)}, 2},
  };
  for (const Case& c : cases) {
    KeyTally tally;
    for (const KeySignature& key : c.given) tally.count(key);
    EXPECT_EQ(tally.given(), c.counted) << c.what;
  }
}

TEST(KeyTally, ANewDocumentStartsFromNothingAndStillKnowsTheKeysHandedBack) {
  KeyTally tally;
  EXPECT_TRUE(tally.count(press(10, 38)));
  EXPECT_TRUE(tally.count(release(11, 38)));
  tally.restart();
  EXPECT_EQ(tally.given(), 0u);
  // The press handed back once the old page answered it: not the new page's.
  EXPECT_FALSE(tally.count(press(10, 38)));
  EXPECT_TRUE(tally.count(press(40, 38)));
  EXPECT_EQ(tally.given(), 1u);
}

TEST(KeyTally, RemembersTheLatestKeysOnly) {
  KeyTally tally;
  EXPECT_TRUE(tally.count(press(1, 38)));
  for (std::uint32_t time = 2; time < 2 + 300; ++time) EXPECT_TRUE(tally.count(press(time, 39)));
  // Far more keys than ever wait behind one: by then it is counted as a new one.
  EXPECT_TRUE(tally.count(press(1, 38)));
  EXPECT_FALSE(tally.count(press(301, 39)));
  EXPECT_EQ(tally.given(), 302u);
}

}  // namespace
}  // namespace zorvik::shell
