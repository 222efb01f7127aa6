/*
 * Tests the member list that a mirrored registry key keeps in ext.dat, one address per CRLF-ended
 * line. Each test gets its own temporary spool with the Members key already created, changes the
 * list through the Mirror functions, and then checks the file's bytes, the folder's contents or
 * what the readers return. The last test runs two processes against the same file to show that no
 * change is lost.
 */
#include "mirror/list_members.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files/text_file.h"

namespace orvel::mirror {
namespace {
namespace fs = std::filesystem;

class MemberFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/extXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    spool_ = (base_ / "spool").string() + "/";
    // The key has to exist first: adding to a key without a folder returns -1 and does not create
    // one.
    MirrorCreateKey(spool_, "SOFTWARE\\TRALM\\ZEB\\Lists\\staff@example.com\\Members");
    folder_ =
        base_ / "spool" / "reg" / "SOFTWARE" / "TRALM" / "ZEB" / "Lists" / "staff@example.com" / "Members";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  std::string File() const {
    std::string s;
    platform::ReadFile(folder_ / "ext.dat", s);
    return s;
  }
  // The lock file may stay beside ext.dat; any other name counts as left behind by a rewrite.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder_)) {
      const std::string n = e.path().filename().string();
      if (n != "ext.dat" && n != "ext.dat.lck") names.push_back(n);
    }
    return names;
  }

  static constexpr const char* kMembers = "SOFTWARE\\TRALM\\ZEB\\Lists\\staff@example.com\\Members\\";
  fs::path base_, folder_;
  std::string spool_;
};

TEST_F(MemberFileTest, AddKeepsOneLinePerAddress) {
  EXPECT_EQ(MirrorAddMember(spool_, kMembers, "bob@example.com"), 0);
  // An address differing only in case counts as present: the call succeeds, and the first spelling
  // stays.
  EXPECT_EQ(MirrorAddMember(spool_, kMembers, "BOB@example.com"), 0);
  EXPECT_EQ(MirrorAddMember(spool_, kMembers, "ann@example.com"), 0);
  EXPECT_EQ(File(), "bob@example.com\r\nann@example.com\r\n");
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(MemberFileTest, RefusesAddressesTheFileCannotHold) {
  const std::string longest(kMaxMemberLength, 'a');
  const std::string too_long(kMaxMemberLength + 1, 'a');
  EXPECT_EQ(MirrorAddMember(spool_, kMembers, too_long), -1);
  EXPECT_EQ(MirrorAddMember(spool_, kMembers, ""), -1);
  EXPECT_EQ(MirrorAddMember(spool_, kMembers, "a@x\r\nevil@x"), -1);
  // Checked before the first valid add, so it shows that refused addresses do not even create the
  // file.
  EXPECT_FALSE(fs::exists(folder_ / "ext.dat"));
  EXPECT_EQ(MirrorAddMember(spool_, kMembers, longest), 0);
  EXPECT_EQ(MirrorReadMembers(spool_, kMembers), std::vector<std::string>{longest});
  EXPECT_EQ(MirrorAddMember(spool_, "SOFTWARE\\TRALM\\ZEB\\Lists\\none\\Members\\", "a@x"), -1);
}

TEST_F(MemberFileTest, RemoveRewritesWithoutTheMember) {
  EXPECT_EQ(MirrorRemoveMember(spool_, kMembers, "bob@example.com"), -1);  // no file yet
  for (const char* m : {"ann@x", "bob@x", "cid@x"}) MirrorAddMember(spool_, kMembers, m);
  EXPECT_EQ(MirrorRemoveMember(spool_, kMembers, "Bob@X"), 0);
  EXPECT_EQ(File(), "ann@x\r\ncid@x\r\n");
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_FALSE(fs::exists(folder_ / "~ext.dat"));
}

TEST_F(MemberFileTest, ReadersStopAtTheFirstEmptyLineAndListSubKeysFirst) {
  {
    std::ofstream out(folder_ / "ext.dat", std::ios::binary);
    // bob@x ends in a bare LF, so the following CRLF is an empty line and late@x is never reached.
    out << "ann@x\r\nbob@x\n\r\nlate@x\r\n";
  }
  EXPECT_EQ(MirrorReadMembers(spool_, kMembers), (std::vector<std::string>{"ann@x", "bob@x"}));
  MirrorCreateKey(spool_, std::string(kMembers) + "zed@x");
  MirrorCreateKey(spool_, std::string(kMembers) + "amy@x");
  EXPECT_EQ(MirrorListMembers(spool_, kMembers),
            (std::vector<std::string>{"amy@x", "zed@x", "ann@x", "bob@x"}));
}

TEST_F(MemberFileTest, ConcurrentChangesFromTwoProcessesAreAllKept) {
  constexpr int kPerProcess = 60;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i) {
        const std::string m = "p" + std::to_string(p) + "-" + std::to_string(i) + "@x";
        if (MirrorAddMember(spool_, kMembers, m) != 0) ++failures;
        if (i % 3 == 0 && MirrorRemoveMember(spool_, kMembers, m) != 0) ++failures;
      }
      // _exit keeps the child out of TearDown, which would delete the folder still in use; the
      // exit status carries its failures to the parent.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> members = MirrorReadMembers(spool_, kMembers);
  // Each process adds 60 distinct names and removes those with i = 0, 3, ... 57, which is 20, so 2
  // * 40 = 80 remain.
  EXPECT_EQ(members.size(), 2u * (kPerProcess - kPerProcess / 3));
}

}  // namespace
}  // namespace orvel::mirror
