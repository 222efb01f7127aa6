// The SMTP dialogue byte for byte: every command of the session in the
// states that matter, the state it leaves, and the dispatcher's result.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "receiver/smtp_session.h"
#include "tests/fixtures/test_certificate.h"
#include "tests/platform/scratch_root.h"
#include "tests/receiver/session_harness.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;

namespace {

// Plays SMTP commands to a session over a socket pair and compares the reply bytes, the state left
// behind and the dispatcher's result. Exchange sends a line, get_reply reads it into ctx.input,
// SMTPDispatch acts on it, and the bytes that reach the client end come back. The settings are
// shared by the whole process, so a test changes them through settings_ and the session sees the
// change. The state lives in each harness's ctx, which tests also set directly to start in the
// middle of a dialogue. The last tests call the text helpers with no socket at all.
constexpr const char* kHello = "250 mx.example.test Hello [192.0.2.7], pleased to meet you\r\n";

class SmtpSessionTest : public ::testing::Test {
 protected:
  // FreshSettings resets the process-wide settings and returns a reference to them, so a change
  // made through settings_ reaches the session under test, and no test inherits the values of the
  // one before.
  void SetUp() override { settings_ = &test::SessionHarness::FreshSettings(); }
  receiver::ReceiverSettings* settings_ = nullptr;
  test::ScratchRoot root_;
};

// The texts are plain pointers. A call may pass c_str() of a temporary string, because temporaries
// live until the end of the full expression, which here is the whole RunTranscript call. A vector
// of steps kept in a variable would need strings that outlive it.
struct Step {
  const char* send;
  const char* reply;
  int state;   // state afterwards
  int result;  // SMTPDispatch's result
};

// All steps run on one session, so each starts in the state the one before left, and their order
// matters. The checks don't stop the loop, so one wrong state can make later steps fail too. A
// result of -1 means that no line was read.
void RunTranscript(test::SessionHarness& h, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    int result = -1;
    EXPECT_EQ(h.Exchange(step.send, &result), step.reply) << "after " << step.send;
    EXPECT_EQ(h.ctx.state, step.state) << "after " << step.send;
    EXPECT_EQ(result, step.result) << "after " << step.send;
  }
}

TEST_F(SmtpSessionTest, CommandsInTheGreetedState) {
  test::SessionHarness h;
  // The echo of an unknown command is cut to 80 characters: 200 letters go in and 80 come back.
  // The line end is not echoed, while blanks, quotes and a TAB are. NOOP and HELP count in either
  // case or only as a whole line with CRLF, so "NOOP\n" and "NOOP now" are unrecognized.
  const std::string long_verb(200, 'Z');
  const std::string long_reply = "500 5.5.2 command unrecognized: \"" + std::string(80, 'Z') + "\"\r\n";
  RunTranscript(h, {
                       {"NOOP\r\n", "250 2.0.0  ok.\r\n", 0, 1},
                       {"noop\r\n", "250 2.0.0  ok.\r\n", 0, 1},
                       {"NOOP now\r\n", "500 5.5.2 command unrecognized: \"NOOP now\"\r\n", 0, 1},
                       {"NOOP\n", "500 5.5.2 command unrecognized: \"NOOP\"\r\n", 0, 1},
                       {"HELP\r\n", "500 5.5.2 Unknown or unimplemented command\r\n", 0, 1},
                       {"HELP me\r\n", "500 5.5.2 command unrecognized: \"HELP me\"\r\n", 0, 1},
                       {"\r\n", "500 5.5.2 command unrecognized: \"\"\r\n", 0, 1},
                       {"   \r\n", "500 5.5.2 command unrecognized: \"   \"\r\n", 0, 1},
                       {"FOO bar\r\n", "500 5.5.2 command unrecognized: \"FOO bar\"\r\n", 0, 1},
                       {"FOO \"x\"\tbar\n", "500 5.5.2 command unrecognized: \"FOO \"x\"\tbar\"\r\n", 0, 1},
                       {(long_verb + "\r\n").c_str(), long_reply.c_str(), 0, 1},
                       // Without a certificate STARTTLS is no command at all.
                       {"STARTTLS\r\n", "500 5.5.2 command unrecognized: \"STARTTLS\"\r\n", 0, 1},
                       {"RSET\r\n", "250 2.0.0 Reset state\r\n", 0, 1},
                       {"VRFY\r\n", "550 5.1.1 <> ... User unknown.\r\n", 0, 1},
                       {"EXPN\r\n", "550 5.1.1 <> ... User unknown.\r\n", 0, 1},
                       {"EXPN \r\n", "550 5.1.1 <> ... User unknown.\r\n", 0, 1},
                   });
}

