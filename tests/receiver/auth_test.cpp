// AUTH driven in-process: the handlers on a session record, with mailboxes
// and password files of the own account database in a scratch root.
#include <gtest/gtest.h>

#include <fstream>

#include "common/accounts/accounts.h"
#include "common/accounts/oauth2_verifier.h"
#include "common/accounts/sasl.h"
#include "common/mailtext/base64.h"
#include "common/mailtext/scrambled_text.h"
#include "platform/files/text_file.h"
#include "receiver/receiver_settings.h"
#include "receiver/service_start.h"
#include "receiver/smtp_auth.h"
#include "receiver/smtp_handlers.h"
#include "tests/platform/scratch_root.h"

namespace orvel::receiver {
namespace {

namespace fs = std::filesystem;

const fs::path kVerifier = fs::path(__FILE__).parent_path() / "fixtures" / "xoauth2_verifier.sh";

std::string B64(std::string_view text) { return common::Base64Encode(text); }
std::string Plain(std::string_view user, std::string_view password) {
  return B64(std::string("\0", 1) + std::string(user) + std::string("\0", 1) + std::string(password));
}
std::string XOAuth2(std::string_view user, std::string_view token) {
  return B64("user=" + std::string(user) + "\x01" + "auth=Bearer " + std::string(token) + "\x01\x01");
}

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path root = root_.path();
    ReceiverSettings& s = MutableSettings();
    s = DefaultSettings();
    s.spool_root = (root / "spool").string() + "/";
    s.program_folder = (root / "prog").string() + "/";
    fs::create_directories(s.program_folder);
    s.smtp_auth_mode = "PLAIN LOGIN CRAM-MD5 XOAUTH2";
    s.user_manager = 0;
    s.mail_in_box_dir = (root / "mail/%USERNAME%").string();
    s.domain_names_are_local = {"example.test"};
    s.auth_lock_out = 3;
    s.acceptlog_enabled = 1;
    s.timeout = 2;
    DeriveSettings(s);

    WriteFile(root / "mail/taro/apop.dat", common::ScrambleText("secret") + "\r\n1\r\n");
    WriteFile(root / "mail/hanako/apop.dat", "hana\r\n");
    WriteFile(root / "mail/empty/apop.dat", "\r\n");
    WriteFile(s.program_folder + "oauth2.dat",
              "pop3 \"active\" /bin/false\r\nsmtp=\"active\" " + kVerifier.string() + " %s\r\n");
    // A table in a mailbox is never used: it could name any program.
    WriteFile(root / "mail/taro/oauth2.dat",
              "* \"active\" /bin/echo {\\\"s\\\":\\\"active\\\",\\\"e\\\":\\\"taro@example.test\\\"}\r\n");
    NewSession("127.0.0.1");
  }

  void NewSession(const std::string& client) {
    ctx_ = std::make_unique<ClientContext>();
    ctx_->local_name = "mx.example.test";
    ctx_->local_address_text = "127.0.0.1";
    ctx_->client_address_text = client;
    ctx_->client_host_name = client;
    ctx_->state = kStateEhlo;
  }

  // One command (or answer) line through the handler the dispatcher would
  // choose; the reply without its CR LF.
  std::string Send(const std::string& line, int* result = nullptr) {
    ClientContext& ctx = *ctx_;
    ctx.command_line = line + "\r\n";
    const bool is_auth =
        line.size() >= 4 && (line.compare(0, 4, "AUTH") == 0 || line.compare(0, 4, "auth") == 0);
    const int r = is_auth ? HandleAuth(ctx) : HandleAuthResponse(ctx);
    if (result != nullptr) *result = r;
    EXPECT_TRUE(ctx.command_line.empty());
    std::string reply = ctx.reply;
    if (reply.size() >= 2) reply.resize(reply.size() - 2);
    return reply;
  }

  ClientContext& ctx() { return *ctx_; }
  std::string Reject() {
    std::string text;
    platform::ReadFile(fs::path(Settings().program_folder) / "rejectsmtpip.dat", text);
    return text;
  }

  test::ScratchRoot root_;
  std::unique_ptr<ClientContext> ctx_;
};

