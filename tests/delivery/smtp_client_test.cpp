// The SMTP client against a scripted server: the commands it sends, byte
// for byte, for each kind of route and server answer; what the message's
// lists hold afterwards; which recipient is left pending; and the failure
// texts of a silent, refusing or stopping peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/mailtext/base64.h"
#include "common/service/service_state.h"
#include "delivery/marker_lists.h"
#include "delivery/mx_cache.h"
#include "delivery/smtp_auth_client.h"
#include "delivery/smtp_client.h"
#include "delivery/smtp_data.h"
#include "delivery/smtp_reply.h"
#include "tests/delivery/smtp_peer.h"
#include "tests/delivery/spool_fixture.h"
#include "tests/fixtures/test_certificate.h"

namespace orvel::delivery::test {
namespace {

// Lets SendGlbalMail deliver a queued message to a ScriptedPeer and compares both sides
// afterwards: the commands the peer received, and the result, the answer and the lists the client
// left. A test fills the script, builds the peer from it, and only then calls Prepare, which needs
// the peer's port and loads rcp_ with the first recipient. SendGlbalMail reads further recipients
// itself through the open envelope. The last three tests feed the reply parser, the data encoder
// and the choice of mechanism directly, with no connection.
const ScriptedPeer::Table kPlainPeer = {
    {"EHLO", "250-peer.test\r\n250-SIZE 1000000\r\n250 8BITMIME\r\n"},
    {"HELO", "250 peer.test\r\n"},
    {"MAIL", "250 2.1.0 ok\r\n"},
    {"RCPT", "250 2.1.5 ok\r\n"},
    {"DATA", "354 go ahead\r\n"},
    {"QUIT", "221 2.0.0 bye\r\n"},
};

// The table with some entries put first.
ScriptedPeer::Table With(ScriptedPeer::Table first, const ScriptedPeer::Table& rest = kPlainPeer) {
  // The order matters: the peer answers with the first entry that the command begins with. "RCPT
  // TO:<b@" must stand before the plain "RCPT", or b would be accepted like the others.
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// Three recipients of one domain and one of another: a connection for x.test takes a, b and c, and
// reads d only to find that it belongs elsewhere.
const std::vector<std::string> kFourRecipients = {"a@x.test", "b@x.test", "c@x.test", "d@y.test"};

// Holds one delivery's state in rcp_ and its open envelope in reader_. Prepare may be called again
// in the same test, but the reader has to be closed and the ".$NG" list or the queue emptied
// first, so that nothing of the last delivery shows up in the next.
class SmtpClient : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    AgentSettings& s = settings();
    s.esmtp = 1;
    s.recv_data_timeout = 5;
    s.send_data_timeout = 5;
    // Not the limit of the wait, which is recv_data_timeout: a greeting slower than this still
    // leads to a delivery, but costs the domain its cache entry.
    s.greeting_timeout = 10;
    s.send_gateway.clear();
    s.include_forward = 1;
    s.mx_cash_live_time = 3600;
    s.domain_names_are_local = {"local.test"};
    s.check_local_domain_ip = 0;
  }
  void TearDown() override {
    // A flag left set would end the next test's delivery with 451.
    common::ServiceStopFlag() = false;
    SpoolTest::TearDown();
  }

  // A queued message as the engine holds it: envelope open, the first
  // recipient in mTo, the route set to the peer.
  void Prepare(const std::vector<std::string>& recipients, int port,
               const std::string& text = "Subject: t\r\n\r\nline\r\n..dot\r\n.\r\n") {
    const std::string name = Queue(1, "s@o.test", recipients);
    // The text is stored as it goes over the wire, with leading dots doubled and the end line
    // included.
    ASSERT_TRUE(PublishData(queue() + name + ".MSG", text, true));
    // Comes before the assignments below because it resets the record; the port 25 given here is
    // replaced by the peer's.
    InitRCP(rcp_, 25);
    ASSERT_TRUE(reader_.Open(queue() + name + ".RCP"));
    std::string line;
    // Two lines stand ahead of the recipients. They have to be read off, or ReadNextRecipient
    // would start on them.
    reader_.NextLine(line);
    reader_.NextLine(line);
    // rcp_ only points to the reader, which must stay open until SendGlbalMail returns.
    rcp_.mRcpStream = &reader_;
    ASSERT_TRUE(ReadNextRecipient(rcp_));
    rcp_.mFrom = "s@o.test";
    rcp_.mHost = "host.test";
    rcp_.mQueueId = name;
    rcp_.mMsgId = name + "@host.test";
    rcp_.mMSG = queue() + name + ".MSG";
    rcp_.mOKList = queue() + name + ".$OK";
    rcp_.mNGList = queue() + name + ".$NG";
    // The route is set by hand, so no name server takes part in these tests.
    rcp_.mServer = "127.0.0.1";
    rcp_.mPort = port;
    rcp_.mInTime = 1;
    // Cleared after the first read, so that true afterwards means the delivery itself read a
    // recipient it did not handle.
    rcp_.mReadResult = false;
  }