TEST_F(SmtpSessionTest, HeloAndEhloSetStateAndName) {
  test::SessionHarness h;
  RunTranscript(h, {
                       {"EHLO client.test\r\n", kHello, 1, 1},
                       {"HELO other.test more\r\n", kHello, 4, 1},
                       {"ehlo\r\n", kHello, 1, 1},
                       {"HELO\r\n", kHello, 4, 1},
                   });
  EXPECT_EQ(h.ctx.helo_name, "");
  // The name runs from behind the first blank to the next one, so with two blanks it is empty.
  h.Exchange("EHLO  two-blanks.test\r\n");
  EXPECT_EQ(h.ctx.helo_name, "");
  // A name of 300 characters is cut to 255, and the command is still accepted.
  h.Exchange("EHLO " + std::string(300, 'n') + "\r\n");
  EXPECT_EQ(h.ctx.helo_name, std::string(255, 'n'));
  h.Exchange("HELO client.test\r\n");
  EXPECT_EQ(h.ctx.helo_name, "client.test");
}

TEST_F(SmtpSessionTest, EhloExtensionsFollowTheSettings) {
  // AUTH is left out when the mode is empty or "NO" in either case. Once an extension follows, the
  // greeting line changes from "250 " to "250-", and only the last line keeps the blank that ends
  // a multi-line reply. With 8BITMIME alone, the greeting gets the hyphen and 8BITMIME the blank.
  struct Case {
    DWORD eight_bit;
    DWORD max_size;
    DWORD starttls;
    int cert_by_address;
    bool tls_active;
    const char* auth_mode;
    const char* reply;
  } cases[] = {
      {0, 0, 0, 0, false, "NO", kHello},
      {0, 0, 0, 0, false, "No", kHello},
      {0, 0, 0, 0, false, "", kHello},
      {1, 0, 0, 0, false, "NO",
       "250-mx.example.test Hello [192.0.2.7], pleased to meet you\r\n250 8BITMIME\r\n"},
      {1, 10240000, 1, 0, false, "LOGIN PLAIN",
       "250-mx.example.test Hello [192.0.2.7], pleased to meet you\r\n"
       "250-8BITMIME\r\n250-SIZE 10240000\r\n250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n"},
      // A session already on TLS is offered no STARTTLS ...
      {0, 0, 1, 0, true, "NO", kHello},
      // ... unless the local address has a certificate of its own.
      {0, 0, 0, 1, true, "NO",
       "250-mx.example.test Hello [192.0.2.7], pleased to meet you\r\n250 STARTTLS\r\n"},
      {0, 0, 0, 0, false, "CRAM-MD5",
       "250-mx.example.test Hello [192.0.2.7], pleased to meet you\r\n250 AUTH CRAM-MD5\r\n"},
  };
  for (const Case& c : cases) {
    // Each row sets all four settings, because they outlive the harness and would otherwise carry
    // over from the row before. The context fields need no such care, as each row makes a new
    // session.
    settings_->eight_bit_mime = c.eight_bit;
    settings_->mail_in_max_size = c.max_size;
    settings_->used_starttls = c.starttls;
    settings_->smtp_auth_mode = c.auth_mode;
    test::SessionHarness h;
    h.ctx.cert_by_address = c.cert_by_address;
    h.ctx.tls_active = c.tls_active;
    EXPECT_EQ(h.Exchange("EHLO client.test\r\n"), c.reply) << c.auth_mode;
    // HELO never lists extensions.
    EXPECT_EQ(h.Exchange("HELO client.test\r\n"), kHello);
  }
}

