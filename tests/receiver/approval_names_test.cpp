// The names of the approval workflow that come from mail: approver lists,
// approval identifiers and command words. Nothing that is not exactly an
// identifier may become a held file's name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver/approval_identifier.h"

using namespace orvel::receiver;

namespace {

TEST(ApproverList, EntriesCompareWholeWithoutCase) {
  EXPECT_EQ(SplitAddressList(" a@x.test, ,B@y.test ,"), (std::vector<std::string>{"a@x.test", "B@y.test"}));
  struct Case {
    const char* list;
    const char* address;
    bool holds;
  };
  const Case cases[] = {
      {"bob@x.com,carol@x.com", "BOB@X.COM", true},
      {"bob@x.com", "b@x.co", false},  // a part of an entry is no approver
      {"bob@x.com", "ob@x.com", false},
      {"bob@x.com", "bob@x.com.evil", false},
      {"bob@x.com, carol@x.com", "carol@x.com", true},
      {"bob@x.com", "", false},  // the empty sender matches nobody
      {",,", "", false},
      {"approval", "approval@x.com", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ListHoldsAddress(c.list, c.address), c.holds) << c.address;
}

TEST(ApproverList, EncodedListIsPaddedAndFileNameSafe) {
  // Three letters get three blanks; six get six more.
  EXPECT_EQ(EncodeApproverList("abc"), "YWJjICAg");
  // Both lengths are multiples of three already and still get blanks: 6 bytes make 8 letters and
  // 12 make 16, with no "=" at the end.
  EXPECT_EQ(EncodeApproverList("abcdef"), "YWJjZGVmICAgICAg");
  // Bytes whose Base64 holds "+" and "/" in the standard alphabet.
  const std::string awkward = "\xFB\xFF\xBF?>\xFE";
  const std::string encoded = EncodeApproverList(awkward);
  EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos) << encoded;
  // Proves that the sample really needs the two replaced letters; without it the check above could
  // pass on a text that never had "+" or "/".
  EXPECT_NE(encoded.find_first_of("-_"), std::string::npos) << encoded;
  // The way back loses the padding and the upper case, so decoded lists are in lower case.
  EXPECT_EQ(DecodeApproverList(EncodeApproverList("Boss@Example.Test,b2@x.test")),
            "boss@example.test,b2@x.test");
}

TEST(ApprovalIdentifier, OnlyTheExactFormIsAccepted) {
  const std::string encoded = EncodeApproverList("boss@example.test");
  const std::string good = "B0000000042@" + encoded;
  struct Case {
    std::string text;
    bool ok;
  };
  // 4294967295 is the largest 32-bit value; the next number also has ten digits, so only a range
  // check can refuse it. The lists with "*", "=" or a blank are eight letters long like the valid
  // "YWJjICAg", so the one wrong character must be what refuses them.
  const Case cases[] = {
      {good, true},
      {"B4294967295@" + encoded, true},
      {"B4294967296@" + encoded, false},  // beyond the counter
      {"b0000000042@" + encoded, false},
      {"B000000042@" + encoded, false},  // nine digits
      {"B00000000x2@" + encoded, false},
      {"B0000000042#" + encoded, false},  // another separator
      {"B0000000042@", false},
      {"B0000000042@" + encoded.substr(0, 4), false},  // not a whole group
      {"B0000000042@../../x", false},
      {"B0000000042@" + encoded + "/..", false},
      {"B0000000042@YWJj*CAg", false},
      {"B0000000042@YWJjICA=", false},
      {"B0000000042@YWJj ICA", false},
      {"../B0000000042@" + encoded, false},
      {"B0000000042@" + std::string(kMaxEncodedList + 8, 'A'), false},
  };
  for (const Case& c : cases) {
    ParsedIdentifier id;
    EXPECT_EQ(ParseApprovalIdentifier(c.text, '@', id), c.ok) << c.text;
  }
  ParsedIdentifier id;
  ASSERT_TRUE(ParseApprovalIdentifier(good, '@', id));
  EXPECT_EQ(id.number, 42u);
  EXPECT_EQ(id.approvers, "boss@example.test");
  // Composing pads the number to ten digits again, 42 to "0000000042", and gives back exactly the
  // text that was parsed.
  EXPECT_EQ(ApprovalIdentifier(42, '@', encoded), good);
}

TEST(ApprovalIdentifier, SeparatorThatCannotStandInANameFallsBack) {
  EXPECT_EQ(IdentifierSeparator("@"), '@');
  EXPECT_EQ(IdentifierSeparator("#x"), '#');
  // Path and wildcard characters would change the meaning of a file name, while "a", "-" and "_"
  // may occur in the encoded list and would blur where it begins.
  for (const char* bad : {"", "/", "\\", ".", "*", "?", "a", "-", "_", " "}) {
    EXPECT_EQ(IdentifierSeparator(bad), '@') << bad;
  }
}

TEST(ApprovalCommand, WordsTheirCaseAndArguments) {
  struct Case {
    const char* subject;
    bool log;
    ApprovalCommand command;
    const char* argument;
  };
  // The word must open the subject, so a reply with "Re: " is no command. Arguments end at the
  // line end and lose trailing blanks. They are not validated here: "B1@x" passes, although
  // ParseApprovalIdentifier demands ten digits.
  const Case cases[] = {
      {"approval_B1@x", false, ApprovalCommand::kApproval, "B1@x"},
      {"Approval_B1@x  ", false, ApprovalCommand::kApproval, "B1@x"},
      {"REJECT_B1@x\r\nmore", false, ApprovalCommand::kReject, "B1@x"},
      {"waitlist_", false, ApprovalCommand::kWaitList, ""},
      {"Waitlist_", false, ApprovalCommand::kNone, ""},  // exact case
      {"waitmail_B1@x", false, ApprovalCommand::kWaitMail, "B1@x"},
      {"approvalgetlog_261217", true, ApprovalCommand::kGetLog, "261217"},
      {"approvalgetlog_261217", false, ApprovalCommand::kNone, ""},  // only with the log
      {"ApprovalDelLog_", true, ApprovalCommand::kDelLog, ""},
      {"setproxyuser_p@x.test", false, ApprovalCommand::kSetProxy, "p@x.test"},
      {"SetProxyUser_p@x.test", false, ApprovalCommand::kNone, ""},
      {"getproxyuser_", false, ApprovalCommand::kGetProxy, ""},
      {"Re: approval_B1@x", false, ApprovalCommand::kNone, ""},
      {"Quarterly plan", false, ApprovalCommand::kNone, ""},
  };
  for (const Case& c : cases) {
    const ParsedCommand parsed = ParseApprovalCommand(c.subject, c.log);
    EXPECT_EQ(parsed.command, c.command) << c.subject;
    EXPECT_EQ(parsed.argument, c.argument) << c.subject;
  }
  // Exactly six digits pass, so wildcards and paths are refused as log dates.
  EXPECT_TRUE(IsLogDate("261217"));
  for (const char* bad : {"", "26121", "2612170", "26121x", "*", "../../x"}) {
    EXPECT_FALSE(IsLogDate(bad)) << bad;
  }
}

}  // namespace