TEST(AuthPieces, CramMd5DigestAndChallenge) {
  // The example exchange of RFC 2195.
  EXPECT_EQ(common::CramMd5Digest("<1896.697170952@postoffice.reston.mci.net>", "tanstaaftanstaaf"),
            "b913a602c7eda7a495b4e6e7334d3890");
  const std::string challenge = common::MakeCramMd5Challenge("mx.example.test");
  ASSERT_GE(challenge.size(), 10u);
  EXPECT_EQ(challenge.front(), '<');
  EXPECT_EQ(challenge[7], '.');
  EXPECT_TRUE(challenge.ends_with("@mx.example.test>")) << challenge;
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(challenge[i])));
  EXPECT_LE(std::stoi(challenge.substr(1, 6)), 32767);

  common::SaslPlainAnswer plain;
  EXPECT_TRUE(common::SplitSaslPlain(std::string("authz\0taro\0pw", 13), plain));
  EXPECT_EQ(plain.authcid, "taro");
  EXPECT_EQ(plain.password, "pw");
  EXPECT_FALSE(common::SplitSaslPlain(std::string("taro\0pw", 7), plain));

  EXPECT_EQ(common::UsableAccountName("taro@example.test"), 1);
  EXPECT_EQ(common::UsableAccountName(""), 0);
  EXPECT_EQ(common::UsableAccountName("ta/ro"), 0);
  EXPECT_EQ(common::UsableAccountName("ta\nro"), 0);
  EXPECT_EQ(common::UsableAccountName(std::string(260, 'a')), 0);
}

TEST_F(AuthTest, PlainWithInitialResponse) {
  EXPECT_EQ(Send("AUTH PLAIN " + Plain("taro", "wrong")), "535 5.7.0 Authentication failed.");
  EXPECT_EQ(ctx().state, kStateEhlo);  // the client may try again at once
  EXPECT_FALSE(ctx().authenticated);
  EXPECT_TRUE(ctx().acceptlog_line.ends_with("), 127.0.0.1[127.0.0.1], AUTH-PLAIN:taro [failed]"))
      << ctx().acceptlog_line;

  EXPECT_EQ(Send("auth plain " + Plain("taro", "secret")), "235 2.0.0 Authentication successful.");
  EXPECT_EQ(ctx().state, kStateHelo);
  EXPECT_TRUE(ctx().authenticated);
  EXPECT_EQ(ctx().auth_user, "taro");
  EXPECT_EQ(ctx().from_sec_level, 1);
  EXPECT_TRUE(ctx().acceptlog_line.starts_with("["));
  EXPECT_TRUE(
      ctx().acceptlog_line.ends_with("], (mx.example.test), 127.0.0.1[127.0.0.1], AUTH-PLAIN:taro [success]"))
      << ctx().acceptlog_line;
  EXPECT_FALSE(ctx().acceptlog_file.empty());

  EXPECT_EQ(Send("AUTH PLAIN " + Plain("taro", "secret")), "503 5.5.1 mx.example.test Duplicate AUTH");
}

