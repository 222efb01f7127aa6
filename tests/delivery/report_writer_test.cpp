// ReturnMail on a spool: what it queues (names, envelope, the addresses it
// names), what it never sends (to the null sender, about a report), and the
// LGWAN rewrite of the addresses it reports on.
#include <gtest/gtest.h>

#include "common/spool/spool_envelope.h"
#include "delivery/lgwan_rewrite.h"
#include "delivery/report.h"
#include "tests/delivery/local_delivery_fixture.h"

namespace orvel::delivery::test {
namespace {

constexpr char kMessage[] = "From: someone\r\nSubject: hi\r\n\r\nbody\r\n.\r\n";

class ReportWriter : public LocalDeliveryTest {
 protected:
  void SetUp() override {
    LocalDeliveryTest::SetUp();
    settings().mailbox.domain_names_are_local = settings().domain_names_are_local;
  }

  // A failed recipient of a queued message, reported.
  RcpInfo Fail(const std::string& name, const std::string& from, const std::string& to,
               const std::string& answer = "550 5.1.1 User unknown\r\n", int index = 1,
               ReportReason reason = ReportReason::kUndeliverable) {
    RcpInfo rcp = QueueMessage(name, from, to, kMessage);
    rcp.mAnswer = answer;
    rcp.mServer = "mx.remote.example";
    ReturnMail("127.0.0.1", rcp, index, reason);
    return rcp;
  }

