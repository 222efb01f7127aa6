// The approval rule: keys against the message, key files with black and
// white word files, the hold decision, and the attachment mark that the
// header scan gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/mailtext/match.h"
#include "receiver/approval_rule.h"
#include "receiver/header_scan.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;

namespace {

ApprovalFacts Facts() {
  ApprovalFacts f;
  f.sender = "taro@example.test";
  f.subject = SubjectForMatching("=?iso-2022-jp?B?GyRCQmdAWhsoQg==?= URGENT report");
  f.from = "Taro <taro@example.test>";
  f.date = "Thu, 17 Dec 2026 09:00:00 +0900";
  f.recipients = {"hanako@example.test", "boss@partner.test"};
  return f;
}

TEST(ApprovalRule, KeysAgainstTheMessage) {
  const ApprovalFacts f = Facts();
  // The decoded subject is in Shift-JIS: "大切" then the ASCII text (the
  // blank after an encoded word goes, as the decoder takes the rest).
  EXPECT_EQ(f.subject, "\x91\xE5\x90\xD8URGENT report");
  struct Case {
    const char* key;
    bool holds;
  };
  const Case cases[] = {
      {"", true},
      {"envf1=*@example.test", true},
      {"envf0=*@example.test", false},
      {"sub1=*urgent*", true},  // matching ignores case
      {"sub0=*urgent*", false},
      {"sub1=\x91\xE5\x90\xD8*", true},
      {"from1=Taro*", true},
      {"date1=*2026*", true},
      {"date0=*2026*", false},
      {"to1=*@partner.test", true},
      {"to0=*@partner.test", false},
      {"cc1=hanako@*", false},  // "cc" passes over the first recipient
      {"cc1=boss@*", true},
      {"URGENT", true},   // any other key: the subject contains it
      {"urgent", false},  // ... case counting
      {"sub1=", false},   // an empty pattern matches only an empty subject
  };
  for (const Case& c : cases) EXPECT_EQ(KeyHolds(c.key, f), c.holds) << c.key;
}

TEST(ApprovalRule, HoldDecisionByTypeAttachmentAndReadReceipt) {
  struct Case {
    int type;
    bool condition;
    const char* approvers;
    bool attachment;
    bool receipt;
    bool held;
  };
  const Case cases[] = {
      {1, true, "b@x", false, false, true},  {1, false, "b@x", true, false, false},
      {1, true, "", false, false, false},  // nobody to approve
      {2, true, "b@x", false, false, false}, {2, true, "b@x", true, false, true},
      {2, true, "b@x", true, true, false},  // a read receipt has no attachment
      {3, false, "b@x", true, false, true},  {3, false, "b@x", false, false, false},
      {3, true, "b@x", false, false, true},  {4, true, "b@x", true, false, false},
  };
  for (const Case& c : cases) {
    RuleEvaluation e;
    e.condition = c.condition;
    e.approvers = c.approvers;
    EXPECT_EQ(HoldsMessage(c.type, e, c.attachment, c.receipt), c.held)
        << c.type << c.condition << c.approvers << c.attachment << c.receipt;
  }
}

class KeyFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_.path() / name, std::ios::binary) << text;
  }
  RuleEvaluation Evaluate(const std::string& key, bool revers, const ApprovalFacts& f = Facts()) {
    RuleFiles files;
    files.program_folder = root_.path();
    files.revers = revers;
    return EvaluateApprovalKey(key, "rule@example.test", f, files);
  }
  test::ScratchRoot root_;
};

TEST_F(KeyFileTest, FirstHoldingLineDecidesAndMayNameApprovers) {
  Write("keys.dat",
        "sub1=*holiday*,h@example.test\r\n\r\nto1=*@partner.test:p1@x.test,p2@x.test\r\n"
        "URGENT,never@example.test\r\n");
  RuleEvaluation e = Evaluate("file=keys.dat", false);
  EXPECT_TRUE(e.condition);
  EXPECT_EQ(e.approvers, "p1@x.test,p2@x.test");
  // A line without approvers keeps the rule's own.
  Write("plain.dat", "envf1=taro@*\r\n");
  e = Evaluate("file=" + (root_.path() / "plain.dat").string(), false);
  EXPECT_TRUE(e.condition);
  EXPECT_EQ(e.approvers, "rule@example.test");
  // Nothing holds; a missing file holds nothing; a short "file=" key is text.
  Write("none.dat", "sub1=*holiday*\r\nfile=keys.dat\r\n");
  EXPECT_FALSE(Evaluate("file=none.dat", false).condition);
  EXPECT_FALSE(Evaluate("file=missing.dat", false).condition);
  EXPECT_FALSE(Evaluate("file=k", false).condition);
}