  // The result of the read is not checked, so a list that cannot be read counts as empty.
  std::vector<std::string> List(const std::string& path) {
    std::vector<std::string> lines;
    ReadListLines(path, lines);
    return lines;
  }

  orvel::test::TestCertificate Certificate() {
    orvel::test::TestCertificate c;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_TRUE(orvel::test::WriteTestCertificate(root_, c));
    return c;
  }

  RcpInfo rcp_;
  EnvelopeReader reader_;
};

struct Transcript {
  const char* name;
  // Runs after Prepare, so its changes to the route are not overwritten.
  std::function<void(AgentSettings&, RcpInfo&)> setup;
  ScriptedPeer::Table replies;
  // The answer to the message text. The answer to the DATA command itself is an entry in replies.
  std::string data_reply;
  std::vector<std::string> commands;
  // 1 when the whole delivery succeeded, otherwise the reply code of the refusal, even if other
  // recipients were accepted.
  int result;
  std::vector<std::string> not_delivered;  // ".$NG" afterwards
  std::string pending;                     // mTo afterwards ("" : not pending)
  // Last and with a default, so that only the row with a refused greeting has to give it.
  const char* greeting = "220 peer.test ESMTP\r\n";
};

TEST_F(SmtpClient, Transcripts) {
  const auto none = [](AgentSettings&, RcpInfo&) {};
  // Also expected where a recipient or DATA is refused: one refused RCPT does not keep the others
  // from being sent, and QUIT closes the dialogue in each case.
  const std::vector<std::string> full = {"EHLO host.test",
                                         "MAIL FROM:<s@o.test>",
                                         "RCPT TO:<a@x.test>",
                                         "RCPT TO:<b@x.test>",
                                         "RCPT TO:<c@x.test>",
                                         "DATA",
                                         "QUIT"};
  const Transcript cases[] = {
      {"one connection for the three recipients of one domain",
       none,
       kPlainPeer,
       "250 ok\r\n",
       full,
       1,
       {},
       "d@y.test"},
      {"a refused recipient is the only one not delivered",
       none,
       With({{"RCPT TO:<b@", "550 5.1.1 unknown\r\n"}}),
       "250 ok\r\n",
       full,
       550,
       {"b@x.test"},
       "d@y.test"},
      {"a temporary refusal likewise",
       none,
       With({{"RCPT TO:<c@", "451 4.3.0 later\r\n"}}),
       "250 ok\r\n",
       full,
       451,
       {"c@x.test"},
       "d@y.test"},
      {"a final reply that names one address fails them all",
       none,
       kPlainPeer,
       "550 5.1.1 <b@x.test> unknown\r\n",
       full,
       550,
       {"a@x.test", "b@x.test", "c@x.test"},
       "d@y.test"},
      {"a refused DATA fails them all",
       none,
       With({{"DATA", "554 5.3.0 no\r\n"}}),
       "",
       full,
       554,
       {"a@x.test", "b@x.test", "c@x.test"},
       "d@y.test"},
      {"HELO only without ESMTP",
       [](AgentSettings& s, RcpInfo&) { s.esmtp = 0; },
       With({{"EHLO", "250-peer\r\n250 STARTTLS\r\n"}}),
       "250 ok\r\n",
       {"HELO host.test", "MAIL FROM:<s@o.test>", "RCPT TO:<a@x.test>", "RCPT TO:<b@x.test>",
        "RCPT TO:<c@x.test>", "DATA", "QUIT"},
       1,
       {},
       "d@y.test"},
      {"a refused EHLO falls back to HELO, without STARTTLS or AUTH",
       [](AgentSettings& s, RcpInfo& r) {
         // Authentication is fully set up and the route is a gateway, so its absence from the
         // commands is due to the HELO fallback alone, which brings no list of mechanisms.
         s.smtp_auth_mode = "PLAIN LOGIN CRAM-MD5";
         s.smtp_auth_pass = "pw";
         r.mGateway.gateway = true;
       },
       With({{"EHLO", "502 5.5.2 no\r\n"}}),
       "250 ok\r\n",
       {"EHLO host.test", "HELO host.test", "MAIL FROM:<s@o.test>", "RCPT TO:<a@x.test>",
        "RCPT TO:<b@x.test>", "RCPT TO:<c@x.test>", "DATA", "QUIT"},
       1,
       {},
       "d@y.test"},
      {"a refused greeting cuts: the recipient is not delivered, the next one is pending",
       none,
       kPlainPeer,
       "",
       {"QUIT"},
       554,
       {"a@x.test"},
       "b@x.test",
       "554 5.7.1 go away\r\n"},
      {"a route found through MX never authenticates",
       [](AgentSettings& s, RcpInfo&) {
         // Mechanism, password and offer are all there. Only mGateway.gateway, which InitRCP
         // leaves false, keeps the client from authenticating.
         s.smtp_auth_mode = "CRAM-MD5";
         s.smtp_auth_pass = "pw";
       },
       With({{"EHLO", "250-peer\r\n250 AUTH CRAM-MD5\r\n"}}),
       "250 ok\r\n",
       full,
       1,
       {},
       "d@y.test"},
      {"a gateway of mode 0 never authenticates",
       [](AgentSettings& s, RcpInfo& r) {
         s.smtp_auth_mode = "CRAM-MD5";
         s.smtp_auth_pass = "pw";
         r.mGateway.gateway = true;
         // Mode "0" switches authentication off for this gateway although the general settings
         // would allow it.
         r.mGateway.mode = "0";
       },
       With({{"EHLO", "250-peer\r\n250 AUTH CRAM-MD5\r\n"}}),
       "250 ok\r\n",
       full,
       1,
       {},
       "d@y.test"},
      {"PLAIN and LOGIN are never sent without TLS",
       [](AgentSettings& s, RcpInfo& r) {
         // Both mechanisms hand over the password in readable form. The client leaves AUTH out and
         // still delivers the message.
         s.smtp_auth_mode = "PLAIN LOGIN";
         s.smtp_auth_pass = "pw";
         r.mGateway.gateway = true;
       },
       With({{"EHLO", "250-peer\r\n250 AUTH PLAIN LOGIN\r\n"}}),
       "250 ok\r\n",
       full,
       1,
       {},
       "d@y.test"},
      {"lower-case keywords with SelectCase 1",
       [](AgentSettings& s, RcpInfo&) { s.select_case = 1; },
       kPlainPeer,
       "250 ok\r\n",
       {"EHLO host.test", "MAIL from:<s@o.test>", "RCPT to:<a@x.test>", "RCPT to:<b@x.test>",
        "RCPT to:<c@x.test>", "DATA", "QUIT"},
       1,
       {},
       "d@y.test"},
  };
  for (const Transcript& c : cases) {
    SCOPED_TRACE(c.name);
    InitRCP(rcp_, 25);
    // Undoes what the setup of an earlier row changed. Clearing the mode is enough to turn
    // authentication off, so the password may stay.
    settings().esmtp = 1;
    settings().select_case = 2;
    settings().smtp_auth_mode.clear();
    ScriptedPeer::Script script;
    script.replies = c.replies;
    script.data_reply = c.data_reply;
    script.greeting = c.greeting;
    // Built before Prepare, which needs its port, and anew for each row, so that commands() holds
    // one dialogue only.
    ScriptedPeer peer(script);
    Prepare(kFourRecipients, peer.port());
    c.setup(settings(), rcp_);
    EXPECT_EQ(SendGlbalMail(rcp_), c.result);
    EXPECT_EQ(peer.commands(), c.commands);
    EXPECT_EQ(List(rcp_.mNGList), c.not_delivered);
    // Holds for the delivered rows as well: the client leaves no ".$OK" file behind.
    EXPECT_FALSE(PathExists(rcp_.mOKList));
    EXPECT_EQ(rcp_.mReadResult, !c.pending.empty());
    if (!c.pending.empty()) {
      EXPECT_EQ(rcp_.mTo, c.pending);
    }
    // The next row queues under the same number, so an old list would add its addresses to that
    // row's.
    DeleteFileWait(rcp_.mNGList);
    reader_.Close();
  }
}

TEST_F(SmtpClient, TextArrivesTransparentAndSentToListsTheAccepted) {
  ScriptedPeer::Script script;
  script.replies = With({{"RCPT TO:<b@", "550 no\r\n"}});
  ScriptedPeer peer(script);
  Prepare({"a@x.test", "b@x.test", "c@x.test"}, peer.port(),
          "Subject: t\r\n\r\n..leading dot\r\nbare\rcr\r\n.\r\nnever sent\r\n");
  EXPECT_EQ(SendGlbalMail(rcp_), 550);
  // The doubled dot is passed on as stored, the bare CR becomes a full line end, and nothing after
  // the end line is sent.
  EXPECT_EQ(peer.data(), "Subject: t\r\n\r\n..leading dot\r\nbare\r\ncr\r\n.\r\n");
  // Each accepted address is followed by a blank, the last one too. The refused b is left out.
  EXPECT_EQ(rcp_.mSentTo, "a@x.test c@x.test ");
  EXPECT_EQ(rcp_.mOKCount, 2u);
  // The refusal is kept although the peer accepted the message text afterwards, so the report can
  // say why b failed.
  EXPECT_EQ(rcp_.mAnswer, "550 no\r\n");
  EXPECT_FALSE(rcp_.mReadResult);  // the envelope is used up; mTo keeps the last one
  EXPECT_EQ(rcp_.mTo, "c@x.test");
}

TEST_F(SmtpClient, AddressesThatWouldChangeTheCommandAreNeverSent) {
  ScriptedPeer::Script script;
  script.replies = kPlainPeer;
  ScriptedPeer peer(script);
  Prepare({"a@x.test", "b@x.test"}, peer.port());
  // A bare CR (as a forward address can hold) would end the command early.
  rcp_.mTo = "a@x.test\rRSET";
  // The code is the client's own: no command for this address reaches the peer, and the delivery
  // goes on with b.
  EXPECT_EQ(SendGlbalMail(rcp_), 553);
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"EHLO host.test", "MAIL FROM:<s@o.test>",
                                                       "RCPT TO:<b@x.test>", "DATA", "QUIT"}));
  // The address comes back whole, with its CR, so a bare CR does not split a list line.
  EXPECT_EQ(List(rcp_.mNGList), std::vector<std::string>{"a@x.test\rRSET"});
  EXPECT_EQ(rcp_.mAnswer, "553 5.1.3 The recipient address cannot be sent in SMTP.\r\n");
}

