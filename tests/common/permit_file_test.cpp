/*
 * Checks who may send to or receive for a mailbox under rule files of addresses and wildcards. A
 * line is parsed into a PermitRule, its pattern is matched against an address, and the rule's
 * number decides. CheckPermitFile asks the file in the program folder first and the one in the
 * mailbox folder after it, so the fixture creates both folders and the tests write rules into
 * either. With no file at all, everything is permitted.
 */
#include "common/mailbox/permit_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/mailbox/mailbox_folder.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

TEST(PermitRule, FieldsOfALine) {
  struct Case {
    const char* line;
    const char* pattern;
    int number;
    const char* text;
    const char* key;
    const char* rest;
  } cases[] = {
      {"*@spam.example,-1", "*@spam.example", -1, "", "", ""},
      {"boss@example.org", "boss@example.org", 0, "", "", ""},
      {"*@example.org:1:sub1=*urgent*:a@example.org,b@example.org", "*@example.org", 1, "", "sub1=*urgent*",
       "a@example.org,b@example.org"},
      {"*,2=\"/opt/orvel/ext:list.txt\",envf0=*@x:approver@example.org", "*", 2, "/opt/orvel/ext:list.txt",
       "envf0=*@x", "approver@example.org"},
      {"*,3=ext.txt,,boss@example.org", "*", 3, "ext.txt", "", "boss@example.org"},
      // A "file=" value may begin with a drive letter and its colon.
      {"*,1,file=C:\\words.txt,boss", "*", 1, "", "file=C:\\words.txt", "boss"},
      {"a@b,12\r", "a@b", 12, "", "", ""},
  };
  for (const Case& c : cases) {
    const PermitRule r = ParsePermitRule(c.line);
    EXPECT_EQ(r.pattern, c.pattern) << c.line;
    EXPECT_EQ(r.number, c.number) << c.line;
    EXPECT_EQ(r.text, c.text) << c.line;
    EXPECT_EQ(r.key, c.key) << c.line;
    EXPECT_EQ(r.rest, c.rest) << c.line;
  }
}

// Letter case does not count, and a pattern must cover the whole address. "ab*ba" needs four
// characters, since head and tail may not overlap, so "ab" fails. In "a*mid*z" both stars may
// stand for nothing, which lets "amidz" match, while "amiz" has no "mid".
TEST(PermitRule, PatternsAndWildcardFallbacks) {
  struct Case {
    const char* pattern;
    const char* address;
    int matches;
  } cases[] = {
      {"*@example.org", "taro@example.org", 1},
      {"*@example.org", "taro@example.org.evil", 0},
      {"example.org", "taro@EXAMPLE.org", 1},  // no "@": the domain is matched
      {"*.org", "taro@example.org", 1},
      {"taro@example.org", "TARO@example.org", 1},
      {"taro@example.org", "taro@example.org.x", 0},
      {"*", "", 1},
      // One "*": head and tail, with room for both.
      {"*.org", "taro@mail.org.org", 1},
      {"ab*ba", "ab", 0},
      // Two "*": head, a middle found inside, tail.
      {"a*mid*z", "aXmidYz", 1},
      {"a*mid*z", "amidz", 1},
      {"a*mid*z", "amiz", 0},
      {"*x*", "y", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PermitPatternMatches(c.pattern, c.address), c.matches) << c.pattern << " vs " << c.address;
}

class PermitFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.program_folder = root_.path() / "bin";
    std::filesystem::create_directories(s_.program_folder);
    s_.mail_in_box_dir = (root_.path() / "mail/%USERNAME%").string();
    // The first of these completes an owner given without a domain.
    s_.domain_names_are_local = {"example.org"};
    ASSERT_EQ(GetMailBoxFolder(s_, "taro@example.org", mailbox_), 1);
    std::filesystem::create_directories(mailbox_);
  }
  void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Returns 1 for permitted and 0 for refused. The rule that decided is left in match_, where a
  // test can read its number.
  int Check(const char* owner, const char* other, PermitKind kind = PermitKind::kSender) {
    return CheckPermitFile(s_, owner, other, kind, match_);
  }

  test::ScratchRoot root_;
  MailboxSettings s_;
  std::string mailbox_;
  PermitMatch match_;
};

TEST_F(PermitFileTest, NoFilesPermit) { EXPECT_EQ(Check("taro@example.org", "anyone@example.net"), 1); }

TEST_F(PermitFileTest, ProgramFolderRuleDecidesFirst) {
  Write(s_.program_folder / "sender.dat", "' comment\r\n\r\n *@ignored\r\n*@spam.example,-1\r\n");
  Write(mailbox_ + "sender.dat", "*@spam.example,1\r\n");
  // The mailbox rule would permit this sender, but the program folder's -1 has already decided.
  EXPECT_EQ(Check("taro@example.org", "x@spam.example"), 0);
  EXPECT_EQ(match_.number, -1);
}

