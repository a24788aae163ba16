// Which folder the file choosers open in: the one a file was last chosen in
// during this run while it is still there, else the documents folder, else
// the home folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/chooser_folder.hpp"

namespace zorvik::platform {
namespace {

namespace fs = std::filesystem;

class ChooserFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("zorvik-chooser-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string at(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(ChooserFolderTest, TheLastFolderWhileItIsThereElseDocumentsElseHome) {
  fs::create_directories(at("Documents/Martin"));
  fs::create_directory(at("maison"));
  std::ofstream(at("fichier")) << "pas un dossier";
  fs::create_directory_symlink(at("Documents"), at("lien"));
  const std::string last = at("Documents/Martin");
  const std::string documents = at("Documents");
  const std::string home = at("maison");
  struct Case {
    std::string last;
    std::string documents;
    std::string home;
    std::string expected;
  };
  const Case cases[] = {
      {last, documents, home, last},
      {"", documents, home, documents},                  // nothing chosen yet this run
      {at("Documents/parti"), documents, home, documents},  // chosen in, then removed
      {at("fichier"), documents, home, documents},       // not a folder
      {"Documents/Martin", documents, home, documents},  // not absolute
      {"", at("lien"), home, at("lien")},                // a link to a folder is a folder
      {"", at("absent"), home, home},                    // configured but never made
      {"", "Documents", home, home},                     // not absolute
      {"", at("absent"), at("fichier"), ""},             // none: the chooser's own default
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooser_start_folder(c.last.c_str(), c.documents.c_str(), c.home.c_str()), c.expected)
        << c.last << " | " << c.documents;
  }
  EXPECT_EQ(chooser_start_folder(nullptr, nullptr, home.c_str()), home) << "no documents folder";
  EXPECT_EQ(chooser_start_folder(nullptr, nullptr, nullptr), "");
}

// One memory for both choosers, in the process: what was noted last counts,
// and a path that names no file in a folder leaves it as it was.
TEST(ChosenFileMemory, KeepsTheFolderOfTheLastAbsoluteFileChosen) {
  EXPECT_EQ(last_chosen_folder(), "") << "nothing before the first choice of the run";
  remember_chosen_file("/home/u/Documents/Martin/bail.txt");
  EXPECT_EQ(last_chosen_folder(), "/home/u/Documents/Martin");
  remember_chosen_file("/home/u/Documents/Leroy/notes.txt");
  EXPECT_EQ(last_chosen_folder(), "/home/u/Documents/Leroy") << "the last choice counts";
  for (const char* ignored : {"", "notes.txt", "Martin/bail.txt", "/home/u/Documents/"}) {
    remember_chosen_file(ignored);
    EXPECT_EQ(last_chosen_folder(), "/home/u/Documents/Leroy") << '"' << ignored << '"';
  }
  remember_chosen_file("/notes.txt");
  EXPECT_EQ(last_chosen_folder(), "/") << "a file at the root";
}

}  // namespace
}  // namespace zorvik::platform