TEST_F(SmtpClient, UnreadableMessageIsNeverSentEmpty) {
  ScriptedPeer::Script script;
  script.replies = kPlainPeer;
  ScriptedPeer peer(script);
  Prepare({"a@x.test", "b@x.test"}, peer.port());
  // Removed only after Prepare, so the envelope and both recipients are still in order when the
  // client looks for the text.
  ASSERT_TRUE(DeleteFileWait(rcp_.mMSG));
  EXPECT_EQ(SendGlbalMail(rcp_), 451);
  // The client stops before DATA. Once the peer has answered 354, closing the text properly would
  // deliver an empty message.
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"EHLO host.test", "MAIL FROM:<s@o.test>",
                                                       "RCPT TO:<a@x.test>", "RCPT TO:<b@x.test>", "QUIT"}));
  // Both had been accepted by the peer, yet without the text neither counts as delivered.
  EXPECT_EQ(List(rcp_.mNGList), (std::vector<std::string>{"a@x.test", "b@x.test"}));
  EXPECT_EQ(rcp_.mOKCount, 0u);
}

TEST_F(SmtpClient, AuthOverStartTlsChoosesByTheFixedOrder) {
  const orvel::test::TestCertificate cert = Certificate();
  // LOGIN is expected although PLAIN comes first both here and in the peer's offer: neither order
  // decides.
  settings().smtp_auth_mode = "PLAIN LOGIN";
  ScriptedPeer::Script script;
  script.certificate = cert.certificate_file;
  script.key = cert.key_file;
  script.replies = With({{"EHLO", "250-peer\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n"},
                         {"STARTTLS", "220 2.0.0 go\r\n"},
                         {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
                         {common::Base64Encode("gw-user"), "334 UGFzc3dvcmQ6\r\n"},
                         {common::Base64Encode("gw-secret"), "235 2.7.0 ok\r\n"}});
  ScriptedPeer peer(script);
  Prepare({"a@x.test"}, peer.port());
  // The user and password of the route are used here; smtp_auth_id and smtp_auth_pass are not set
  // by this test.
  rcp_.mGateway.gateway = true;
  rcp_.mGateway.mode = "1";
  rcp_.mGateway.user = "gw-user";
  rcp_.mGateway.password = "gw-secret";
  settings().senderlog_enabled = 1;
  fs::create_directories(spool("senderlog"));
  EXPECT_EQ(SendGlbalMail(rcp_), 1);
  // EHLO is sent again after STARTTLS, because what the peer offered before encryption no longer
  // counts. The two answer lines are recorded as commands.
  EXPECT_EQ(peer.commands(),
            (std::vector<std::string>{"EHLO host.test", "STARTTLS", "EHLO host.test", "AUTH LOGIN",
                                      common::Base64Encode("gw-user"), common::Base64Encode("gw-secret"),
                                      "MAIL FROM:<s@o.test>", "RCPT TO:<a@x.test>", "DATA", "QUIT"}));
  // The test never sets this; the client does so once STARTTLS has succeeded.
  EXPECT_EQ(rcp_.mTLS, 1);
  // Neither answer line reaches the senderlog.
  std::string log;
  for (const std::string& f : Files("senderlog")) {
    std::string text;
    platform::ReadFile(spool("senderlog") + f, text);
    log += text;
  }
  // Finding the AUTH command proves that the log was written, without which the two checks below
  // would pass on an empty text.
  EXPECT_NE(log.find("SendMailMess:AUTH LOGIN"), std::string::npos);
  EXPECT_EQ(log.find(common::Base64Encode("gw-secret")), std::string::npos);
  EXPECT_EQ(log.find(common::Base64Encode("gw-user")), std::string::npos);
}

TEST_F(SmtpClient, CramMd5AnswersTheChallengeOverAPlainConnection) {
  const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
  // The example exchange of RFC 2195.
  const std::string answer = common::Base64Encode("tim b913a602c7eda7a495b4e6e7334d3890");
  // The answer is the user name, a blank and the HMAC-MD5 of the challenge in hex, keyed with the
  // password. It is checked here before the Base64 form goes over the wire.
  EXPECT_EQ(CramMd5Answer("tim", "tanstaaftanstaaf", challenge), "tim b913a602c7eda7a495b4e6e7334d3890");
  settings().smtp_auth_mode = "CRAM-MD5 PLAIN";
  // The route brings no user of its own, so these general settings supply the name and password.
  settings().smtp_auth_id = "tim";
  settings().smtp_auth_pass = "tanstaaftanstaaf";
  ScriptedPeer::Script script;
  script.replies = With({{"EHLO", "250-peer\r\n250 AUTH PLAIN CRAM-MD5\r\n"},
                         {"AUTH CRAM-MD5", "334 " + common::Base64Encode(challenge) + "\r\n"},
                         {answer, "235 ok\r\n"}});
  ScriptedPeer peer(script);
  Prepare({"a@x.test"}, peer.port());
  rcp_.mGateway.gateway = true;
  EXPECT_EQ(SendGlbalMail(rcp_), 1);
  const std::vector<std::string> sent = peer.commands();
  // Guards the two indexes below, which would otherwise read past the end after a failed dialogue.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[1], "AUTH CRAM-MD5");
  EXPECT_EQ(sent[2], answer);
}

TEST_F(SmtpClient, RefusedAuthCutsTheDialogue) {
  settings().smtp_auth_mode = "CRAM-MD5";
  settings().smtp_auth_pass = "wrong";
  ScriptedPeer::Script script;
  // Built without kPlainPeer. The empty key matches any line, here the computed answer to the
  // challenge, and so has to stand last.
  script.replies = {{"EHLO", "250-peer\r\n250 AUTH CRAM-MD5\r\n"},
                    {"AUTH CRAM-MD5", "334 PDEyMz4=\r\n"},
                    {"QUIT", "221 bye\r\n"},
                    {"", "535 5.7.8 no\r\n"}};
  ScriptedPeer peer(script);
  Prepare({"a@x.test", "b@x.test"}, peer.port());
  rcp_.mGateway.gateway = true;
  EXPECT_EQ(SendGlbalMail(rcp_), 535);
  EXPECT_EQ(peer.commands().back(), "QUIT");
  // Only the recipient in hand fails. The next one has been read and waits in mTo, as after a
  // refused greeting.
  EXPECT_EQ(List(rcp_.mNGList), std::vector<std::string>{"a@x.test"});
  EXPECT_EQ(rcp_.mTo, "b@x.test");
}

TEST_F(SmtpClient, TlsFromTheFirstByte) {
  const orvel::test::TestCertificate cert = Certificate();
  ScriptedPeer::Script script;
  script.certificate = cert.certificate_file;
  script.key = cert.key_file;
  script.implicit_tls = true;
  // STARTTLS is offered on purpose, to show that the client passes it over on a connection that is
  // encrypted already.
  script.replies = With({{"EHLO", "250-peer\r\n250 STARTTLS\r\n"}});
  ScriptedPeer peer(script);
  Prepare({"a@x.test"}, peer.port());
  // Makes the client start the TLS handshake before it waits for the greeting.
  rcp_.mTLS = 1;
  EXPECT_EQ(SendGlbalMail(rcp_), 1);
  // Already encrypted: no STARTTLS on top.
  EXPECT_EQ(peer.commands(), (std::vector<std::string>{"EHLO host.test", "MAIL FROM:<s@o.test>",
                                                       "RCPT TO:<a@x.test>", "DATA", "QUIT"}));
}

// A reply of any length is read to its end: a long EHLO reply (its
// STARTTLS beyond the first 1,023 bytes) or a long final reply does not
// stop the delivery; the reply the client keeps for its traces and reports
// is the first 1,023 bytes.
TEST_F(SmtpClient, RepliesOfAnyLengthAreReadToTheirEnd) {
  const orvel::test::TestCertificate cert = Certificate();
  std::string long_ehlo = "250-peer.test\r\n";
  // The 50 lines add 10 * 36 + 40 * 37 = 1,840 bytes. With the first line of 15 bytes, STARTTLS
  // begins at offset 1,855.
  for (int i = 0; i < 50; ++i) long_ehlo += "250-X-EXTENSION-" + std::to_string(i) + " with a long text\r\n";
  long_ehlo += "250 STARTTLS\r\n";
  // Checks the premise: if the filler were ever shortened, the test would pass without testing a
  // long reply.
  ASSERT_GT(long_ehlo.size(), 1500u);
  const std::string long_line(1800, 'k');
  struct Case {
    const char* name;
    ScriptedPeer::Table replies;
    std::string data_reply;
    std::vector<std::string> commands;
  };
  // STARTTLS among the commands shows that the last line of the long reply was found.
  const std::vector<std::string> with_tls = {
      "EHLO host.test", "STARTTLS", "EHLO host.test", "MAIL FROM:<s@o.test>", "RCPT TO:<a@x.test>",
      "DATA",           "QUIT"};
  const Case cases[] = {
      {"long EHLO reply", With({{"EHLO", long_ehlo}, {"STARTTLS", "220 2.0.0 go\r\n"}}),
       "250 2.0.0 queued\r\n", with_tls},
      {"long final reply", With({{"EHLO", long_ehlo}, {"STARTTLS", "220 2.0.0 go\r\n"}}),
       "250 2.0.0 " + long_line + "\r\n", with_tls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer::Script script;
    script.certificate = cert.certificate_file;
    script.key = cert.key_file;
    script.replies = c.replies;
    script.data_reply = c.data_reply;
    ScriptedPeer peer(script);
    Prepare({"a@x.test"}, peer.port());
    EXPECT_EQ(SendGlbalMail(rcp_), 1);
    EXPECT_EQ(peer.commands(), c.commands);
    EXPECT_EQ(rcp_.mTLS, 1);
    EXPECT_LE(rcp_.mAnswer.size(), 1023u);
    reader_.Close();
    // Empties the whole queue, because the next round queues a message under the same number.
    fs::remove_all(queue());
    fs::create_directories(queue());
  }
}

// The TLS hello names the server only when it is a host name (RFC 6066):
// never an address.
TEST_F(SmtpClient, TheTlsHelloNamesHostsNotAddresses) {
  for (const auto& [name, expected] : std::vector<std::pair<std::string, bool>>{{"mx.example.test", true},
                                                                                {"localhost", true},
                                                                                {"127.0.0.1", false},
                                                                                {"::1", false},
                                                                                {"2001:db8::25", false},
                                                                                {"[192.0.2.1]", false},
                                                                                {"", false}}) {
    EXPECT_EQ(IsServerName(name), expected) << name;
  }
  const orvel::test::TestCertificate cert = Certificate();
  ScriptedPeer::Script script;
  script.certificate = cert.certificate_file;
  script.key = cert.key_file;
  script.implicit_tls = true;
  script.replies = kPlainPeer;
  ScriptedPeer peer(script);
  Prepare({"a@x.test"}, peer.port());
  rcp_.mTLS = 1;
  EXPECT_EQ(SendGlbalMail(rcp_), 1);
  // One handshake, and no name in it: the client connects to 127.0.0.1. A peer that had seen no
  // handshake would give an empty vector instead.
  EXPECT_EQ(peer.server_names(), (std::vector<std::string>{""}));
}

TEST_F(SmtpClient, FailedConnectionsAndSilentPeers) {
  // Nobody listens: no connection, the recipient is not delivered, the
  // next one is pending, and the domain's cache entry goes.
  {
    int port = 0;
    {
      // Built only to be given a free port, then destroyed, so that a connection to that port is
      // refused.
      ScriptedPeer gone(ScriptedPeer::Script{});
      port = gone.port();
    }
    Prepare({"a@x.test", "b@x.test"}, port);
    // Planted so that its removal can be seen. A host that cannot be reached must not be taken
    // from the cache again.
    SetMXCashList("x.test", "127.0.0.1");
    ASSERT_FALSE(MxCachePath("x.test").empty());
    // 0 stands for no connection at all, while a peer that connects and then fails gives 451, as
    // below.
    EXPECT_EQ(SendGlbalMail(rcp_), 0);
    EXPECT_EQ(rcp_.mAnswer, "451 socket connect failed.");
    EXPECT_EQ(List(rcp_.mNGList), std::vector<std::string>{"a@x.test"});
    EXPECT_EQ(rcp_.mTo, "b@x.test");
    EXPECT_FALSE(PathExists(MxCachePath("x.test")));
    DeleteFileWait(rcp_.mNGList);
    reader_.Close();
  }
  // A peer that never greets: the time-out text with the socket error.
  {
    settings().recv_data_timeout = 1;
    ScriptedPeer::Script script;
    // With an empty greeting the peer accepts the connection and says nothing.
    script.greeting.clear();
    ScriptedPeer peer(script);
    Prepare({"a@x.test"}, peer.port());
    EXPECT_EQ(SendGlbalMail(rcp_), 451);
    // 110 is ETIMEDOUT on Linux; another platform would have another number here.
    EXPECT_EQ(rcp_.mAnswer, "451 Requested action aborted: error in processing.(code=110/ffffffff)\n");
    EXPECT_EQ(List(rcp_.mNGList), std::vector<std::string>{"a@x.test"});
    DeleteFileWait(rcp_.mNGList);
    reader_.Close();
  }
  // A stop ends the wait at once.
  {
    // Far longer than the five seconds allowed below, so only the stop can end the wait in time.
    settings().recv_data_timeout = 600;
    ScriptedPeer::Script script;
    script.greeting.clear();
    ScriptedPeer peer(script);
    Prepare({"a@x.test"}, peer.port());
    std::thread stopper([] {
      // Gives the client time to connect and begin waiting before the stop comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      common::ServiceStopFlag() = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendGlbalMail(rcp_), 451);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(rcp_.mAnswer, "451 Requested action aborted: stoped in processing.");
  }
}

TEST_F(SmtpClient, SlowGreetingDropsTheCacheEntryEvenWhenDelivered) {
  settings().greeting_timeout = 1;
  ScriptedPeer::Script script;
  script.replies = kPlainPeer;
  // 1.3 seconds is over the greeting limit of 1 but under the receive time-out of 5, so the
  // message is delivered and the entry still goes.
  script.greeting_delay_ms = 1300;
  ScriptedPeer peer(script);
  Prepare({"a@x.test"}, peer.port());
  SetMXCashList("x.test", "127.0.0.1");
  ASSERT_TRUE(PathExists(MxCachePath("x.test")));
  EXPECT_EQ(SendGlbalMail(rcp_), 1);
  EXPECT_FALSE(PathExists(MxCachePath("x.test")));
}

TEST_F(SmtpClient, GatewayConnectionSetsLocalRecipientsAside) {
  settings().send_gateway = "gateway.test";
  ScriptedPeer::Script script;
  script.replies = kPlainPeer;
  ScriptedPeer peer(script);
  Prepare({"a@x.test", "me@local.test", "d@y.test"}, peer.port());
  // A gateway connection is not bound to one domain: x.test and y.test share it, and only the
  // local address is left out.
  rcp_.mGateway.gateway = true;
  // Neither 1 nor a reply code: nothing was refused, but a recipient is still to be delivered.
  EXPECT_EQ(SendGlbalMail(rcp_), -1);
  EXPECT_EQ(peer.commands(),
            (std::vector<std::string>{"EHLO host.test", "MAIL FROM:<s@o.test>", "RCPT TO:<a@x.test>",
                                      "RCPT TO:<d@y.test>", "DATA", "QUIT"}));
  // The local one waits in ".$NG" for a later pass; the delivered ones
  // count for the outlog line.
  EXPECT_EQ(List(rcp_.mNGList), std::vector<std::string>{"me@local.test"});
  EXPECT_EQ(rcp_.mOKCount, 2u);
  // The separate list of local recipients is gone by the end; its address has reached ".$NG".
  EXPECT_FALSE(PathExists(common::WithExtension(rcp_.mNGList, common::kLocalListExtension)));
}

TEST_F(SmtpClient, StopInTheRecipientPhaseLeavesTheRestUnread) {
  ScriptedPeer::Script script;
  script.replies = kPlainPeer;
  // The stop comes while b's command is being handled, after a has been accepted and before any
  // DATA.
  script.on_command = [](const std::string& line) {
    if (line == "RCPT TO:<b@x.test>") common::ServiceStopFlag() = true;
  };
  ScriptedPeer peer(script);
  Prepare(kFourRecipients, peer.port());
  EXPECT_EQ(SendGlbalMail(rcp_), 451);
  // rfind with position 0 tests only how the answer begins, so further text may follow.
  EXPECT_EQ(rcp_.mAnswer.rfind("451 Requested action aborted: stoped in processing.", 0), 0u);
  // a and b were taken or b's answer was lost to the stop: either way
  // neither was delivered. Nothing is pending; c and d are still unread
  // for the queue to keep.
  std::vector<std::string> undelivered = List(rcp_.mNGList);
  // Sorted because the order in which the two reach the list is not part of the rule.
  std::sort(undelivered.begin(), undelivered.end());
  EXPECT_EQ(undelivered, (std::vector<std::string>{"a@x.test", "b@x.test"}));
  // Differs from a refused greeting, where the next recipient has already been read. Here c must
  // stay in the envelope, or it would be lost to the queue.
  EXPECT_FALSE(rcp_.mReadResult);
  std::string next;
  ASSERT_TRUE(reader_.NextLine(next));
  EXPECT_EQ(next, "Recipient: c@x.test");
}

TEST(SmtpReply, CompleteReplies) {
  struct Case {
    const char* text;
    // Bytes up to the end of the last line, or 0 while the reply is incomplete. In the fifth case
    // 7 + 5 = 12, which leaves "354 x" for the next reply. A bare LF also ends a line, and a code
    // of four digits never completes.
    std::size_t length;
    int code;
  } cases[] = {
      {"250 ok\r\n", 8, 250},
      {"250-a\r\n250 b\r\n", 14, 250},
      {"250-a\r\n250-b\r\n", 0, 250},
      {"250\r\n", 5, 250},
      {"250-a\r\n250\r\n354 x\r\n", 12, 250},
      {"250 ok", 0, 250},
      {"\r\n", 2, 0},
      {"2500 x\r\n", 0, 2500},
      {"451 later\n", 10, 451},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SmtpReplyLength(c.text), c.length) << c.text;
    EXPECT_EQ(SmtpReplyCode(c.text), c.code) << c.text;
  }
}

TEST(SmtpData, WireFormOfMessageFiles) {
  struct Case {
    // The file may lack its last line end or its end line, and Finish adds just what is missing:
    // "a\r\nb" gains both, a complete file gains nothing. A dot that comes to begin a line because
    // a bare CR was turned into a line end has to be doubled, or the peer would drop it or take it
    // for the end.
    const char* file;
    const char* wire;
  } cases[] = {
      {"a\r\nb\r\n.\r\n", "a\r\nb\r\n.\r\n"},
      {"a\nb\n.\n", "a\r\nb\r\n.\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"a\r\nb", "a\r\nb\r\n.\r\n"},
      {"", ".\r\n"},
      {"..x\r\n.\r\n", "..x\r\n.\r\n"},
      // A bare CR or LF inside a line is a line end on the wire.
      {"one\rtwo\r\n.\r\n", "one\r\ntwo\r\n.\r\n"},
      {"a\r\r\n.\r\n", "a\r\n\r\n.\r\n"},
      // A dot after a bare CR was never doubled by the sender.
      {"one\r.two\r\n.\r\n", "one\r\n..two\r\n.\r\n"},
      {"one\r.\r\n.\r\n", "one\r\n..\r\n.\r\n"},
      {".\rx\r\n.\r\n", "..\r\nx\r\n.\r\n"},
      // Text after the end line is never sent.
      {"a\r\n.\r\nQUIT\r\n", "a\r\n.\r\n"},
      {"a\r\n.", "a\r\n.\r\n"},
  };
  for (const Case& c : cases) {
    // Cuts the text at each position, both ends included, so that a CR, LF or dot at the edge of a
    // block is treated as if the text came whole.
    for (std::size_t split = 0; split <= std::strlen(c.file); ++split) {
      DataEncoder encoder;
      std::string out;
      const std::string_view file(c.file);
      // Add returns false once the end line has been seen, and the rest of the file must then not
      // be added.
      if (encoder.Add(file.substr(0, split), out)) encoder.Add(file.substr(split), out);
      encoder.Finish(out);
      EXPECT_EQ(out, c.wire) << "file [" << c.file << "] split at " << split;
    }
  }
}

TEST(SmtpAuth, OneMechanismByTheFixedOrder) {
  struct Case {
    const char* mode;
    const char* ehlo;
    // Conditions on top of setting and offer, which must both name the mechanism. The order is
    // XOAUTH2, CRAM-MD5, LOGIN, PLAIN. XOAUTH2 needs TLS and a token, LOGIN and PLAIN need TLS and
    // a password, and CRAM-MD5 does without TLS. So with all four offered over TLS but no token,
    // CRAM-MD5 is chosen.
    bool tls, password, token;
    // Empty when no mechanism qualifies; the client then sends the mail without AUTH.
    const char* chosen;
  } cases[] = {
      {"PLAIN LOGIN", "250-X\r\n250 AUTH PLAIN LOGIN", true, true, false, "LOGIN"},
      {"PLAIN LOGIN CRAM-MD5 XOAUTH2", "250 AUTH PLAIN LOGIN CRAM-MD5 XOAUTH2", true, true, true, "XOAUTH2"},
      {"PLAIN LOGIN CRAM-MD5 XOAUTH2", "250 AUTH PLAIN LOGIN CRAM-MD5 XOAUTH2", true, true, false,
       "CRAM-MD5"},
      {"PLAIN LOGIN CRAM-MD5", "250 AUTH PLAIN LOGIN CRAM-MD5", false, true, false, "CRAM-MD5"},
      {"PLAIN LOGIN", "250 AUTH PLAIN LOGIN", false, true, false, ""},
      {"XOAUTH2", "250 AUTH XOAUTH2", false, false, true, ""},
      {"PLAIN", "250 AUTH PLAIN", true, false, false, ""},
      {"PLAIN", "250 AUTH LOGIN", true, true, false, ""},
      {"NO", "250 AUTH PLAIN", true, true, false, ""},
      {"", "250 AUTH PLAIN", true, true, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseAuthMechanism(c.mode, c.ehlo, c.tls, c.password, c.token), c.chosen)
        << c.mode << " / " << c.ehlo << " tls=" << c.tls;
  }
}

}  // namespace
}  // namespace orvel::delivery::test
