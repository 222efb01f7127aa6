#include "common/mailbox/mailbox_size.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/mailbox/mailbox_folder.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

class MailboxSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.mail_in_box_dir = (root_.path() / "mail/%USERNAME%").string();
    ASSERT_EQ(GetMailBoxFolder(s_, "taro@example.org", folder_), 1);
    std::filesystem::create_directories(folder_);
  }
  void File(const std::string& name, std::size_t size) {
    std::filesystem::create_directories(std::filesystem::path(folder_ + name).parent_path());
    std::ofstream(folder_ + name, std::ios::binary) << std::string(size, 'x');
  }
  void Limit(const std::string& text) { std::ofstream(folder_ + "size.ctl") << text; }
  int Takes() { return GetMailBoxSize(s_, "taro@example.org", true, false); }

  test::ScratchRoot root_;
  MailboxSettings s_;
  std::string folder_;
};

TEST_F(MailboxSizeTest, LimitFile) {
  struct Case {
    const char* text;
    std::uint64_t limit;
  } cases[] = {
      {"1000", 1000},
      {"1000\r\n", 1000},
      {"  18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 0},  // beyond 64 bits: unreadable
      {"abc", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    Limit(c.text);
    EXPECT_EQ(GetMailBoxLimit(folder_), c.limit) << c.text;
  }
  std::filesystem::remove(folder_ + "size.ctl");
  EXPECT_EQ(GetMailBoxLimit(folder_), 0u);
}

TEST_F(MailboxSizeTest, LimitBoundary) {
  Limit("1000");
  File("B0000000001.MSG", 600);
  File("inbox/0000000001-100000.msg", 400);  // sub-folders count, any case
  File("notes.txt", 5000);                   // only message files count
  EXPECT_EQ(Takes(), 1);                     // exactly at the limit still takes mail
  File("inbox/0000000002-100000.Msg", 1);
  EXPECT_EQ(Takes(), 0);
}

TEST_F(MailboxSizeTest, DefaultLimitAndWhoIsMeasured) {
  File("B0000000001.MSG", 2000);
  EXPECT_EQ(Takes(), 1);  // no limit at all
  s_.mail_in_box_size = 1999;
  EXPECT_EQ(Takes(), 0);
  Limit("5000");  // the mailbox's own limit comes first
  EXPECT_EQ(Takes(), 1);
  Limit("0");
  EXPECT_EQ(Takes(), 0);
  // Recipients whose size does not count are never refused.
  EXPECT_EQ(GetMailBoxSize(s_, "taro@example.org", false, false), 1);
  EXPECT_EQ(GetMailBoxSize(s_, "taro@example.org", true, true), 1);
  EXPECT_EQ(GetMailBoxSize(s_, "../taro@example.org", true, false), 1);
}

TEST_F(MailboxSizeTest, WalkStopsOnceOverTheLimit) {
  File("a.msg", 10);
  File("sub/b.msg", 10);
  std::uint64_t sum = 0;
  AddFolderSize(folder_, sum, 5);
  EXPECT_EQ(sum, 10u);  // the first file passed the limit; nothing more was read
  sum = 0;
  AddFolderSize(folder_, sum, 100);
  EXPECT_EQ(sum, 20u);
}

}  // namespace
}  // namespace orvel::common