TEST_F(KeyFileTest, WordFilesRefuseOrPassOnlyWithRevers) {
  Write("black.dat", "*lottery*\r\n\r\n*urgent report\r\n");
  Write("white.dat", "*newsletter*\r\n");
  Write("keys.dat", "black=black.dat,x\r\nwhite=white.dat\r\nsub1=*report*,k@example.test\r\n");
  // The third line of the black file matches: refused with its number.
  RuleEvaluation e = Evaluate("file=keys.dat", true);
  EXPECT_TRUE(e.refused);
  EXPECT_EQ(e.reply, "552 5.7.1 Requested mail action aborted: approval filter. Blacklist line (3)\r\n");
  EXPECT_EQ(e.approvers, "");
  EXPECT_FALSE(HoldsMessage(1, e, false, false));
  // Without MailApprovalRevers the word lines are keys like any other.
  e = Evaluate("file=keys.dat", false);
  EXPECT_FALSE(e.refused);
  EXPECT_TRUE(e.condition);
  EXPECT_EQ(e.approvers, "k@example.test");
  // A white match clears the approvers: nothing is held.
  ApprovalFacts news = Facts();
  news.subject = "Monthly newsletter";
  e = Evaluate("file=keys.dat", true, news);
  EXPECT_FALSE(e.refused);
  EXPECT_EQ(e.approvers, "");
}

TEST_F(KeyFileTest, LearntSubjectsMatchThemselvesOnly) {
  // A subject "*" learnt into the black file must not refuse everything.
  Write("black.dat", "*" + common::EscapeWildcard("*") + "\r\n");
  Write("keys.dat", "black=black.dat\r\n");
  ApprovalFacts star = Facts();
  star.subject = "*";
  EXPECT_TRUE(Evaluate("file=keys.dat", true, star).refused);
  EXPECT_FALSE(Evaluate("file=keys.dat", true).refused);
}

HeaderScan Scan(const std::string& text, const std::string& list = {}, bool receipts = false) {
  HeaderScanOptions options;
  options.attachment_wanted = true;
  options.read_receipt_wanted = receipts;
  options.extension_list = list;
  HeaderScan scan;
  ScanMessageText(text, options, scan);
  return scan;
}

std::string Multipart(const std::string& type, const std::string& parts) {
  return "Subject: s\r\nContent-Type: " + type + ";\r\n boundary=\"XX\"\r\n\r\npreamble\r\n" + parts +
         "--XX--\r\n.\r\n";
}

std::string Part(const std::string& header) { return "--XX\r\n" + header + "\r\n\r\nbody\r\n"; }

TEST_F(KeyFileTest, AttachmentMarkFromPartsAndUuencodedBlocks) {
  Write("ext.dat", "' attachments\r\n.exe\r\n~.pdf\r\n");
  const std::string list = (root_.path() / "ext.dat").string();
  const std::string pdf = Part("Content-Type: application/pdf; name=\"plan.pdf\"");
  const std::string exe = Part("Content-Type: application/octet-stream;\r\n name=\"setup.exe\"");
  const std::string jis_exe =
      Part("Content-Type: application/octet-stream;\r\n name=\"=?iso-2022-jp?B?GyRCQmdAWhsoQi5leGU=?=\"");
  const std::string text = Part("Content-Type: text/plain");
  struct Case {
    const char* what;
    std::string message;
    std::string list;
    bool attachment;
  };
  const Case cases[] = {
      {"plain text", "Subject: s\r\n\r\nbody\r\n.\r\n", "", false},
      {"mixed without a list", Multipart("multipart/mixed", text), "", true},
      {"alternative, text only", Multipart("multipart/alternative", text + text), "", false},
      {"alternative with a named part", Multipart("multipart/alternative", text + pdf), "", true},
      {"listed extension", Multipart("multipart/mixed", text + exe), list, true},
      {"encoded file name", Multipart("multipart/mixed", jis_exe), list, true},
      {"excluded extension", Multipart("multipart/mixed", text + pdf), list, false},
      // A final answer ends the scan: the excluded part after it is not read.
      {"first final answer stands", Multipart("multipart/mixed", exe + pdf), list, true},
      {"the last answer decides", Multipart("multipart/mixed", pdf), list, false},
      {"uuencoded block", "Subject: s\r\n\r\nbegin 644 run.exe\r\nM=\r\nend\r\n.\r\n", list, true},
      {"uuencoded, excluded", "Subject: s\r\n\r\nbegin 644 a.pdf\r\nM=\r\nend\r\n.\r\n", list, false},
      {"uuencoded without a list", "Subject: s\r\n\r\nbegin 644 a.txt\r\nend\r\n.\r\n", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.message, c.list).attachment, c.attachment) << c.what;

  const HeaderScan receipt = Scan(
      "Content-Type: multipart/report; report-type=disposition-notification;\r\n"
      " boundary=\"XX\"\r\n\r\n" +
          text + "--XX--\r\n",
      "", true);
  EXPECT_TRUE(receipt.read_receipt);
  EXPECT_TRUE(receipt.attachment);  // the hold decision sets it aside
  EXPECT_TRUE(Scan(Multipart("multipart/signed", text)).signed_message);
  EXPECT_FALSE(Scan(Multipart("multipart/mixed", text)).signed_message);
}

}  // namespace