TEST_F(AuthTest, ExchangesOfEachMechanism) {
  // PLAIN without initial response.
  EXPECT_EQ(Send("AUTH PLAIN"), "334 ");
  EXPECT_EQ(ctx().state, kStateAuthPending);
  EXPECT_EQ(Send(Plain("hanako", "hana")), "235 2.0.0 Authentication successful.");
  EXPECT_EQ(ctx().state, kStateHelo);

  // LOGIN: user name, then password.
  NewSession("127.0.0.1");
  EXPECT_EQ(Send("AUTH LOGIN"), "334 " + B64("username:"));
  EXPECT_EQ(Send(B64("taro")), "334 " + B64("password:"));
  EXPECT_EQ(ctx().state, kStateAuthPending);
  EXPECT_EQ(Send(B64("secret")), "235 2.0.0 Authentication successful.");
  EXPECT_EQ(ctx().state, kStateHelo);
  EXPECT_EQ(ctx().auth_user, "taro");

  // LOGIN with the user name as initial response.
  NewSession("127.0.0.1");
  EXPECT_EQ(Send("AUTH LOGIN " + B64("taro")), "334 LOGIN");
  EXPECT_EQ(Send(B64("secret")), "235 2.0.0 Authentication successful.");

  // CRAM-MD5: the digest over the challenge sent, in lower case only.
  for (const bool upper : {false, true}) {
    NewSession("127.0.0.1");
    const std::string reply = Send("AUTH CRAM-MD5");
    ASSERT_TRUE(reply.starts_with("334 "));
    std::string challenge;
    common::Base64Decode(reply.substr(4), challenge, reply.size());
    EXPECT_EQ(challenge, ctx().auth_challenge);
    std::string digest = common::CramMd5Digest(challenge, "secret");
    if (upper) {
      for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(Send(B64("taro " + digest)),
              upper ? "535 5.7.0 Authentication failed." : "235 2.0.0 Authentication successful.");
    // A refused exchange leaves the session as EHLO left it.
    EXPECT_EQ(ctx().state, upper ? kStateEhlo : kStateHelo);
  }
  NewSession("127.0.0.1");
  Send("AUTH CRAM-MD5");
  EXPECT_EQ(Send(B64("taro")), "535 5.7.0 Authentication failed.");  // no blank
}

TEST_F(AuthTest, RefusalsAndStates) {
  struct Case {
    const char* mode;
    int state;
    std::string line;
    const char* reply;
  } const cases[] = {
      {"NO", kStateEhlo, "AUTH PLAIN", "503 5.5.1 Error: authentication not enabled."},
      {"no", kStateEhlo, "AUTH", "503 5.5.1 Error: authentication not enabled."},
      {"LOGIN", kStateEhlo, "AUTH PLAIN", "504 5.7.4 Unrecognized authentication type."},
      {"LOGIN", kStateEhlo, "AUTH", "504 5.7.4 Unrecognized authentication type."},
      {"LOGIN", kStateEhlo, "AUTH DIGEST-MD5", "504 5.7.4 Unrecognized authentication type."},
      {"PLAIN", kStateGreeted, "AUTH PLAIN", "503 5.0.0 Need EHLO before AUTH"},
      {"PLAIN", kStateHelo, "AUTH PLAIN", "503 5.0.0 Need EHLO before AUTH"},
      // PASS outside an exchange.
      {"PLAIN", kStateEhlo, "PASS secret", "503 5.0.0 Need EHLO before AUTH"},
      {"PLAIN", kStateHelo, "PASS secret", "535 5.7.0 Authentication failed."},
      {"PLAIN", kStateRcpt, "PASS secret", "535 5.7.0 Authentication failed."},
  };
  for (const Case& c : cases) {
    MutableSettings().smtp_auth_mode = c.mode;
    NewSession("127.0.0.2");
    ctx().state = c.state;
    EXPECT_EQ(Send(c.line), c.reply) << c.mode << " " << c.line;
    EXPECT_FALSE(ctx().authenticated);
  }

  // "*" cancels; AUTH then needs EHLO again.
  MutableSettings().smtp_auth_mode = "PLAIN";
  NewSession("127.0.0.3");
  EXPECT_EQ(Send("AUTH PLAIN"), "334 ");
  EXPECT_EQ(Send("*"), "501 5.0.0 The client wanted to cancel authentication.");
  EXPECT_EQ(ctx().state, kStateAuthCancelled);
  EXPECT_EQ(Send("AUTH PLAIN"), "503 5.0.0 Need EHLO before AUTH");

  // Credentials that never log in: a mailbox without a password, names
  // that cannot be accounts, answers that do not decode to the form.
  const std::string refused[] = {Plain("empty", ""),         Plain("nobody", "x"),
                                 Plain("../taro", "secret"), Plain(std::string(300, 'a'), "x"),
                                 B64("taro secret"),         "%%%%"};
  for (const std::string& answer : refused) {
    NewSession("127.0.0.4");
    Send("AUTH PLAIN");
    EXPECT_EQ(Send(answer), "535 5.7.0 Authentication failed.") << answer;
    EXPECT_FALSE(ctx().authenticated);
  }
}

// PLAIN names an authorization identity besides the account it proves. No
// account may act for another one: any identity but its own is refused like
// a wrong password, with the initial response and in the exchange alike.
TEST_F(AuthTest, PlainActsOnlyForItsOwnAccount) {
  struct Case {
    std::string authzid;
    bool accepted;
  } const cases[] = {
      {"", true},
      {"taro", true},
      {"TARO", true},
      {"hanako", false},
      {"postmaster", false},
      {"taro@example.test", false},
      {std::string("taro\x01"), false},
  };
  int client = 20;
  for (const Case& c : cases) {
    const std::string answer = B64(c.authzid + std::string("\0taro\0secret", 12));
    for (const bool initial : {true, false}) {
      const std::string address = "127.0.0." + std::to_string(++client);
      NewSession(address);
      std::string reply;
      if (initial) {
        reply = Send("AUTH PLAIN " + answer);
      } else {
        EXPECT_EQ(Send("AUTH PLAIN"), "334 ");
        reply = Send(answer);
      }
      const std::string label = c.authzid + (initial ? " initial" : " exchange");
      EXPECT_EQ(reply,
                c.accepted ? "235 2.0.0 Authentication successful." : "535 5.7.0 Authentication failed.")
          << label;
      EXPECT_EQ(ctx().authenticated, c.accepted) << label;
      if (c.accepted) {
        EXPECT_EQ(ctx().auth_user, "taro") << label;
      }
      // A refusal counts against the named account like a wrong password.
      EXPECT_EQ(fs::exists(root_.path() / "mail/taro" / (address + ".smtp")), !c.accepted) << label;
    }
  }
}

TEST_F(AuthTest, LockOutCountsEveryRefusalAndOnlySuccessClears) {
  const fs::path counter = root_.path() / "mail/taro/127.0.0.5.smtp";
  NewSession("127.0.0.5");
  int result = 1;
  EXPECT_EQ(Send("AUTH PLAIN " + Plain("taro", "bad1"), &result), "535 5.7.0 Authentication failed.");
  EXPECT_EQ(result, 1);
  Send("AUTH PLAIN " + Plain("taro", "bad2"), &result);
  EXPECT_EQ(result, 1);
  // Replies that are no refusal leave the count as it is.
  EXPECT_EQ(Send("AUTH BOGUS"), "504 5.7.4 Unrecognized authentication type.");
  Send("AUTH PLAIN");
  Send("*");
  ctx().state = kStateEhlo;
  std::string count;
  ASSERT_TRUE(platform::ReadFile(counter, count));
  EXPECT_EQ(std::stoi(count), 2);
  EXPECT_EQ(Send("AUTH PLAIN " + Plain("taro", "bad3"), &result), "535 5.7.0 Authentication failed.");
  EXPECT_EQ(result, 0);  // locked out: the session ends after the reply
  EXPECT_TRUE(Reject().starts_with("127.0.0.5\t")) << Reject();

  // A success clears the account's count.
  NewSession("127.0.0.6");
  Send("AUTH PLAIN " + Plain("taro", "bad1"));
  Send("AUTH PLAIN " + Plain("taro", "bad2"));
  EXPECT_EQ(Send("AUTH PLAIN " + Plain("taro", "secret"), &result), "235 2.0.0 Authentication successful.");
  NewSession("127.0.0.6");
  Send("AUTH PLAIN " + Plain("taro", "bad3"));
  EXPECT_EQ(Send("AUTH PLAIN " + Plain("taro", "bad4"), &result), "535 5.7.0 Authentication failed.");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Reject().find("127.0.0.6"), std::string::npos);

  // Unknown accounts count in the spool's authlock folder.
  NewSession("127.0.0.7");
  for (int i = 0; i < 2; ++i) Send("AUTH PLAIN " + Plain("nobody" + std::to_string(i), "x"));
  EXPECT_EQ(Send("AUTH PLAIN " + Plain("nobody", "x"), &result), "535 5.7.0 Authentication failed.");
  EXPECT_EQ(result, 0);
}

