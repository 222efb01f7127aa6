// The program's command line, console texts and exit codes, run in-process
// in a scratch folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "backup/command_line.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::backup {
namespace {
namespace fs = std::filesystem;
namespace reg = orvel::platform;

// Searching backwards from position 0 can match only at the very start, so this is a prefix test
// that does not scan the rest of the text.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size check must come first: with a text shorter than the suffix the unsigned subtraction
  // would wrap round to a huge position and compare would throw.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The first character is ignored, as "xo" shows, and the letter counts in either case. Arguments
// without a second character ("-", "i", "") and unknown letters ("-x") leave every option at its
// default.
TEST(CommandLine, OptionsByTheirSecondCharacter) {
  struct Case {
    std::vector<std::string> args;
    bool help, display, import;
    std::string version;
  };
  const std::vector<Case> cases = {
      {{"-o", "-v=3"}, false, false, false, "3"},
      {{"/o", "/V=1"}, false, false, false, "1"},
      {{"xo", "-v=2beta"}, false, false, false, "2beta"},
      {{"-i", "-v=3"}, false, false, true, "3"},
      {{"/I", "-d", "-v=3"}, false, true, true, "3"},
      {{"-i", "-o"}, false, false, false, ""},  // the last of the two counts
      {{"-D"}, false, true, false, ""},
      {{"-v3"}, false, false, false, ""},  // no "=": no version
      {{"-h"}, true, false, false, ""},
      {{"/?"}, true, false, false, ""},
      {{"-H"}, true, false, false, ""},
      {{"-", "i", "", "-x"}, false, false, false, ""},
  };
  for (const Case& c : cases) {
    Options opt = ParseOptions(c.args);
    std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(opt.help, c.help) << what;
    EXPECT_EQ(opt.display, c.display) << what;
    EXPECT_EQ(opt.import, c.import) << what;
    EXPECT_EQ(opt.version, c.version) << what;
  }
  // Only the label changes for "3"; other versions print as given. Parsing keeps whatever follows
  // "=", and validity is a separate question: "2x" passes with its trailing text, while an empty
  // version does not.
  EXPECT_EQ(VersionLabel("3"), "PRO");
  EXPECT_EQ(VersionLabel("1"), "1");
  EXPECT_TRUE(IsValidVersion("2x"));
  EXPECT_FALSE(IsValidVersion("4"));
  EXPECT_FALSE(IsValidVersion(""));
}

// Runs the tool in a scratch installation with its own current folder.
class ToolRun : public ::testing::Test {
 protected:
  // The tests name "backup" relative to the current folder, so the process must stand in the
  // scratch root before the tool runs. The old folder is saved first for TearDown.
  void SetUp() override {
    old_cwd_ = fs::current_path();
    fs::current_path(root_.path());
    // A small installation: one key with a value.
    reg::RegKey key;
    ASSERT_EQ(reg::RegCreateKey(reg::RegRoot::kLocalMachine, "SOFTWARE\\TRALM\\ZEB", key), 0);
    ASSERT_EQ(reg::RegWriteDword("SOFTWARE\\TRALM\\ZEB", "PortNo", 25), 0);
  }
  // Runs before root_ is destroyed, so the process has left the scratch folder by then and the
  // next test does not start in it.
  void TearDown() override { fs::current_path(old_cwd_); }

  // Both streams are emptied first, so after each call out_ and err_ hold the text of that run
  // alone.
  int Run(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    return RunBackupTool(args, out_, err_);
  }
  std::string File() {
    std::string text;
    platform::ReadFile(root_.path() / "backup" / "orvl-ms.reg", text);
    return text;
  }