TEST_F(SmtpSessionTest, RsetStepsBackByState) {
  // RSET goes back to state 0 from most states, but from 2 to 1 and from 6 to 4. The message
  // number is marked for reuse from states 5, 6 and 7 only.
  struct Case {
    int before;
    int after;
    bool reuse;
  } cases[] = {
      {0, 0, false}, {1, 0, false}, {2, 1, false}, {4, 0, false}, {5, 0, true}, {6, 4, true}, {7, 0, true},
  };
  for (const Case& c : cases) {
    test::SessionHarness h;
    const fs::path rcp = root_.path() / "B0000000042.RCP";
    const fs::path rst = root_.path() / "B0000000042.RST";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the session is asked to delete it.
    std::ofstream(rcp) << "Return-path: a@example.test\r\n";
    std::ofstream(rst) << "x";
    h.ctx.temp_rcp_path = rcp.string();
    h.ctx.reset_file = rst.string();
    h.ctx.state = c.before;
    h.ctx.recipient_count = 3;
    EXPECT_EQ(h.Exchange("RSET\r\n"), "250 2.0.0 Reset state\r\n");
    EXPECT_EQ(h.ctx.state, c.after) << c.before;
    EXPECT_EQ(h.ctx.number_reuse, c.reuse) << c.before;
    // Only state 6 clears the count. In the other rows the 3 set above stays, although the RCP and
    // RST files are deleted in every state.
    EXPECT_EQ(h.ctx.recipient_count, c.before == 6 ? 0 : 3) << c.before;
    EXPECT_FALSE(fs::exists(rcp)) << c.before;
    EXPECT_FALSE(fs::exists(rst)) << c.before;
  }
}

TEST_F(SmtpSessionTest, HeloAndEhloAbandonATransaction) {
  for (const char* command : {"HELO client.test\r\n", "EHLO client.test\r\n"}) {
    for (int state : {4, 5, 6}) {
      test::SessionHarness h;
      const fs::path rcp = root_.path() / "B0000000007.RCP";
      const fs::path rst = root_.path() / "B0000000007.RST";
      std::ofstream(rcp) << "x";
      std::ofstream(rst) << "x";
      h.ctx.temp_rcp_path = rcp.string();
      h.ctx.reset_file = rst.string();
      h.ctx.state = state;
      h.ctx.recipient_count = 2;
      EXPECT_EQ(h.Exchange(command), kHello);
      // Unlike RSET, a new greeting clears the recipient count in each of these states, 4 and 5
      // included.
      EXPECT_EQ(h.ctx.recipient_count, 0);
      // State 4 has no number to give back, so only 5 and 6 mark it for reuse.
      EXPECT_EQ(h.ctx.number_reuse, state != 4) << command << state;
      EXPECT_FALSE(fs::exists(rcp));
      EXPECT_FALSE(fs::exists(rst));
    }
  }
}

TEST_F(SmtpSessionTest, QuitEndsTheSessionEitherWay) {
  struct Case {
    const char* send;
    const char* reply;
    int state;
  } cases[] = {
      {"QUIT\r\n", "221 2.0.0 mx.example.test closing connection.\r\n", 9},
      {"quit\n", "221 2.0.0 mx.example.test closing connection.\r\n", 9},
      {"QUIT now\r\n", "500 5.5.2 command unrecognized: \"QUIT now\"\r\n", 0},
      {"QUITS\r\n", "500 5.5.2 command unrecognized: \"QUITS\"\r\n", 0},
  };
  for (const Case& c : cases) {
    test::SessionHarness h;
    int result = -1;
    EXPECT_EQ(h.Exchange(c.send, &result), c.reply);
    EXPECT_EQ(h.ctx.state, c.state);
    // "QUIT now" is answered with 500 and leaves state 0, yet the dispatcher returns 0 as for a
    // proper QUIT. "QUITS" is another word and returns 1 like any unknown command. So neither the
    // reply nor the state tells a caller what the result will be.
    EXPECT_EQ(result, std::string(c.send) == "QUITS\r\n" ? 1 : 0) << c.send;
  }
}