  std::vector<std::string> EnvelopeOf(const std::string& name) {
    std::vector<std::string> lines;
    common::ReadRcpLines(Queue() / (name + ".RCP"), lines);
    return lines;
  }
  std::string MessageOf(const std::string& name) { return ReadText(Queue() / (name + ".MSG")); }
  // One header field's value from the report (first occurrence).
  std::string FieldOf(const std::string& name, const std::string& field) {
    const std::string text = MessageOf(name);
    const std::size_t at = text.find("\r\n" + field + ": ");
    if (at == std::string::npos) return "(none)";
    const std::size_t start = at + field.size() + 4;
    return text.substr(start, text.find("\r\n", start) - start);
  }
};

TEST_F(ReportWriter, QueuesTheReportBesideTheFailedMessage) {
  const RcpInfo before = QueueMessage("B0000000001", "taro@example.com", "nobody@remote.example", kMessage);
  RcpInfo rcp = before;
  rcp.mAnswer = "550 5.1.1 User unknown\r\n";
  rcp.mServer = "mx.remote.example";
  const RcpInfo handed = rcp;
  ReturnMail("127.0.0.1", rcp, 2, ReportReason::kUndeliverable);

  EXPECT_EQ(Entries(Queue()), (std::vector<std::string>{"B0000000001-E002.MSG", "B0000000001-E002.RCP",
                                                        "B0000000001.$CP", "B0000000001.MSG"}));
  // The report is a message of its own, to the sender, from nobody.
  EXPECT_EQ(EnvelopeOf("B0000000001-E002"),
            (std::vector<std::string>{"Message-ID: <B0000000001-E002@mail.example.com>",
                                      "Return-path: ", "Recipient: taro@example.com"}));
  EXPECT_EQ(FieldOf("B0000000001-E002", "Message-Id"), "<B0000000001-E002@mail.example.com>");
  EXPECT_EQ(FieldOf("B0000000001-E002", "To"), "taro@example.com");
  EXPECT_EQ(FieldOf("B0000000001-E002", "Status"), "5.1.1");
  EXPECT_EQ(FieldOf("B0000000001-E002", "Final-Recipient"), "rfc822; nobody@remote.example");
  EXPECT_EQ(FieldOf("B0000000001-E002", "Remote-MTA"), "dns; mx.remote.example");
  EXPECT_EQ(FieldOf("B0000000001-E002", "X-Orvel-Queue-ID"), "B0000000001");
  EXPECT_NE(FieldOf("B0000000001-E002", "Arrival-Date"), "(none)");
  EXPECT_NE(MessageOf("B0000000001-E002").find("\r\n\r\nFrom: someone\r\nSubject: hi\r\n\r\nbody\r\n\r\n--"),
            std::string::npos);
  // The failed message and the caller's record are as they were.
  EXPECT_EQ(MessageOf("B0000000001"), kMessage);
  EXPECT_EQ(rcp.mTo, handed.mTo);
  EXPECT_EQ(rcp.mFrom, handed.mFrom);
  EXPECT_EQ(rcp.mMSG, handed.mMSG);
  EXPECT_EQ(rcp.mAnswer, handed.mAnswer);
}

// The report's From and, under ReturnMailEnvelope 0, its envelope sender
// name a local domain: the report recipient's when it is local, else this
// host's name; never the failed recipient's foreign domain.
TEST_F(ReportWriter, SenderAndFromNameALocalDomain) {
  struct Case {
    const char* post_master;
    const char* daemon;
    DWORD envelope;
    const char* sender;
    const char* return_path;
    const char* from;
  };
  const Case cases[] = {
      {"postmaster@example.com", "postmaster", 0, "taro@example.org", "postmaster@example.com",
       "postmaster@example.org"},
      {"postmaster", "postmaster", 0, "taro@example.org", "postmaster@example.org", "postmaster@example.org"},
      {"postmaster", "postmaster", 0, "friend@remote.example", "postmaster@mail.example.com",
       "postmaster@mail.example.com"},
      {"postmaster", "daemon@example.com", 0, "friend@remote.example", "postmaster@mail.example.com",
       "daemon@example.com"},
      {"postmaster", "postmaster", 1, "friend@remote.example", "", "postmaster@mail.example.com"},
  };
  unsigned long number = 1;
  for (const Case& c : cases) {
    settings().post_master = c.post_master;
    settings().mail_daemon_name = c.daemon;
    settings().return_mail_envelope = c.envelope;
    char name[16];
    std::snprintf(name, sizeof name, "B%010lu", number++);
    Fail(name, c.sender, "nobody@elsewhere.example");
    const std::string report = std::string(name) + "-E001";
    const std::vector<std::string> envelope = EnvelopeOf(report);
    ASSERT_EQ(envelope.size(), 3u) << report;
    EXPECT_EQ(envelope[1], std::string("Return-path: ") + c.return_path) << report;
    EXPECT_EQ(envelope[2], std::string("Recipient: ") + c.sender) << report;
    EXPECT_EQ(FieldOf(report, "From"), c.from) << report;
  }
}

TEST_F(ReportWriter, NullSenderGetsNothingThePostmasterStillGetsItsCopy) {
  Fail("B0000000001", "", "nobody@remote.example");
  EXPECT_EQ(Entries(Queue()), (std::vector<std::string>{"B0000000001.$CP", "B0000000001.MSG"}));

  settings().local_failures_to_postmaster = 1;
  Fail("B0000000002", "", "nobody@remote.example", "550 5.1.1 User unknown\r\n", 4);
  EXPECT_EQ(Entries(Queue()),
            (std::vector<std::string>{"B0000000001.$CP", "B0000000001.MSG", "B0000000002-EP004.MSG",
                                      "B0000000002-EP004.RCP", "B0000000002.$CP", "B0000000002.MSG"}));
  EXPECT_EQ(
      EnvelopeOf("B0000000002-EP004"),
      (std::vector<std::string>{"Message-ID: <B0000000002-EP004@mail.example.com>",
                                "Return-path: postmaster@example.com", "Recipient: postmaster@example.com"}));
  EXPECT_EQ(FieldOf("B0000000002-EP004", "To"), "(none)");
  EXPECT_EQ(FieldOf("B0000000002-EP004", "Status"), "5.1.1");

  // With a sender, both go, each a message of its own.
  Fail("B0000000003", "taro@example.com", "nobody@remote.example");
  EXPECT_EQ(EnvelopeOf("B0000000003-E001")[2], "Recipient: taro@example.com");
  EXPECT_EQ(EnvelopeOf("B0000000003-EP001")[2], "Recipient: postmaster@example.com");
  EXPECT_EQ(FieldOf("B0000000003-EP001", "To"), "taro@example.com");
}

TEST_F(ReportWriter, AReportAboutAReportIsKeptInDeadOnly) {
  settings().local_failures_to_postmaster = 1;
  Fail("B0000000001-E001", "", "taro@remote.example");
  Fail("B0000000002-R0001-EP003", "postmaster@example.com", "taro@remote.example");
  EXPECT_EQ(Entries(Queue()),
            (std::vector<std::string>{"B0000000001-E001.$CP", "B0000000001-E001.MSG",
                                      "B0000000002-R0001-EP003.$CP", "B0000000002-R0001-EP003.MSG"}));
  EXPECT_EQ(Entries(spool_ / "dead"),
            (std::vector<std::string>{"B0000000001-E001.MSG", "B0000000002-R0001-EP003.MSG"}));
  EXPECT_EQ(ReadText(spool_ / "dead" / "B0000000001-E001.MSG"), kMessage);

  // A copy already there is kept; without SaveDead nothing is kept.
  WriteText(spool_ / "dead" / "B0000000003-E001.MSG", "older\r\n");
  Fail("B0000000003-E001", "", "taro@remote.example");
  EXPECT_EQ(ReadText(spool_ / "dead" / "B0000000003-E001.MSG"), "older\r\n");
  settings().save_dead = 0;
  Fail("B0000000004-E001", "", "taro@remote.example");
  EXPECT_FALSE(fs::exists(spool_ / "dead" / "B0000000004-E001.MSG"));
}

TEST_F(ReportWriter, NamesFollowTheMessageAndNeverReplaceAFile) {
  // A retry unit's report, and a forward's (its suffix).
  Fail("B0000000001-R0003", "taro@example.com", "nobody@remote.example", "550 x\r\n", 3);
  EXPECT_TRUE(fs::exists(Queue() / "B0000000001-R0003-E003.RCP"));
  RcpInfo forward = QueueMessage("B0000000002", "taro@example.com", "nobody@remote.example", kMessage);
  forward.mSuffix = "-T001";
  forward.mAnswer = "550 x\r\n";
  ReturnMail("", forward, 1, ReportReason::kUndeliverable);
  EXPECT_TRUE(fs::exists(Queue() / "B0000000002-T001-E001.RCP"));

  // A report of that name still queued (or claimed) stays as it is.
  WriteText(Queue() / "B0000000003-E001.MSG", "queued earlier\r\n.\r\n");
  WriteText(Queue() / "B0000000003-E001.RCP", "Message-ID: <x@y>\r\nReturn-path: \r\nRecipient: a@b\r\n");
  WriteText(Queue() / "B0000000003-E002.$CP", "Message-ID: <x@y>\r\nReturn-path: \r\nRecipient: a@b\r\n");
  Fail("B0000000003", "taro@example.com", "one@remote.example", "550 x\r\n", 1);
  Fail("B0000000003", "taro@example.com", "two@remote.example", "550 x\r\n", 2);
  EXPECT_EQ(MessageOf("B0000000003-E001"), "queued earlier\r\n.\r\n");
  EXPECT_EQ(EnvelopeOf("B0000000003-E001-2")[0], "Message-ID: <B0000000003-E001-2@mail.example.com>");
  EXPECT_EQ(FieldOf("B0000000003-E001-2", "Final-Recipient"), "rfc822; one@remote.example");
  EXPECT_EQ(FieldOf("B0000000003-E002-2", "Final-Recipient"), "rfc822; two@remote.example");
}

TEST_F(ReportWriter, ListRefusalComesFromTheListsRequestAddress) {
  settings().return_mail_envelope = 0;
  const std::string refusal =
      "'taro@example.org' is not the moderator of the 'news@example.com' list.\n"
      "Sorry, only the moderator may send mail to this list.\n";
  Fail("B0000000001", "taro@example.org", "news@example.com", refusal, 1, ReportReason::kListRefusal);
  EXPECT_TRUE(
      MessageOf("B0000000001-E001").starts_with("Subject: Your message to the news mailing list\r\n"));
  EXPECT_EQ(FieldOf("B0000000001-E001", "From"), "news-request@example.com");
  EXPECT_EQ(EnvelopeOf("B0000000001-E001")[1], "Return-path: news-request@example.com");
  EXPECT_EQ(FieldOf("B0000000001-E001", "Status"), "5.2.4");

  // "moderator" in a server's reply makes no list refusal.
  Fail("B0000000002", "taro@example.org", "news@remote.example", "550 5.7.1 ask the moderator\r\n");
  EXPECT_TRUE(MessageOf("B0000000002-E001").starts_with("Subject: Delivery failure\r\n"));
  EXPECT_EQ(FieldOf("B0000000002-E001", "From"), "postmaster@example.org");
  EXPECT_EQ(FieldOf("B0000000002-E001", "Status"), "5.7.1");

  // A request address refused from a request address: the postmaster is
  // told instead.
  Fail("B0000000003", "other-request@example.org", "news@example.com", refusal, 1,
       ReportReason::kListRefusal);
  EXPECT_EQ(EnvelopeOf("B0000000003-E001")[2], "Recipient: postmaster@example.com");
}

TEST_F(ReportWriter, EnvelopeTakesTheAliasTargetOfALocalRoute) {
  AddAlias("a1", "taro@example.com", "hanako@example.com,1,10.0.0.0/8");
  AddAlias("a2", "jiro@example.com", "saburo@example.com,2,10.0.0.0/8");
  AddAlias("a3", "shiro@example.com", "goro");
  Fail("B0000000001", "taro@example.com", "nobody@remote.example");
  Fail("B0000000002", "jiro@example.com", "nobody@remote.example");
  Fail("B0000000003", "shiro@example.com", "nobody@remote.example");
  EXPECT_EQ(EnvelopeOf("B0000000001-E001")[2], "Recipient: hanako@example.com");
  EXPECT_EQ(EnvelopeOf("B0000000002-E001")[2], "Recipient: jiro@example.com");
  EXPECT_EQ(EnvelopeOf("B0000000003-E001")[2], "Recipient: goro@example.com");
  // The To field keeps the address the message came from.
  EXPECT_EQ(FieldOf("B0000000001-E001", "To"), "taro@example.com");
}

TEST_F(ReportWriter, LgwanRewritesByTheAliasRoutes) {
  WriteText(program_ / "gateway.dat", "remote.example,10.1.2.3\r\nother.example,192.0.2.1\r\n");
  // Recipients on the far side and their local names.
  AddAlias("r0", "lg0@example.com", "user0@example.org,0,10.0.0.0/8");
  AddAlias("r1", "lg1@example.com", "user1@example.org,1,10.0.0.0/8");
  AddAlias("r2", "lg2@example.com", "user2@example.org,2,10.0.0.0/8");
  AddAlias("r3", "lg3@example.com", "user3@example.org,0");
  // Senders with local names.
  AddAlias("s0", "ext@remote.example", "inner@example.org,0,192.0.2.0/24");
  AddAlias("s1", "ext@far.example", "inner2@example.org,0,192.0.2.0/24");
  struct Case {
    DWORD lgwan;
    const char* recipient;
    const char* sender;
    const char* new_recipient;
    const char* new_sender;
  };
  const Case cases[] = {
      // LGWAN off: nothing changes.
      {0, "lg3@example.com", "a@other.example", "lg3@example.com", "a@other.example"},
      // Route 0 with a pattern: converted unless the sender's gateway matches.
      {1, "lg0@example.com", "a@remote.example", "lg0@example.com", "a@remote.example"},
      {1, "lg0@example.com", "a@other.example", "user0@example.org", "a@other.example"},
      // Route 2: converted only when it matches.
      {1, "lg2@example.com", "a@remote.example", "user2@example.org", "a@remote.example"},
      {1, "lg2@example.com", "a@other.example", "lg2@example.com", "a@other.example"},
      // Route 1: never by the recipient's alias.
      {1, "lg1@example.com", "a@remote.example", "lg1@example.com", "a@remote.example"},
      // Route 0 without a pattern; the sender's local name follows.
      {1, "lg3@example.com", "ext@remote.example", "user3@example.org", "inner@example.org"},
      // A foreign recipient: a sender with a "0," local name forces it.
      {1, "x@nowhere.example", "ext@far.example", "x@nowhere.example", "inner2@example.org"},
      {1, "x@nowhere.example", "a@far.example", "x@nowhere.example", "a@far.example"},
  };
  for (const Case& c : cases) {
    settings().lgwan = c.lgwan;
    std::string recipient = c.recipient, sender = c.sender;
    LGWANRewrite(recipient, sender);
    EXPECT_EQ(recipient, c.new_recipient) << c.recipient << " from " << c.sender;
    EXPECT_EQ(sender, c.new_sender) << c.recipient << " from " << c.sender;
  }

  // The report names the rewritten addresses and goes to the rewritten
  // sender; its delivery-status part keeps the recipient as queued.
  settings().lgwan = 1;
  Fail("B0000000001", "ext@remote.example", "lg3@example.com");
  EXPECT_EQ(EnvelopeOf("B0000000001-E001")[2], "Recipient: inner@example.org");
  EXPECT_NE(MessageOf("B0000000001-E001").find("following recipients:\r\nuser3@example.org\r\n"),
            std::string::npos);
  EXPECT_EQ(FieldOf("B0000000001-E001", "Final-Recipient"), "rfc822; lg3@example.com");
}

}  // namespace
}  // namespace orvel::delivery::test