  test::ScratchRoot root_;
  fs::path old_cwd_;
  std::ostringstream out_, err_;
};

TEST_F(ToolRun, HelpAndMissingVersion) {
  EXPECT_EQ(Run({"-h"}), kExitOk);
  EXPECT_PRED2(StartsWith, out_.str(), "ORVLBACKUP 1.01 for Windows NT/2000/XP Command prompt\n");
  EXPECT_NE(out_.str().find("\n-h | -?       help\n"), std::string::npos);

  // Without a version nothing is done, and the caller learns it.
  EXPECT_EQ(Run({"-o"}), kExitUsage);
  EXPECT_PRED2(StartsWith, out_.str(), "The non-specification in the version.\n\nORVLBACKUP");
  // A missing version stops the run before the backup folder is made; an invalid one, in the next
  // test, stops it only afterwards.
  EXPECT_FALSE(fs::exists("backup"));
}

TEST_F(ToolRun, InvalidVersion) {
  EXPECT_EQ(Run({"-o", "-v=4"}), kExitUsage);
  EXPECT_EQ(out_.str(),
            "Start Orvel BACKUP 1.12.\nBackup mode version = 4\n"
            "正しいメールサーバーバージョンを指定してください (4)\n");
  EXPECT_TRUE(fs::is_directory("backup"));
  EXPECT_FALSE(fs::exists("backup/orvl-ms.reg"));

  // Import has its own banner number and its own wording for a refused version, so the two
  // directions are compared separately and in full.
  EXPECT_EQ(Run({"-i", "-v=4"}), kExitUsage);
  EXPECT_EQ(out_.str(), "Start Orvel BACKUP 1.10.\nBackup mode version = 4\nIt is an illegal version. (4)\n");
}

TEST_F(ToolRun, ExportThenImport) {
  ASSERT_EQ(Run({"-o", "-d", "-v=3"}), kExitOk) << err_.str();
  const std::string out = out_.str();
  EXPECT_PRED2(StartsWith, out, "Start Orvel BACKUP 1.12.\nBackup mode version = PRO\n");
  // The port 25 set up by the fixture is hexadecimal 19. The console shows it with plain line
  // feeds, the file with carriage return and line feed.
  EXPECT_NE(out.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\n\"PortNo\"=dword:00000019\n"),
            std::string::npos)
      << out;
  EXPECT_PRED2(EndsWith, out, "\nBackup completed.\n");
  const std::string file = File();
  EXPECT_PRED2(StartsWith, file, "REGEDIT4\r\n");
  EXPECT_NE(file.find("\"PortNo\"=dword:00000019\r\n"), std::string::npos);

  // A different port is stored first, so finding 25 at the end proves that the import wrote it.
  // The import also names version 1 where the export named 3, and the file is still applied.
  ASSERT_EQ(reg::RegWriteDword("SOFTWARE\\TRALM\\ZEB", "PortNo", 2525), 0);
  ASSERT_EQ(Run({"-i", "-d", "-v=1"}), kExitOk) << err_.str();
  EXPECT_NE(out_.str().find("Create Key = SOFTWARE\\TRALM\\ZEB... Success.\n\"PortNo\"=dword:00000019\n"),
            std::string::npos)
      << out_.str();
  EXPECT_PRED2(EndsWith, out_.str(), ".\nRestore completed.\n");
  EXPECT_EQ(reg::RegReadDword("SOFTWARE\\TRALM\\ZEB", "PortNo", 0), 25u);
}

TEST_F(ToolRun, FailuresAreReportedAndNotCalledCompleted) {
  // No backup file to restore.
  EXPECT_EQ(Run({"-i", "-v=3"}), kExitFailed);
  // Both success texts, for backup and for restore, hold this word, so one search covers either
  // direction.
  EXPECT_EQ(out_.str().find("completed"), std::string::npos);
  EXPECT_NE(err_.str().find("backup/orvl-ms.reg"), std::string::npos);

  // A file that cannot be applied whole.
  fs::create_directory("backup");
  ASSERT_TRUE(
      reg::PublishFile("backup/orvl-ms.reg", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Elsewhere]\r\n"));
  EXPECT_EQ(Run({"-i", "-v=3"}), kExitFailed);
  EXPECT_EQ(out_.str().find("completed"), std::string::npos);
  EXPECT_NE(err_.str().find("line 2: section [HKEY_LOCAL_MACHINE\\SOFTWARE\\Elsewhere] refused"),
            std::string::npos)
      << err_.str();

  // The backup file's place is taken by a folder: nothing can be written,
  // and the folder is left as it was.
  fs::remove("backup/orvl-ms.reg");
  // The inner folder keeps the target from being empty, so a plain remove could not clear it out
  // of the way unnoticed.
  fs::create_directories("backup/orvl-ms.reg/keep");
  EXPECT_EQ(Run({"-o", "-v=3"}), kExitFailed);
  EXPECT_EQ(out_.str().find("completed"), std::string::npos);
  EXPECT_TRUE(fs::is_directory("backup/orvl-ms.reg/keep"));

  // The backup folder cannot be made.
  fs::remove_all("backup");
  // An ordinary file now holds the folder's name, which keeps the folder from being created.
  ASSERT_TRUE(reg::PublishFile("backup", "a file"));
  EXPECT_EQ(Run({"-o", "-v=3"}), kExitFailed);
  EXPECT_EQ(out_.str().find("completed"), std::string::npos);
}

}  // namespace
}  // namespace orvel::backup
