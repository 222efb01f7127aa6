// The listing of a mailbox folder, the DELE marks and their commit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pop3/mail_directory.h"
#include "tests/platform/scratch_root.h"

namespace orvel::pop3 {
namespace {

// Files are put into a scratch mailbox folder, listed with ReadMailDirectory, and the listing is
// then marked, reset or committed. Marks live in the listing alone, and files leave the disk at
// CommitMailDirectory. Message numbers start at 1, while the messages vector is indexed from 0.
class MailDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash is needed because Put and Exists append the file name directly.
    folder_ = root_.path().string() + "/box/";
    std::filesystem::create_directory(folder_);
  }
  void Put(const std::string& name, const std::string& data) {
    std::ofstream(folder_ + name, std::ios::binary) << data;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(folder_ + name); }

  test::ScratchRoot root_;
  std::string folder_;
};

TEST_F(MailDirectoryTest, ListsMessageFilesWithTheSizesClientsReceive) {
  Put("B0000000002.MSG", "0123456789");
  // The literal is split because a hex escape takes in all hex digits that follow it; joined, \x10
  // would swallow the text after it. The file holds 12 bytes on disk, but its listed size is 5.
  Put("B0000000001.msg",
      "\xFF\x10"
      "4142434445");           // scrambled: 5 bytes of text
  Put("B0000000003.MSG", "");  // empty
  Put(".hidden.MSG", "x");
  Put("$LockFile", "");
  Put("note.txt", "x");
  std::filesystem::create_directory(folder_ + "sub.MSG");

  // Three of the seven entries count: the dot file, the two names without the extension and the
  // folder are left out, while ".msg" matches "MSG". The total is 5 + 10 + 0 = 15.
  auto dir = ReadMailDirectory(folder_, "MSG", false);
  ASSERT_TRUE(dir);
  ASSERT_EQ(dir->count(), 3);
  EXPECT_EQ(dir->messages[0].file_name, "B0000000001.msg");
  EXPECT_EQ(dir->messages[0].size, 5u);
  EXPECT_EQ(dir->messages[1].size, 10u);
  EXPECT_EQ(dir->messages[2].size, 0u);
  EXPECT_EQ(dir->octets_at_open, 15u);
  EXPECT_EQ(dir->remaining_count, 3);
  EXPECT_EQ(dir->remaining_octets, 15u);
  EXPECT_EQ(dir->last_retrieved, -1);
}

// With false, names sort regardless of case: a, b, C. With true, byte values decide, so "C" (0x43)
// comes before "a" (0x61). "B.MSG2" shows that the extension must match whole.
TEST_F(MailDirectoryTest, ByteOrderWhenAsked) {
  Put("b.MSG", "1");
  Put("B.MSG2", "x");
  Put("a.MSG", "1");
  Put("C.MSG", "1");
  auto by_name = ReadMailDirectory(folder_, "MSG", false);
  auto by_bytes = ReadMailDirectory(folder_, "MSG", true);
  ASSERT_EQ(by_name->count(), 3);
  EXPECT_EQ(by_name->messages[0].file_name, "a.MSG");
  EXPECT_EQ(by_name->messages[1].file_name, "b.MSG");
  EXPECT_EQ(by_name->messages[2].file_name, "C.MSG");
  EXPECT_EQ(by_bytes->messages[0].file_name, "C.MSG");
  EXPECT_EQ(by_bytes->messages[1].file_name, "a.MSG");
  EXPECT_EQ(by_bytes->messages[2].file_name, "b.MSG");
}

TEST_F(MailDirectoryTest, MissingFolderGivesAnEmptyListing) {
  auto dir = ReadMailDirectory(folder_ + "none/", "MSG", false);
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->count(), 0);
}

TEST_F(MailDirectoryTest, MarksChangeTheCountsUntilReset) {
  Put("1.MSG", "aaaa");
  Put("2.MSG", "bb");
  auto dir = ReadMailDirectory(folder_, "MSG", false);
  // With two messages listed, the valid numbers are 1 and 2.
  for (long bad : {0L, -1L, 3L}) EXPECT_FALSE(MarkDeleted(*dir, bad)) << bad;
  EXPECT_TRUE(MarkDeleted(*dir, 1));
  EXPECT_FALSE(MarkDeleted(*dir, 1));  // already marked
  EXPECT_EQ(dir->Entry(1), nullptr);
  // Passing false makes Entry return a marked message as well.
  EXPECT_NE(dir->Entry(1, false), nullptr);
  EXPECT_EQ(dir->remaining_count, 1);
  EXPECT_EQ(dir->remaining_octets, 2u);
  dir->last_retrieved = 1;
  ResetMarks(*dir);
  EXPECT_EQ(dir->remaining_count, 2);
  EXPECT_EQ(dir->remaining_octets, 6u);
  EXPECT_EQ(dir->last_retrieved, -1);
  EXPECT_NE(dir->Entry(1), nullptr);
}

TEST_F(MailDirectoryTest, CommitDeletesExactlyTheMarkedFiles) {
  Put("1.MSG", "a");
  Put("2.MSG", "b");
  Put("3.MSG", "c");
  auto dir = ReadMailDirectory(folder_, "MSG", false);
  // The commit works from the listing, so a file that arrives later must survive it.
  Put("4.MSG", "arrived after the listing");
  MarkDeleted(*dir, 2);
  int renewals = 0;
  EXPECT_EQ(CommitMailDirectory(*dir, [&] { ++renewals; }), 0);
  EXPECT_EQ(renewals, 1);
  EXPECT_TRUE(Exists("1.MSG"));
  EXPECT_FALSE(Exists("2.MSG"));
  EXPECT_TRUE(Exists("3.MSG"));
  EXPECT_TRUE(Exists("4.MSG"));
}

}  // namespace
}  // namespace orvel::pop3
