// Saving a file atomically, and which file a name chosen in the save panel
// stands for.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/atomic_file.hpp"
#include "platform/save_target.hpp"

namespace zorvik::platform {
namespace {

namespace fs = std::filesystem;

class SaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("zorvik-save-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string at(const std::string& name) const { return (folder_ / name).string(); }
  static std::string read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  fs::path folder_;
};

TEST_F(SaveFileTest, WritesExactlyTheBytesAndLeavesNothingElse) {
  const std::string bytes = std::string("Réponse\r\n\0fin", 14) + std::string(70000, 'x');
  ASSERT_TRUE(write_file_atomically(at("a.txt"), bytes, false));
  EXPECT_EQ(read(at("a.txt")), bytes);
  EXPECT_EQ(entries(), 1u) << "no temporary file left";
  ASSERT_TRUE(write_file_atomically(at("a.txt"), "nouveau", true));
  EXPECT_EQ(read(at("a.txt")), "nouveau") << "replaced when the replacement was confirmed";
  EXPECT_EQ(entries(), 1u);
}

// A replaced file keeps its permissions, so a private file does not become
// readable by others because a text was saved over it.
TEST_F(SaveFileTest, AReplacedFileKeepsItsPermissions) {
  const auto mode_of = [](const std::string& path) { return static_cast<int>(fs::status(path).permissions()); };
  for (const int mode : {0600, 0640, 0664}) {
    write(at("existant.txt"), "ancien");
    fs::permissions(at("existant.txt"), fs::perms(mode));
    ASSERT_TRUE(write_file_atomically(at("existant.txt"), "nouveau", true));
    EXPECT_EQ(read(at("existant.txt")), "nouveau");
    EXPECT_EQ(mode_of(at("existant.txt")), mode) << std::oct << mode;
  }
  // A link is replaced by the file, and its target keeps its own.
  write(at("cible.txt"), "cible");
  fs::permissions(at("cible.txt"), fs::perms(0600));
  fs::create_symlink(at("cible.txt"), at("lien.txt"));
  ASSERT_TRUE(write_file_atomically(at("lien.txt"), "nouveau", true));
  EXPECT_FALSE(fs::is_symlink(at("lien.txt")));
  EXPECT_EQ(read(at("cible.txt")), "cible");
  EXPECT_EQ(mode_of(at("cible.txt")), 0600);
}

TEST_F(SaveFileTest, NeverReplacesWhatWasNotConfirmedAndCleansUpOnFailure) {
  write(at("existant.txt"), "ancien");
  fs::create_directory(at("dossier.txt"));
  struct Case {
    const char* what;
    std::string path;
    bool replace;
  };
  const Case cases[] = {
      {"an existing file, replacement not confirmed", at("existant.txt"), false},
      {"a folder, even confirmed", at("dossier.txt"), true},
      {"a folder that does not exist", at("absent/x.txt"), false},
      {"a relative path", "x.txt", false},
      {"a name that is no name", at(".."), true},
  };
  for (const auto& c : cases) EXPECT_FALSE(write_file_atomically(c.path, "nouveau", c.replace)) << c.what;
  EXPECT_EQ(read(at("existant.txt")), "ancien");
  EXPECT_TRUE(fs::is_directory(at("dossier.txt")));
  EXPECT_EQ(entries(), 2u) << "no temporary file left by any failure";
}

TEST_F(SaveFileTest, AWriteCutShortLeavesTheOldFileWhole) {
  write(at("existant.txt"), "ancien");
  const std::string path = at("existant.txt");
  // The file-size limit makes the write fail part-way, as a full disk would.
  const auto cut_short = [&path] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::_Exit(write_file_atomically(path, std::string(100000, 'x'), true) ? 1 : 0);
  };
  EXPECT_EXIT(cut_short(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read(at("existant.txt")), "ancien");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(SaveFileTest, ChosenNamesStandForTheirTextFile) {
  write(at("memo.txt"), "garder");
  write(at("plan.txt"), "garder");
  write(at("plan"), "garder");
  write(at("LIRE.TXT"), "garder");
  write(at("notes.md"), "garder");
  write(at("rapport.md.txt"), "garder");
  fs::create_directory(at("dossier"));
  fs::create_directory(at("classeur.txt"));
  struct Case {
    const char* chosen;
    const char* path;
    Existing existing;
  };
  const Case cases[] = {
      // A bare name is always its .txt file; an existing one is to be confirmed.
      {"notes", "notes.txt", Existing::none},
      {"memo", "memo.txt", Existing::file},
      {"plan", "plan.txt", Existing::file},           // a file of the bare name too: still plan.txt
      {"dossier", "dossier.txt", Existing::none},     // a folder of the bare name is not looked at
      {"classeur", "classeur.txt", Existing::folder}, // never replaced: the write fails on it
      {".brouillon", ".brouillon.txt", Existing::none},  // a hidden name has no extension
      // A name in .txt, in any letter case, stays as given.
      {"notes.txt", "notes.txt", Existing::none},
      {"memo.txt", "memo.txt", Existing::file},
      {"LIRE.TXT", "LIRE.TXT", Existing::file},
      {"classeur.txt", "classeur.txt", Existing::folder},
      // Another extension gets .txt unless that longer name exists; then it stays as given.
      {"notes.md", "notes.md.txt", Existing::none},
      {"rapport.md", "rapport.md", Existing::none},
      {"export.csv", "export.csv.txt", Existing::none},
  };
  for (const auto& c : cases) {
    const SaveTarget target = save_target(at(c.chosen));
    EXPECT_EQ(target.path, at(c.path)) << c.chosen;
    EXPECT_EQ(target.existing, c.existing) << c.chosen;
  }
}

}  // namespace
}  // namespace zorvik::platform
