// The documents chooser's first filter: the patterns made from an accept
// list, and the program's list kept equal to the page's own picker.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

TEST(DocumentPickerAccept, IsThePagesPickerListAndReachesTheShell) {
  std::ifstream file(std::string(ZORVIK_SOURCE_DIR) + "/web/src/documents/records/limits.ts");
  ASSERT_TRUE(file) << "the page's limits";
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();
  std::smatch found;
  ASSERT_TRUE(std::regex_search(source, found, std::regex(R"(DOCUMENT_PICKER_ACCEPT\s*=\s*'([^']*)')")));
  EXPECT_EQ(found[1].str(), kDocumentPickerAccept);
  EXPECT_EQ(shell_config(build_app_context()).file_field_accept, kDocumentPickerAccept);
  EXPECT_EQ(shell::accept_patterns(kDocumentPickerAccept).size(), 9u) << "every type of the picker";
}

}  // namespace
}  // namespace zorvik
