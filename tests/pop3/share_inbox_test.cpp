// The shared drop: uid file and the move of the mailbox root's mail into
// INBOX under the folder lock.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pop3/mailbox_path.h"
#include "pop3/share_inbox.h"
#include "tests/platform/scratch_root.h"

namespace orvel::pop3 {
namespace {

namespace fs = std::filesystem;

class ShareInboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mailbox_ = root_.path().string() + "/taro/";
    inbox_ = mailbox_ + "inbox/";
    fs::create_directories(inbox_);
  }
  static void Put(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Age(const std::string& path, int seconds) {
    const fs::file_time_type t = fs::file_time_type::clock::now() - std::chrono::seconds(seconds);
    fs::last_write_time(path, t);
  }
  test::ScratchRoot root_;
  std::string mailbox_;
  std::string inbox_;
};

TEST_F(ShareInboxTest, UidFileAndItsRebuildFromMessageNames) {
  EXPECT_EQ(ReadUidFile(inbox_), 1u);
  EXPECT_FALSE(fs::exists(inbox_ + "uid"));
  Put(inbox_ + "0000000007-100000.MSG", "x");
  Put(inbox_ + "0000000041-010000.MSG", "x");
  Put(inbox_ + "0000000099-1.MSG", "x");  // not 21 characters
  EXPECT_EQ(ReadUidFile(inbox_), 42u);
  EXPECT_EQ(Read(inbox_ + "uid"), "42");
  WriteUidFile(inbox_, 9);
  EXPECT_EQ(ReadUidFile(inbox_), 9u);
  EXPECT_EQ(NextUid(0xFFFFFFFFu), 1u);
}

TEST_F(ShareInboxTest, NothingMovesWithoutTheShareMarker) {
  Put(mailbox_ + "B0000000001.MSG", "m");
  EXPECT_EQ(MoveShareInbox(inbox_, "MSG"), 0);
  EXPECT_TRUE(fs::exists(mailbox_ + "B0000000001.MSG"));
  // Nor for a folder that is not the INBOX.
  Put(mailbox_ + "$sharepop3", "");
  EXPECT_EQ(MoveShareInbox(mailbox_, "MSG"), 0);
}

TEST_F(ShareInboxTest, MovesRootMailUnderNewUidNames) {
  Put(mailbox_ + "$sharepop3", "");
  Put(inbox_ + "uid", "5");
  Put(inbox_ + "0000000005-100000.MSG", "already there");
  Put(mailbox_ + "B0000000001.MSG", "one");
  Put(mailbox_ + "B0000000002.MSG", "two");
  EXPECT_EQ(MoveShareInbox(inbox_, "MSG"), 2);
  EXPECT_FALSE(fs::exists(mailbox_ + "B0000000001.MSG"));
  EXPECT_FALSE(fs::exists(mailbox_ + "B0000000002.MSG"));
  // A taken name is never written over: the next UID is used.
  EXPECT_EQ(Read(inbox_ + "0000000005-100000.MSG"), "already there");
  EXPECT_EQ(Read(inbox_ + "0000000006-100000.MSG"), "one");
  EXPECT_EQ(Read(inbox_ + "0000000007-100000.MSG"), "two");
  EXPECT_EQ(Read(inbox_ + "uid"), "8");
  EXPECT_TRUE(fs::exists(inbox_ + "imap.idx"));
}

TEST_F(ShareInboxTest, RemovesOnlyFilesTheCopyIndexNamesAsMerged) {
  Put(mailbox_ + "$sharepop3", "");
  Put(inbox_ + "imap.idx", "");  // the last move: now
  Put(mailbox_ + "imap.$dx", "B0000000001.MSG\n");
  Put(mailbox_ + "B0000000001.MSG", "copied before");
  Put(mailbox_ + "B0000000002.MSG", "older, never copied");
  Age(mailbox_ + "B0000000001.MSG", 100);
  Age(mailbox_ + "B0000000002.MSG", 100);
  EXPECT_EQ(MoveShareInbox(inbox_, "MSG"), 1);
  EXPECT_FALSE(fs::exists(mailbox_ + "B0000000001.MSG"));
  EXPECT_EQ(Read(inbox_ + "0000000001-100000.MSG"), "older, never copied");
}

}  // namespace
}  // namespace orvel::pop3

namespace orvel::pop3 {
namespace {

// In shared mode the POP3 folder is the IMAP4 INBOX as it exists, in
// whatever case the IMAP4 server made it.
TEST(SharedFolder, IsTheImapInboxWhateverItsCase) {
  test::ScratchRoot root;
  const std::string mailbox = root.path().string() + "/";
  EXPECT_EQ(Pop3FolderOf(mailbox, false), mailbox);
  EXPECT_EQ(Pop3FolderOf(mailbox, true), mailbox + "inbox/");
  std::filesystem::create_directories(mailbox + "INBOX");
  EXPECT_EQ(Pop3FolderOf(mailbox, true), mailbox + "INBOX/");
  std::ofstream(mailbox + "$sharepop3") << "";
  EXPECT_EQ(Pop3FolderOf(mailbox, false), mailbox + "INBOX/");
}

}  // namespace
}  // namespace orvel::pop3