TEST_F(AuthTest, XOAuth2) {
  struct Case {
    std::string user;
    std::string token;
    const char* reply;
  } const cases[] = {
      {"taro@example.test", "valid-taro@example.test", "235 2.0.0 Authentication successful."},
      // A token issued to one user does not log in another.
      {"hanako@example.test", "valid-taro@example.test", "535 5.7.0 Authentication failed."},
      {"taro@example.test", "expired-taro@example.test", "535 5.7.0 Authentication failed."},
      {"taro@example.test", "error-taro@example.test", "535 5.7.0 Authentication failed."},
      // The mailbox's own table would accept this one; only the program
      // folder's counts.
      {"taro@example.test", "unknown", "535 5.7.0 Authentication failed."},
      // Accepted, but the account has no password file.
      {"jiro@example.test", "valid-jiro@example.test", "535 5.7.0 Authentication failed."},
  };
  ASSERT_TRUE(
      common::RunOAuth2Verifier(root_.path() / "mail/taro", "smtp", "unknown", "taro@example.test", 5000)
          .accepted);
  for (const Case& c : cases) {
    NewSession("127.0.0.8");
    EXPECT_EQ(Send("AUTH XOAUTH2 " + XOAuth2(c.user, c.token)), c.reply) << c.user << " " << c.token;
  }
  // Without initial response.
  NewSession("127.0.0.8");
  EXPECT_EQ(Send("AUTH XOAUTH2"), "334 ");
  EXPECT_EQ(Send(XOAuth2("taro@example.test", "valid-taro@example.test")),
            "235 2.0.0 Authentication successful.");
  // A token that a shell or an argument splitter would take apart reaches
  // the verifier whole, on its standard input, never as an argument.
  NewSession("127.0.0.8");
  const std::string hostile = "x\" ; touch " + (root_.path() / "owned").string() + " $(id) `id` 'q'";
  EXPECT_EQ(Send("AUTH XOAUTH2 " + XOAuth2("taro@example.test", hostile)),
            "535 5.7.0 Authentication failed.");
  EXPECT_FALSE(fs::exists(root_.path() / "owned"));
  std::vector<std::string> log;
  ASSERT_TRUE(platform::ReadTextLines(root_.path() / "verifier.log", log));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "argc=0 args=[] token=[" + hostile + "]");
}

// A verifier that does not answer within the session's time-out is stopped
// and counts as a refusal (it would otherwise hold the session for a
// minute).
TEST_F(AuthTest, SlowVerifierIsStopped) {
  EXPECT_EQ(Send("AUTH XOAUTH2 " + XOAuth2("taro@example.test", "slow")), "535 5.7.0 Authentication failed.");
}

}  // namespace
}  // namespace orvel::receiver