TEST_F(SmtpSessionTest, StartTlsOnlyAfterEhloOnAPlainSession) {
  // STARTTLS is refused with 530 in states 0 and 4, and the refusal leaves the state alone; only
  // EHLO, which sets state 1, opens the way. The client here never sends a handshake, so the test
  // depends on the TLS set-up failing before the session waits for one.
  settings_->used_starttls = 1;  // no certificate files: the handshake cannot start
  test::SessionHarness h;
  RunTranscript(h,
                {
                    {"STARTTLS\r\n", "530 5.7.0 Must issue a STARTTLS command first\r\n", 0, 1},
                    {"HELO client.test\r\n", kHello, 4, 1},
                    {"STARTTLS\r\n", "530 5.7.0 Must issue a STARTTLS command first\r\n", 4, 1},
                    {"EHLO client.test\r\n",
                     "250-mx.example.test Hello [192.0.2.7], pleased to meet you\r\n250 STARTTLS\r\n", 1, 1},
                    // Accepted; the TLS context cannot be made, so the session goes on
                    // in plain text, greeted only.
                    {"STARTTLS\r\n", "220 2.0.0 Ready to start TLS\r\n", 0, 1},
                    {"NOOP\r\n", "250 2.0.0  ok.\r\n", 0, 1},
                });
  EXPECT_FALSE(h.ctx.connection.tls());
  EXPECT_FALSE(h.ctx.tls_active);
}

// After the handshake the session starts afresh: no HELO name, no
// authentication, no transaction; and what the client sent in plain text
// behind STARTTLS is never taken as a command.
TEST_F(SmtpSessionTest, StartTlsForgetsWhatCameBeforeIt) {
  test::TestCertificate cert;
  ASSERT_TRUE(test::WriteTestCertificate(root_.path(), cert));
  settings_->used_starttls = 1;
  settings_->certificate = cert.certificate_file;
  settings_->private_key = cert.key_file;
  test::SessionHarness h;
  // EHLO must come first: it leaves state 1, from which STARTTLS is accepted.
  EXPECT_EQ(h.Exchange("EHLO client.test\r\n"),
            "250-mx.example.test Hello [192.0.2.7], pleased to meet you\r\n250 STARTTLS\r\n");
  // These fields are set by hand, without a login, to values that differ from the ones expected
  // after the handshake. The mechanism is 0 here, for instance, because the cleared value is -1.
  h.ctx.authenticated = true;
  h.ctx.auth_user = "joe@example.test";
  h.ctx.stored_password = "secret";
  h.ctx.auth_mechanism = 0;
  const fs::path rcp = root_.path() / "B0000000009.RCP";
  std::ofstream(rcp) << "x";
  h.ctx.temp_rcp_path = rcp.string();
  h.ctx.recipient_count = 1;

  std::string plain_reply;
  std::string tls_reply;
  // The client needs its own thread, since SMTPDispatch does not return until the handshake is
  // over and the handshake needs both ends at work. The two reply strings are written only by this
  // thread and read by the test only after join, so they need no lock.
  std::thread client([&] {
    // Both commands go out in one send, so NOOP is already waiting when STARTTLS is read. Left in
    // the socket, its bytes would be taken for the start of the handshake; kept in a buffer, they
    // would be answered as a command.
    const std::string injected = "STARTTLS\r\nNOOP\r\n";
    ::send(h.peer(), injected.data(), injected.size(), MSG_NOSIGNAL);
    char byte;
    // Reads one byte at a time and stops at the line end, so that nothing meant for the TLS layer
    // is taken from the socket.
    while (!plain_reply.ends_with("\r\n") && ::recv(h.peer(), &byte, 1, 0) == 1) {
      plain_reply += byte;
    }
    // An OpenSSL client context does not verify the server by default, so the test certificate
    // needs no authority behind it.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, h.peer());
    if (SSL_connect(ssl) == 1) {
      // HELP has a different reply from the NOOP sent in plain text, so the answer shows which of
      // the two the session handled.
      SSL_write(ssl, "HELP\r\n", 6);
      char buffer[256];
      const int n = SSL_read(ssl, buffer, sizeof buffer);
      // SSL_read gives zero or less on failure. The reply then stays empty, as it does after a
      // failed handshake, and the last check of the test reports it.
      if (n > 0) tls_reply.assign(buffer, static_cast<std::size_t>(n));
    }
    // SSL_set_fd does not hand over the descriptor, so freeing the SSL object leaves the socket
    // open and the harness closes it.
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  });
  ASSERT_EQ(receiver::get_reply(h.ctx, 0), 1);
  EXPECT_EQ(receiver::SMTPDispatch(h.ctx), 1);
  EXPECT_TRUE(h.ctx.connection.tls());
  EXPECT_TRUE(h.ctx.tls_active);
  // State 0 means that the client has to greet again inside TLS.
  EXPECT_EQ(h.ctx.state, 0);
  EXPECT_EQ(h.ctx.helo_name, "");
  EXPECT_FALSE(h.ctx.authenticated);
  EXPECT_EQ(h.ctx.auth_user, "");
  EXPECT_EQ(h.ctx.stored_password, "");
  EXPECT_EQ(h.ctx.auth_mechanism, -1);
  EXPECT_EQ(h.ctx.recipient_count, 0);
  EXPECT_FALSE(fs::exists(rcp));
  EXPECT_TRUE(h.ctx.tls_description.starts_with("(version=TLSv1.3,cipher="));
  // The next command is the one sent inside TLS.
  ASSERT_EQ(receiver::get_reply(h.ctx, 0), 1);
  EXPECT_EQ(h.ctx.input, "HELP\r\n");
  EXPECT_EQ(receiver::SMTPDispatch(h.ctx), 1);
  // Must come before the two checks below, which read strings the client thread writes. It can
  // return only once HELP has been answered, as the client waits for that reply.
  client.join();
  EXPECT_EQ(plain_reply, "220 2.0.0 Ready to start TLS\r\n");
  EXPECT_EQ(tls_reply, "500 5.5.2 Unknown or unimplemented command\r\n");
}

