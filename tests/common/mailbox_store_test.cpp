// The mailbox store's shared files: message file names, the uid file, and
// the merge of the POP3 drop into INBOX in move and copy mode (also as the
// POP3 server's move into a shared INBOX).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/mailbox/inbox_merge.h"
#include "common/mailbox/message_file_name.h"
#include "common/mailbox/uid_file.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

TEST(MessageFileName, OnlyTwentyOneCharacterMessageNamesCount) {
  struct Case {
    const char* name;
    bool message;
    std::uint32_t uid;
  };
  const Case cases[] = {
      {"0000000007-100000.MSG", true, 7},  {"4294967295-000010.msg", true, 4294967295u},
      {"0000000007-10000.MSG", false, 7},   // 20 characters
      {"000000007a-100000.MSG", false, 0},  // no UID
      {"0000000007_100000.MSG", false, 7}, {"0000000007-100000.RCP", false, 7},
      {"4294967296-100000.MSG", true, 0},  // above every UID: none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsMessageFileName(c.name), c.message) << c.name;
    EXPECT_EQ(MessageUid(c.name), c.uid) << c.name;
  }
  EXPECT_EQ(NewMessageName(42, "MSG"), "0000000042-100000.MSG");
  EXPECT_EQ(WithUid("0000000005-010011.MSG", 1234), "0000001234-010011.MSG");
  EXPECT_EQ(TwinName("0000000005-100000.MSG"), "0000000005-100000.RCP");
  EXPECT_EQ(TwinName("noext"), "");
}

TEST(UidFile, NumbersWrapFromTheHighestToOne) {
  EXPECT_EQ(NextUid(1), 2u);
  EXPECT_EQ(NextUid(0xFFFFFFFFu), 1u);
  EXPECT_EQ(AdvanceUid(10, 5), 15u);
  EXPECT_EQ(AdvanceUid(0xFFFFFFFEu, 3), 2u);
  EXPECT_EQ(AdvanceUid(7, 0xFFFFFFFFull), 7u);  // a whole cycle
}

TEST(UidFile, NewMessagesTakeUidsAboveEveryOneGivenOrNone) {
  struct Case {
    std::uint32_t next, highest, first;
    std::uint64_t left;
  } cases[] = {
      {5, 0, 5, 0xFFFFFFFFull - 4},      {5, 9, 10, 0xFFFFFFFFull - 9},  // a message above the uid file
      {1, 0xFFFFFFF0u, 0xFFFFFFF1u, 15},                                 // the uid file wrapped to 1
      {0xFFFFFFFFu, 7, 0xFFFFFFFFu, 1},  {1, 0xFFFFFFFFu, 0, 0},         // every UID given
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstFreeUid(c.next, c.highest), c.first) << c.next << " " << c.highest;
    EXPECT_EQ(UidsLeft(c.first), c.left) << c.first;
  }
}

class StoreFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.path() / "taro";
    inbox_ = root_ / "INBOX";
    fs::create_directories(inbox_);
  }
  static void Put(const fs::path& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The merge's threshold a little ahead: every drop file there is now was
  // published before it.
  void ThresholdAhead() {
    Put(root_ / kMergeIndexFile, "");
    fs::last_write_time(root_ / kMergeIndexFile, fs::file_time_type::clock::now() + std::chrono::seconds(2));
  }
  std::vector<std::string> InboxMessages() const { return ListMessageFiles(inbox_).names; }
  MergeOptions Options(MergeMode mode) const {
    MergeOptions options;
    options.mode = mode;
    options.index_live_time = 3600;
    return options;
  }

  test::ScratchRoot scratch_;
  fs::path root_;
  fs::path inbox_;
};

