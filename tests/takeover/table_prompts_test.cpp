// The "-entry" and "-mirror" prompts: what each answer writes.
#include "takeover/table_prompts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/files/text_file.h"

namespace orvel::takeover {
namespace {

namespace fs = std::filesystem;

// Feeds scripted answers to the two table dialogs through string streams and compares the written
// files byte for byte, line ends included. Answers stand one per line in the order of the prompts:
// 0 for a new file or 1 to append, the fields, then the confirmation. Calls within a test share
// folder_, so a later dialog works on the file an earlier one left.
class TablePromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = "/tmp/kprm-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string File(const char* name) {
    std::string text;
    platform::ReadFile(folder_ / name, text);
    return text;
  }
  int Entry(const std::string& answers, std::string* shown = nullptr) {
    std::istringstream in(answers);
    std::ostringstream out;
    const int status = CreateWatchTable(in, out, folder_, "nodea");
    if (shown != nullptr) *shown = out.str();
    return status;
  }
  fs::path folder_;
};

TEST_F(TablePromptTest, WatchTableAnswers) {
  std::string shown;
  EXPECT_EQ(Entry("0\n\\\\nodeb\n10.0.0.1\neth1\ny\n", &shown), 0);
  // The prompts run together because typed answers are not part of the output. The example name in
  // the second prompt is the "nodea" that Entry passes in.
  EXPECT_EQ(shown,
            "監視テーブルの作成　[0:新規, 1:追加] = "
            "ペアとなるコンピュータ名 (例. \\\\nodea) = "
            "監視するＩＰアドレス (例. 192.168.0.2) = "
            "ネットーワーク構成名 (例. ローカル エリア接続) = "
            "設定してよろしいですか？ [y/n] = ");
  EXPECT_EQ(File("ipwatch.dat"), "-c=\\\\nodeb -i=10.0.0.1 -f=eth1\r\n");
  // Append; an empty or "default" connection leaves -f= out.
  Entry("1\n\\\\nodeb\n10.0.0.2\n\nY\n");
  // "Default" is matched whatever its case, and "yes" confirms as well as a bare y.
  Entry("1\n\\\\nodeb\n10.0.0.3\nDefault\nyes\n");
  EXPECT_EQ(File("ipwatch.dat"),
            "-c=\\\\nodeb -i=10.0.0.1 -f=eth1\r\n-c=\\\\nodeb -i=10.0.0.2\r\n"
            "-c=\\\\nodeb -i=10.0.0.3\r\n");
  // Anything but y or Y writes nothing.
  const std::string before = File("ipwatch.dat");
  // Both refused runs ask for a new file, so the old one must not be emptied before the
  // confirmation.
  Entry("0\n\\\\nodeb\n10.0.0.9\n\nn\n");
  Entry("0\n\\\\nodeb\n10.0.0.9\n\n\n");
  EXPECT_EQ(File("ipwatch.dat"), before);
  // A first answer 0 starts the file again.
  Entry("0\n\\\\nodec\n10.0.0.4\n\ny\n");
  EXPECT_EQ(File("ipwatch.dat"), "-c=\\\\nodec -i=10.0.0.4\r\n");
}

TEST_F(TablePromptTest, MirrorTableTwoPairsMakeTwoLines) {
  for (const char* answers :
       {"0\n/srv/a/\n/srv/b/\ny\n", "1\n/srv/c/\n/srv/d/\ny\n", "1\n/srv/e/\n/srv/f/\nn\n"}) {
    std::istringstream in(answers);
    std::ostringstream out;
    // A refused confirmation, as in the third script, also returns 0.
    EXPECT_EQ(CreateMirrorTable(in, out, folder_), 0);
  }
  EXPECT_EQ(File("mirror.dat"), "/srv/a/,/srv/b/\r\n/srv/c/,/srv/d/\r\n");
}

}  // namespace
}  // namespace orvel::takeover