TEST_F(SmtpSessionTest, AnAuthExchangeStillTakesHelloCommands) {
  test::SessionHarness h;
  // State 3 is set directly; a greeting then leads to the same states as from the start, 1 for
  // EHLO and 4 for HELO.
  h.ctx.state = 3;
  EXPECT_EQ(h.Exchange("EHLO client.test\r\n"), kHello);
  EXPECT_EQ(h.ctx.state, 1);
  h.ctx.state = 3;
  EXPECT_EQ(h.Exchange("HELO client.test\r\n"), kHello);
  EXPECT_EQ(h.ctx.state, 4);
}

TEST_F(SmtpSessionTest, VrfyAndExpnFollowTheVrfySetting) {
  settings_->vrfy = 0;
  test::SessionHarness h;
  RunTranscript(h, {
                       {"VRFY joe\r\n", "252 2.0.0 Cannot VRFY user; try RCPT to attempt delivery\r\n", 0, 1},
                       {"EXPN team\r\n", "502 5.3.3 Command isn't implemented.\r\n", 0, 1},
                   });
  // Changed while the session is open: the setting is looked up at each command and not kept from
  // the start of the session.
  settings_->vrfy = 1;
  const std::string long_name(100, 'j');
  // As in the echo of unknown commands, the name in the reply is cut to 80 characters, here from
  // 100.
  const std::string long_reply = "550 5.1.1 <" + std::string(80, 'j') + "> ... User unknown.\r\n";
  RunTranscript(h,
                {
                    {"VRFY joe@nowhere.test\r\n", "550 5.1.1 <joe@nowhere.test> ... User unknown.\r\n", 0, 1},
                    {("VRFY " + long_name + "\r\n").c_str(), long_reply.c_str(), 0, 1},
                    {"EXPN joe\r\n", "550 5.1.1 That is a user name, not a mailing list\r\n", 0, 1},
                    {"EXPN ../../etc\r\n", "550 5.1.1 That is a user name, not a mailing list\r\n", 0, 1},
                });
}