TEST_F(PermitFileTest, ProgramFileWithoutMatchAndNoMailboxFilePermits) {
  Write(s_.program_folder / "sender.dat", "*@spam.example,-1\r\n");
  EXPECT_EQ(Check("taro@example.org", "friend@example.net"), 1);
}

// Once a mailbox file holds a rule it works as a list of the permitted: whoever matches nothing in
// it is refused. The program folder's file does not have this effect.
TEST_F(PermitFileTest, MailboxFileWithoutMatchRefuses) {
  Write(mailbox_ + "sender.dat", "*@partner.example,1\r\n");
  EXPECT_EQ(Check("taro@example.org", "friend@example.net"), 0);
  EXPECT_EQ(Check("taro@example.org", "friend@partner.example"), 1);
  EXPECT_EQ(match_.number, 1);
  // A bare owner is taken in the first local domain.
  EXPECT_EQ(Check("taro", "friend@example.net"), 0);
}

// A file without rules does not turn into an empty list that would shut everyone out.
TEST_F(PermitFileTest, CommentOnlyMailboxFilePermits) {
  Write(mailbox_ + "sender.dat", "' nothing yet\r\n");
  EXPECT_EQ(Check("taro@example.org", "friend@example.net"), 1);
}

// The number defaults to 0, which permits just as 1 does.
TEST_F(PermitFileTest, RuleWithoutNumberPermits) {
  Write(mailbox_ + "sender.dat", "friend@example.net\r\n");
  EXPECT_EQ(Check("taro@example.org", "FRIEND@example.net"), 1);
}

// For kReceiver the patterns are held against the first address, the owner, and not the other
// party. Swapping the two addresses therefore turns the refusal into a permit. The file name comes
// from the settings.
TEST_F(PermitFileTest, ReceiverFileMatchesTheOwner) {
  s_.reciver_permit_file = "reciver.dat";
  Write(s_.program_folder / "reciver.dat", "*@bad.example,-1\r\n");
  EXPECT_EQ(Check("someone@bad.example", "taro@example.org", PermitKind::kReceiver), 0);
  EXPECT_EQ(Check("taro@example.org", "someone@bad.example", PermitKind::kReceiver), 1);
}

TEST_F(PermitFileTest, IncludedFileWithTail) {
  Write(s_.program_folder / "blocked.txt", "a@x.example\r\nb@x.example\r\nc@x.example:1\r\n");
  Write(s_.program_folder / "sender.dat", "file=blocked.txt:-1\r\n");
  EXPECT_EQ(Check("taro@example.org", "a@x.example"), 0);
  EXPECT_EQ(Check("taro@example.org", "b@x.example"), 0);
  EXPECT_EQ(Check("taro@example.org", "c@x.example"), 1);  // its own number
  // Absolute names in the mailbox folder are allowed too.
  Write(mailbox_ + "mine.txt", "d@x.example\r\n");
  Write(s_.program_folder / "sender.dat", "file=" + mailbox_ + "mine.txt:-1\r\n");
  EXPECT_EQ(Check("taro@example.org", "d@x.example"), 0);
}

// The lists would refuse this sender if they were read. Skipping the include leaves no rule to
// match, so a result of 1 shows that the file was not used. An absolute path, a "../" path and a
// link are tried in turn.
TEST_F(PermitFileTest, IncludedFileOutsideTheAllowedFoldersIsPassedOver) {
  const std::filesystem::path outside = root_.path() / "elsewhere";
  std::filesystem::create_directories(outside);
  Write(outside / "list.txt", "a@x.example\r\n");
  Write(s_.program_folder / "sender.dat", "file=" + (outside / "list.txt").string() + ":-1\r\n");
  EXPECT_EQ(Check("taro@example.org", "a@x.example"), 1);
  Write(s_.program_folder / "sender.dat", "file=../elsewhere/list.txt:-1\r\n");
  EXPECT_EQ(Check("taro@example.org", "a@x.example"), 1);
  // A link inside the folder that leads outside does not count either.
  std::filesystem::create_symlink(outside / "list.txt", s_.program_folder / "link.txt");
  // The name itself lies within the program folder, so the check has to follow the link to where
  // it leads.
  Write(s_.program_folder / "sender.dat", "file=link.txt:-1\r\n");
  EXPECT_EQ(Check("taro@example.org", "a@x.example"), 1);
}

}  // namespace
}  // namespace orvel::common
