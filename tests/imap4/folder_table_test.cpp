// The compact table of a folder and its cache, the folder lock's readers
// and writers, and the form of folder names.
#include "imap4/folder_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "imap4/folder_lock.h"
#include "imap4/mailbox_name.h"
#include "imap4/message_flags.h"
#include "tests/imap4/session_harness.h"

namespace orvel::imap4 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FolderTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = inst_.Mailbox("taro") / "INBOX";
    fs::create_directories(folder_);
  }
  void Put(const std::string& name) { std::ofstream(folder_ / name) << "Subject: x\r\n\r\nx\r\n"; }
  test::ImapInstallation inst_;
  fs::path folder_;
};

TEST_F(FolderTableTest, TheTableGivesEveryNameBackAndTheCacheNoticesEveryChange) {
  Put("0000000002-010010.MSG");
  Put("0000000001-131111.MSG");
  Put("0000000003-100000.msg");                             // another case: looked up by its UID
  Put("0000000003-100000.RCP");                             // no message
  fs::create_directory(folder_ / "0000000009-000000.MSG");  // a folder, no message
  const FolderTable table = ListFolderTable(folder_.string());
  ASSERT_TRUE(table.ok);
  EXPECT_EQ(table.uids, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(table.flags[0], kRecent | kAnswered | kForwarded | kFlagged | kDeleted | kSeen | kDraft);
  EXPECT_EQ(table.flags[1], kAnswered | kSeen);
  EXPECT_NE(table.flags[2] & kOddName, 0);
  std::string name;
  const char* want[] = {"0000000001-131111.MSG", "0000000002-010010.MSG", "0000000003-100000.msg"};
  for (std::size_t i = 0; i < table.size(); ++i) {
    MessageName(folder_.string(), table.uids[i], table.flags[i], name);
    EXPECT_EQ(name, want[i]);
  }

  // A folder quiet since its listing is not listed again ...
  std::this_thread::sleep_for(50ms);
  const auto first = LookAtFolder(folder_.string());
  const auto again = LookAtFolder(folder_.string());
  EXPECT_EQ(first.get(), again.get());
  // ... and any change made afterwards, however soon, is seen.
  for (int round = 0; round < 20; ++round) {
    const auto before = LookAtFolder(folder_.string());
    const std::string from = "0000000002-" + std::string(round % 2 == 0 ? "010010" : "000010") + ".MSG";
    const std::string to = "0000000002-" + std::string(round % 2 == 0 ? "000010" : "010010") + ".MSG";
    fs::rename(folder_ / from, folder_ / to);
    const auto after = LookAtFolder(folder_.string());
    EXPECT_EQ(after->flags[1], round % 2 == 0 ? kSeen : kAnswered | kSeen) << round;
  }
}

TEST_F(FolderTableTest, ReadersShareAFolderAndAWriterHasItAlone) {
  const std::string folder = folder_.string();
  FolderLock a;
  FolderLock b;
  ASSERT_EQ(a.Take(folder, FolderAccess::kRead, nullptr), FolderLockResult::kHeld);
  ASSERT_EQ(b.Take(folder, FolderAccess::kRead, nullptr), FolderLockResult::kHeld);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    FolderLock w;
    EXPECT_EQ(w.Take(folder, FolderAccess::kWrite, nullptr), FolderLockResult::kHeld);
    EXPECT_TRUE(fs::exists(folder_ / "$LockFile"));  // other programs are kept out
    written = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(written);  // the readers still hold it
  // A reader that comes after a waiting writer waits behind it.
  std::atomic<bool> read_later{false};
  std::thread reader([&] {
    FolderLock r;
    EXPECT_EQ(r.Take(folder, FolderAccess::kRead, nullptr), FolderLockResult::kHeld);
    EXPECT_TRUE(written);
    read_later = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(read_later);
  a.Release();
  b.Release();
  writer.join();
  reader.join();
  EXPECT_TRUE(read_later);
  EXPECT_FALSE(fs::exists(folder_ / "$LockFile"));
}

TEST(MailboxNameTest, OnlyModifiedUtf7NamesAreFolderNames) {
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {
      {"Work", true},
      {"&ZeVnLIqe-", true},
      {"p&AOQA5A-", true},
      {"A&-B", true},
      {"&2D3eAA-", true},  // a surrogate pair
      {"", true},
      {"a b~!", true},
      {"&", false},
      {"&Jjo", false},
      {"&ZeV-", false},       // bits left over that are not zero
      {"&2DQ-", false},       // a lone high surrogate
      {"&3gA-", false},       // a lone low surrogate
      {"&AGE-", false},       // "a", which needs no encoding
      {"&AAA-", false},       // a NUL
      {"&AAAA-", false},      // an odd number of octets
      {"&Ze/nLIqe-", false},  // "/" is not of the modified alphabet
      {"a*", false},
      {"%", false},
      {"\xe6\x97\xa5", false},
      {"a\tb", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsModifiedUtf7Name(c.name), c.ok) << c.name;
}

}  // namespace
}  // namespace orvel::imap4