TEST_F(SmtpSessionTest, ExpnListsTheMembersOfAList) {
  const std::string lists = "SOFTWARE\\TRALM\\ZEB\\Lists\\";
  platform::RegKey key;
  // A member is a subkey whose name is the address, so creating the key is all it takes. In the
  // reply every member has a line, and only the last one carries "250 2.0.0" with a blank.
  for (const char* member : {"ann@example.test", "bob@example.test", "cy@other.test"}) {
    ASSERT_EQ(platform::RegCreateKey(platform::RegRoot::kLocalMachine,
                                     lists + "team@example.test\\Members\\" + member, key),
              platform::ERROR_SUCCESS);
  }
  ASSERT_EQ(platform::RegCreateKey(platform::RegRoot::kLocalMachine,
                                   lists + "solo\\Members\\one@example.test", key),
            platform::ERROR_SUCCESS);
  test::SessionHarness h;
  RunTranscript(
      h, {
             {"EXPN team@example.test\r\n",
              "250-<ann@example.test>\r\n250-<bob@example.test>\r\n250 2.0.0 <cy@other.test>\r\n", 0, 1},
             // A list named without its domain is found by its local part.
             {"EXPN solo@example.test\r\n", "250 2.0.0 <one@example.test>\r\n", 0, 1},
             {"EXPN solo\r\n", "250 2.0.0 <one@example.test>\r\n", 0, 1},
         });
}

TEST_F(SmtpSessionTest, ReaderTakesOneLineAndDropsWhatFollowsIt) {
  test::SessionHarness h;
  // Two commands in one write: the second is not taken.
  EXPECT_EQ(h.Exchange("NOOP\r\nQUIT\r\n"), "250 2.0.0  ok.\r\n");
  // HELP getting its own answer shows that QUIT was dropped and not merely put off; a kept QUIT
  // would have been handled here instead.
  EXPECT_EQ(h.Exchange("HELP\r\n"), "500 5.5.2 Unknown or unimplemented command\r\n");
  // A line that arrives in pieces is taken whole.
  h.Send("NO");
  h.Send("OP");
  EXPECT_EQ(h.Exchange("\r\n"), "250 2.0.0  ok.\r\n");
}

// A NUL or a control character anywhere in a line makes it no command at
// all: 501, and the session stays as it was, whatever the verb.
TEST_F(SmtpSessionTest, ControlCharactersInALineGet501AndChangeNothing) {
  // Lines with a NUL need an explicit length, because a string built from a plain literal stops at
  // the first NUL. "FOO\0BAR\r\n" is 3 + 1 + 3 + 2 = 9 bytes. A TAB is not among the refused
  // characters: the greeted-state test sends one and gets the ordinary 500.
  const std::string lines[] = {
      std::string("FOO\0BAR\r\n", 9),
      std::string("\0NOOP\r\n", 7),
      std::string("RCPT TO:<demo\0evil@demo.test>\r\n", 31),
      "MAIL FROM:<a@example.test>\bjunk\r\n",
      "HELO client\x01.test\r\n",
      "QUIT\rRSET\r\n",
      "EHLO \x1b[2Jx\r\n",
      "NOOP\x7f\r\n",
  };
  // The three openings put the session in states 0, 1 and 4; the empty one sends nothing.
  for (const char* before : {"", "EHLO client.test\r\n", "HELO client.test\r\n"}) {
    for (const std::string& line : lines) {
      test::SessionHarness h;
      if (*before != '\0') h.Exchange(before);
      // State and name are noted before the bad line and compared after it, so a HELO or EHLO that
      // was partly carried out would show.
      const int state = h.ctx.state;
      const std::string helo = h.ctx.helo_name;
      int result = -1;
      EXPECT_EQ(h.Exchange(line, &result), "501 5.5.2 Control character in command\r\n") << line;
      EXPECT_EQ(result, 1);
      EXPECT_EQ(h.ctx.state, state) << line;
      EXPECT_EQ(h.ctx.helo_name, helo) << line;
    }
  }
}