TEST_F(StoreFolderTest, UidFileIsRebuiltFromTheHighestMessage) {
  EXPECT_EQ(ReadUidFile(inbox_), 1u);
  EXPECT_FALSE(fs::exists(inbox_ / "uid"));  // nothing to number: nothing written
  Put(inbox_ / "0000000007-100000.MSG", "x");
  Put(inbox_ / "0000000012-000010.MSG", "x");
  Put(inbox_ / "0000000099-1.MSG", "x");  // no message name
  EXPECT_EQ(ReadUidFile(inbox_), 13u);
  EXPECT_EQ(Read(inbox_ / "uid"), "13");
  EXPECT_EQ(WriteUidFile(inbox_, 40), 1);
  EXPECT_EQ(ReadUidFile(inbox_), 40u);
  EXPECT_EQ(WriteUidFile(root_ / "missing", 5), 0);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(StoreFolderTest, MoveModeEmptiesTheDropWithTwinsAndRaisesTheUidFile) {
  Put(root_ / kPop3OffMarker, "");
  ASSERT_EQ(MergeModeOf(root_, false, false), MergeMode::kMove);
  Put(inbox_ / "uid", "5");
  Put(inbox_ / "0000000006-000010.MSG", "put there above the uid file");
  Put(root_ / "B0000000001.MSG", "one");
  Put(root_ / "B0000000001.RCP", "envelope one");
  Put(root_ / "B0000000002.MSG", "two");
  const MergeResult result = MergeDrop(root_, inbox_, Options(MergeMode::kMove));
  EXPECT_EQ(result.merged, 2);
  EXPECT_EQ(result.next_uid, 9u);
  EXPECT_EQ(Read(inbox_ / "uid"), "9");
  // A taken UID is never given again, and the moved files are recent.
  EXPECT_EQ(InboxMessages(), (std::vector<std::string>{"0000000006-000010.MSG", "0000000007-100000.MSG",
                                                       "0000000008-100000.MSG"}));
  EXPECT_EQ(Read(inbox_ / "0000000007-100000.MSG"), "one");
  EXPECT_EQ(Read(inbox_ / "0000000007-100000.RCP"), "envelope one");
  EXPECT_FALSE(fs::exists(root_ / "B0000000001.MSG"));
  EXPECT_FALSE(fs::exists(root_ / "B0000000001.RCP"));
  // Nothing new: nothing moves, no UID is used.
  EXPECT_EQ(MergeDrop(root_, inbox_, Options(MergeMode::kMove)).merged, 0);
  EXPECT_EQ(Read(inbox_ / "uid"), "9");
}

TEST_F(StoreFolderTest, AFolderOutOfUidsLeavesTheRestInTheDrop) {
  Put(root_ / kPop3OffMarker, "");
  Put(inbox_ / "0000000001-000010.MSG", "old");
  Put(inbox_ / "uid", "4294967294");
  Put(root_ / "B0000000001.MSG", "one");
  Put(root_ / "B0000000002.MSG", "two");
  Put(root_ / "B0000000003.MSG", "three");
  const MergeResult result = MergeDrop(root_, inbox_, Options(MergeMode::kMove));
  EXPECT_EQ(result.merged, 2);
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(InboxMessages(), (std::vector<std::string>{"0000000001-000010.MSG", "4294967294-100000.MSG",
                                                       "4294967295-100000.MSG"}));
  EXPECT_EQ(Read(root_ / "B0000000003.MSG"), "three");
  // Never UID 1 again, however often it is tried.
  EXPECT_EQ(MergeDrop(root_, inbox_, Options(MergeMode::kMove)).merged, 0);
  EXPECT_EQ(InboxMessages().size(), 3u);
  EXPECT_TRUE(fs::exists(root_ / "B0000000003.MSG"));
}

TEST_F(StoreFolderTest, CopyModeCopiesEachDropFileOnce) {
  ASSERT_EQ(MergeModeOf(root_, false, false), MergeMode::kCopy);
  Put(root_ / "B0000000001.MSG", "one");
  EXPECT_TRUE(MergeWouldTakeFiles(root_, Options(MergeMode::kCopy)));
  EXPECT_EQ(MergeDrop(root_, inbox_, Options(MergeMode::kCopy)).merged, 1);
  EXPECT_EQ(Read(root_ / "B0000000001.MSG"), "one");  // POP3 still has it
  EXPECT_EQ(Read(root_ / kMergeListFile), "B0000000001.MSG\n");
  // The look that changes nothing agrees with the merge: nothing is due.
  EXPECT_FALSE(MergeWouldTakeFiles(root_, Options(MergeMode::kCopy)));
  // At the next look the name is in imap.!dx: not copied again.
  Put(root_ / "B0000000002.MSG", "two");
  EXPECT_TRUE(MergeWouldTakeFiles(root_, Options(MergeMode::kCopy)));
  EXPECT_EQ(MergeDrop(root_, inbox_, Options(MergeMode::kCopy)).merged, 1);
  EXPECT_EQ(MergeDrop(root_, inbox_, Options(MergeMode::kCopy)).merged, 0);
  EXPECT_FALSE(MergeWouldTakeFiles(root_, Options(MergeMode::kCopy)));
  // Move mode takes whatever regular file is in the drop.
  EXPECT_TRUE(MergeWouldTakeFiles(root_, Options(MergeMode::kMove)));
  EXPECT_EQ(InboxMessages(), (std::vector<std::string>{"0000000001-100000.MSG", "0000000002-100000.MSG"}));
  EXPECT_EQ(Read(inbox_ / "0000000002-100000.MSG"), "two");
  EXPECT_TRUE(IsNameListed(root_ / kMergeSkipFile, "B0000000002.MSG"));
  EXPECT_FALSE(IsNameListed(root_ / kMergeSkipFile, "B0000000002"));
}

TEST_F(StoreFolderTest, CopyIndexPastItsLifeMovesTheThresholdAndForgetsTheNames) {
  MergeOptions options = Options(MergeMode::kCopy);
  options.index_live_time = 0;
  Put(root_ / "B0000000001.MSG", "one");
  EXPECT_EQ(MergeDrop(root_, inbox_, options).merged, 1);
  // The index has passed its life at the next merge: reset. (The pause
  // puts the reset on a later clock tick than the file's publication.)
  fs::last_write_time(root_ / kMergeListFile, fs::file_time_type::clock::now() + std::chrono::seconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(MergeDrop(root_, inbox_, options).merged, 0);
  EXPECT_FALSE(fs::exists(root_ / kMergeListFile));
  EXPECT_TRUE(fs::exists(root_ / kMergeIndexFile));
  // The file published before the reset is not copied again; a new one is.
  Put(root_ / "B0000000002.MSG", "two");
  EXPECT_EQ(MergeDrop(root_, inbox_, options).merged, 1);
  EXPECT_EQ(MergeDrop(root_, inbox_, options).merged, 0);
  EXPECT_EQ(InboxMessages().size(), 2u);
}

#ifdef ORVEL_TEST_HOOKS
// A copy merge killed midway while its index is due for a reset: the
// threshold must not pass over the drop files it never copied, or INBOX
// would never show them.
TEST_F(StoreFolderTest, CopyMergeKilledMidwayLeavesNoDropFileBehind) {
  MergeOptions options = Options(MergeMode::kCopy);
  options.index_live_time = 0;
  Put(root_ / "B0000000001.MSG", "one");
  ASSERT_EQ(MergeDrop(root_, inbox_, options).merged, 1);
  fs::last_write_time(root_ / kMergeListFile, fs::file_time_type::clock::now() + std::chrono::seconds(2));
  for (int n = 2; n <= 6; ++n) Put(root_ / ("B000000000" + std::to_string(n) + ".MSG"), std::to_string(n));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("ORVEL_CRASH_POINT", "merge-file@2", 1);
    MergeDrop(root_, inbox_, options);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(InboxMessages().size(), 3u);
  // The next merge brings in the rest, each once.
  EXPECT_EQ(MergeDrop(root_, inbox_, options).merged, 3);
  EXPECT_EQ(MergeDrop(root_, inbox_, options).merged, 0);
  std::vector<std::string> texts;
  for (const std::string& name : InboxMessages()) texts.push_back(Read(inbox_ / name));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"2", "3", "4", "5", "6", "one"}));
}
#endif

TEST_F(StoreFolderTest, SharedInboxMoveLeavesWhatACopyAlreadyMerged) {
  // Nothing without the marker, nor for a folder that is not INBOX.
  Put(root_ / "B0000000001.MSG", "copied before");
  EXPECT_EQ(MoveShareInbox(inbox_.string() + "/", "MSG"), 0);
  Put(root_ / kShareMarker, "");
  EXPECT_EQ(MoveShareInbox(root_.string() + "/", "MSG"), 0);
  Put(root_ / "B0000000002.MSG", "new, never copied");
  Put(root_ / kMergeListFile, "B0000000001.MSG\n");
  ThresholdAhead();
  EXPECT_EQ(MoveShareInbox(inbox_.string() + "/", "MSG"), 1);
  EXPECT_FALSE(fs::exists(root_ / "B0000000001.MSG"));
  EXPECT_EQ(InboxMessages(), std::vector<std::string>{"0000000001-100000.MSG"});
  EXPECT_EQ(Read(inbox_ / "0000000001-100000.MSG"), "new, never copied");
}

}  // namespace
}  // namespace orvel::common
