// The documents chooser's first filter: the patterns made from an accept
// list, and the picker's list (a build constant the page shares) reaching it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zorvik/build_constants.hpp>

#include "platform/shell/accept_patterns.hpp"
#include "src/app_context.hpp"

namespace zorvik {
namespace {

using Patterns = std::vector<std::string>;

TEST(AcceptPatterns, ExtensionsMatchInAnyCaseAndNothingElseBecomesAPattern) {
  struct Case {
    const char* accept;
    Patterns patterns;
  };
  const Case cases[] = {
      {".pdf", {"*.[pP][dD][fF]"}},
      {".PDF,.Txt", {"*.[pP][dD][fF]", "*.[tT][xX][tT]"}},
      {" .md ,\t.csv", {"*.[mM][dD]", "*.[cC][sS][vV]"}},    // blanks around tokens
      {".mp4,.7z", {"*.[mM][pP]4", "*.7[zZ]"}},                   // digits stay as they are
      {".pdf,.PDF", {"*.[pP][dD][fF]"}},                       // once
      {"application/pdf,image/*,text/plain", {}},              // media types are WebKit's
      {".p*f,.[ab],.a?c,.tar.gz,.é,.,pdf,*,", {}},             // glob signs, dots, non-ASCII, bare words
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::accept_patterns(c.accept), c.patterns) << c.accept;
}

TEST(DocumentPickerAccept, ReachesTheShellWithAPatternForEachType) {
  EXPECT_EQ(shell_config(build_app_context()).file_field_accept, build::kDocumentPickerAccept);
  EXPECT_EQ(shell::accept_patterns(build::kDocumentPickerAccept).size(), 9u) << "every type of the picker";
}

}  // namespace
}  // namespace zorvik