TEST_F(SmtpSessionTest, OverlongLineOrClosedPeerEndsTheReader) {
  {
    test::SessionHarness h;
    // 20000 bytes without a line end exceed what the reader holds, so it gives up with 0 and sends
    // the client nothing.
    h.Send(std::string(20000, 'x'));
    EXPECT_EQ(receiver::get_reply(h.ctx, 1), 0);
    EXPECT_EQ(h.Received(), "");
  }
  {
    // 16382 bytes and the line feed still fit.
    test::SessionHarness h;
    // 16382 + 1 = 16383 bytes, the line feed included, and all of them arrive in ctx.input.
    h.Send(std::string(16382, 'x') + "\n");
    EXPECT_EQ(receiver::get_reply(h.ctx, 1), 1);
    EXPECT_EQ(h.ctx.input.size(), 16383u);
  }
  {
    test::SessionHarness h;
    // The bytes sent before the close can still be read, but without a line end they are no
    // command, and the reader returns 0.
    h.Send("NOO");
    h.ClosePeer();
    EXPECT_EQ(receiver::get_reply(h.ctx, 1), 0);
  }
  {
    // A NUL is a byte of the line like any other; the dispatcher judges it.
    test::SessionHarness h;
    h.Send(std::string("\0NOOP\r\n", 7));
    EXPECT_EQ(receiver::get_reply(h.ctx, 1), 1);
    EXPECT_EQ(h.ctx.input, std::string("\0NOOP\r\n", 7));
  }
}

TEST(SmtpSessionText, CredentialsAreMaskedInLogs) {
  // In state 3 the whole line is hidden, even one that looks like EHLO, because a line there may
  // be part of the credentials. In state 1 only what follows the AUTH mechanism or PASS is
  // replaced, together with the line end. A line without such an argument comes back unchanged,
  // CRLF included.
  struct Case {
    int state;
    const char* line;
    const char* shown;
  } cases[] = {
      {1, "AUTH PLAIN AGpvZQBzZWNyZXQ=\r\n", "AUTH PLAIN ****"},
      {1, "auth login am9l\r\n", "auth login ****"},
      {1, "AUTH LOGIN\r\n", "AUTH LOGIN\r\n"},
      {1, "AUTH\r\n", "AUTH\r\n"},
      {1, "PASS secret\r\n", "PASS ****"},
      {1, "PASS\r\n", "PASS\r\n"},
      {3, "c2VjcmV0\r\n", "****"},
      {3, "EHLO client.test\r\n", "****"},
      {1, "MAIL FROM:<a@example.test>\r\n", "MAIL FROM:<a@example.test>\r\n"},
  };
  for (const Case& c : cases) {
    receiver::ClientContext ctx;
    ctx.state = c.state;
    EXPECT_EQ(receiver::MaskCredentials(ctx, c.line), c.shown) << c.line;
  }
}

TEST(SmtpSessionText, LogTextEndsLinesWithLineFeedsOnly) {
  EXPECT_EQ(receiver::LogText("EHLO x\r\n"), "EHLO x");
  EXPECT_EQ(receiver::LogText("250-a\r\n250 b\r\n"), "250-a\n250 b");
  EXPECT_EQ(receiver::LogText("bare\n"), "bare");
  // A carriage return that is not followed by a line feed is kept.
  EXPECT_EQ(receiver::LogText("a\rb"), "a\rb");
}

TEST(SmtpSessionText, RepliesAreCutToTheReplyField) {
  receiver::ClientContext ctx;
  // The text has 4 + 1000 + 2 = 1006 bytes. The cut is made in front of the line end, so the
  // shortened reply still ends in CRLF and the client sees a complete line.
  receiver::SetReply(ctx, "250 " + std::string(1000, 'a') + "\r\n");
  EXPECT_EQ(ctx.reply.size(), receiver::kMaxReply);
  EXPECT_TRUE(ctx.reply.ends_with("a\r\n"));
  // A second call replaces the reply and does not append to it.
  receiver::SetReply(ctx, "250 ok\r\n");
  EXPECT_EQ(ctx.reply, "250 ok\r\n");
}

}  // namespace
