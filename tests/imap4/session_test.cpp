// IMAP4 sessions byte for byte: the dispatcher's table and reply forms,
// the session commands, LOGIN with every string form, AUTHENTICATE with
// each mechanism and its refusals, and what the logs may show.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/accounts/sasl.h"
#include "common/mailtext/base64.h"
#include "tests/imap4/session_harness.h"

namespace orvel::imap4 {
namespace {

using test::ImapInstallation;
using test::ImapSession;

// One exchange in a scripted session. The text in send must begin with its tag and end in CRLF,
// since RunSteps lets Command take the tag from the first word.
struct Step {
  std::string send;
  std::string reply;  // every line up to the tagged one
};

// Plays the steps in order over one session, so a later step sees the state left by earlier ones,
// such as a login. Each reply is read up to its tagged line before the next command goes out,
// which is why a tag may be used again. A mismatch is recorded and the remaining steps still run;
// if the session has closed, the reply comes back short or empty.
void RunSteps(ImapSession& session, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    EXPECT_EQ(session.Command(step.send), step.reply) << step.send;
  }
}

std::string B64(std::string_view text) { return common::Base64Encode(text); }

// A single session walks from the refusals before login, through the login at b7, to LOGOUT at c4,
// so the order of the steps is part of the test. The expected replies also fix the letter case:
// completions repeat the command word as typed (capability, NOOP), while the BAD replies to
// unknown or incomplete commands show it in capitals (XYZZY).
TEST(Imap4Session, CommandsBeforeAndAfterLogin) {
  ImapInstallation inst;
  ImapSession session;
  session.Start();
  RunSteps(session,
           {
               {"a1 capability\r\n",
                "* CAPABILITY IMAP4 IMAP4rev1 IDLE UIDPLUS NAMESPACE AUTH=CRAM-MD5 AUTH=LOGIN AUTH=PLAIN\r\n"
                "a1 OK capability completed\r\n"},
               {"a2 NOOP\r\n", "a2 OK NOOP completed\r\n"},
               {"a3 xyzzy foo\r\n", "a3 BAD unkown command.(XYZZY)\r\n"},
               {"a4 xyzzy\r\n", "a4 BAD illegal argument.(XYZZY)\r\n"},
               {"a5\r\n", "a5 BAD illegal argument.(NULL)\r\n"},
               // Commands that have not landed yet, and commands without their
               // arguments.
               {"a6 SELECT\r\n", "a6 BAD illegal argument.(SELECT)\r\n"},
               // The message commands before a folder is selected: refused, and the
               // session goes on.
               {"a7 fetch 1 FLAGS\r\n", "a7 NO fetch invalid command\r\n"},
               {"a7 uid fetch 1 FLAGS\r\n", "a7 NO Command unrecognized: uid\r\n"},
               {"a7 STORE 1 +FLAGS (\\Seen)\r\n", "a7 NO Command unrecognized: STORE\r\n"},
               {"a7 select INBOX\r\n", "a7 NO Command unrecognized: select\r\n"},
               {"a8 LOGIN\r\n", "a8 BAD illegal argument.(LOGIN)\r\n"},
               // Not offered without a certificate; IDLE only after a login.
               {"a9 STARTTLS\r\n", "a9 BAD illegal argument.(STARTTLS)\r\n"},
               {"b1 IDLE\r\n", "b1 NO IDLE failure\r\n"},
               {"b2 NAMESPACE\r\n", "b2 NO Command unrecognized: NAMESPACE\r\n"},
               {"b3 check\r\n", "b3 NO Command unrecognized: check\r\n"},
               {"b4 AUTHENTICATE\r\n", "b4 NO The method is an undefined in AUTHENTICATE.\r\n"},
               // Only the mechanism word goes back.
               {"b5 AUTHENTICATE GSSAPI c2VjcmV0\r\n", "b5 NO AUTHENTICATE GSSAPI isn't supported\r\n"},
               {"b6 LOGIN taro@example.test wrong\r\n", "b6 NO LOGIN fails\r\n"},
               // A name without a domain is looked for in every local domain.
               {"b7 login taro secret\r\n", "b7 OK login completed\r\n"},
               {"b9 LOGIN taro@example.test secret\r\n", "b9 NO already logged in\r\n"},
               {"c1 AUTHENTICATE PLAIN\r\n", "c1 NO already logged in\r\n"},
               {"c2 NAMESPACE\r\n", "* NAMESPACE ((\"\" \"/\")) NIL NIL\r\nc2 OK NAMESPACE completed\r\n"},
               {"c3 CHECK\r\n", "c3 NO Command unrecognized: CHECK\r\n"},
               {"c4 LOGOUT\r\n",
                "* BYE ORVEL IMAP4rev1 Server terminating connection\r\nc4 OK LOGOUT completed\r\n"},
           });
  // The LOGOUT reply has been read in full by now. Closed only peeks for one byte, so an unread
  // reply byte would make it return false.
  EXPECT_TRUE(session.Closed());
  // Joins the session thread, so the reads of ctx and of the log files below happen after its last
  // write.
  session.Finish();
  // Step b7 logged in, so this value shows that the login state has been taken back by the time
  // the session ends.
  EXPECT_EQ(session.ctx.state, kStateNotAuthenticated);
  // The login made the mailbox root and its INBOX.
  EXPECT_TRUE(std::filesystem::is_directory(inst.root() / "mail" / "taro" / "INBOX"));
  const std::string logs = inst.Logs();
  // This is step b7: the name is logged as the client typed it, without a domain, beside the full
  // account it resolved to, and the password is shown as asterisks.
  EXPECT_NE(logs.find("taro@example.test from 192.0.2.7 login taro **** Success"), std::string::npos) << logs;
  EXPECT_NE(logs.find("LOGIN taro@example.test **** failed"), std::string::npos) << logs;
  EXPECT_NE(logs.find(" - from 192.0.2.7 capability - \n"), std::string::npos) << logs;
  // The password was sent in the accepted login at b7 and again in the refused one at b9; neither
  // may reach the trace or the access log.
  EXPECT_EQ(logs.find("secret"), std::string::npos) << logs;
}

// Sends four commands in one write, without waiting for replies. The session must keep the bytes
// after the first line for the next commands, and NAMESPACE succeeds only if the LOGIN in front of
// it has already taken effect.
TEST(Imap4Session, PipelinedCommandsAreAnsweredInOrder) {
  ImapInstallation inst;
  ImapSession session;
  session.Start();
  session.Send("p1 NOOP\r\np2 CAPABILITY\r\np3 LOGIN taro@example.test secret\r\np4 NAMESPACE\r\n");
  // Reading stops only at the line tagged p4, so the replies to p1, p2 and p3 are gathered in the
  // same string and their order is compared too.
  EXPECT_EQ(session.UntilTagged("p4"),
            "p1 OK NOOP completed\r\n"
            "* CAPABILITY IMAP4 IMAP4rev1 IDLE UIDPLUS NAMESPACE AUTH=CRAM-MD5 AUTH=LOGIN AUTH=PLAIN\r\n"
            "p2 OK CAPABILITY completed\r\n"
            "p3 OK LOGIN completed\r\n"
            "* NAMESPACE ((\"\" \"/\")) NIL NIL\r\np4 OK NAMESPACE completed\r\n");
}

// LOGIN takes its user and password as atoms, quoted strings or literals; a
// literal or quoted string may hold blanks, quotes and backslashes.
TEST(Imap4Session, LoginStringForms) {
  // The nine characters pa ss"w\d, matching the {9} literal below. The quoted form has to escape
  // the quote and the backslash; the literal form sends them as they are.
  const std::string odd = "pa ss\"w\\d";
  // Exactly at the 64-character limit, so the case that appends xyz logs in only if the session
  // drops the last three characters before comparing.
  const std::string long_password(64, 'k');
  // One installation serves all the cases, so the log checks at the end cover every form of LOGIN
  // at once.
  ImapInstallation inst({{"taro", "secret"}, {"hanako", odd}, {"jiro", long_password}});
  struct Case {
    std::string send;
    std::string reply;
    bool literals;  // the session asks for the literals first
  } cases[] = {
      {"t LOGIN hanako@example.test \"pa ss\\\"w\\\\d\"\r\n", "t OK LOGIN completed\r\n", false},
      {"t LOGIN {19}\r\nhanako@example.test {9}\r\n" + odd + "\r\n", "t OK LOGIN completed\r\n", true},
      {"t LOGIN \"taro@example.test\" {6}\r\nsecret\r\n", "t OK LOGIN completed\r\n", true},
      // A password longer than 64 characters is cut to 64.
      {"t LOGIN jiro@example.test " + long_password + "xyz\r\n", "t OK LOGIN completed\r\n", false},
      {"t LOGIN hanako@example.test pa ss\"w\\d\r\n", "t BAD LOGIN illegal argument\r\n", false},
      {"t LOGIN hanako@example.test \"pa ss\r\n", "t BAD LOGIN illegal argument\r\n", false},
      {"t LOGIN onlyuser\r\n", "t BAD LOGIN illegal argument\r\n", false},
      {"t LOGIN taro@example.test {x}\r\n", "t BAD LOGIN illegal argument\r\n", false},
      // Longer than a user name may be: refused whole, never cut.
      {"t LOGIN " + std::string(250, 't') + "@example.test secret\r\n", "t NO LOGIN fails\r\n", false},
      {"t LOGIN ../taro@example.test secret\r\n", "t NO LOGIN fails\r\n", false},
      {"t LOGIN taro@other.test secret\r\n", "t NO LOGIN fails\r\n", false},
  };
  // Each case gets a new session, because after one successful LOGIN the next would be answered
  // with "already logged in".
  for (const Case& c : cases) {
    ImapSession session;
    session.Start();
    session.Send(c.send);
    std::string expected = c.reply;
    // The literals are sent without waiting for the session's go-ahead, so the continuation lines
    // arrive ahead of the tagged reply. One is expected for each literal announced: the case with
    // {19} and {9} gives two, the one with {6} gives one. The {x} case has the flag off because it
    // is refused without a prompt.
    if (c.literals) {
      std::size_t count = 0;
      for (std::size_t pos = c.send.find("}\r\n"); pos != std::string::npos;
           pos = c.send.find("}\r\n", pos + 1)) {
        ++count;
      }
      expected.clear();
      for (std::size_t i = 0; i < count; ++i) expected += "+ Ready for additional command text\r\n";
      expected += c.reply;
    }
    EXPECT_EQ(session.UntilTagged("t"), expected) << c.send;
  }
  const std::string logs = inst.Logs();
  // Includes the fragment "pa ss", so that a refused line with an unclosed quote or bare blanks
  // may not leak even the start of a password.
  for (const std::string& secret : {odd, std::string("pa ss"), long_password, std::string("secret")}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret << "\n" << logs;
  }
  EXPECT_NE(logs.find("LOGIN hanako@example.test **** Success"), std::string::npos) << logs;
}

// Runs each mechanism to success against the password in apop.dat. The account's own password is a
// different one, so a success here shows that the file was used.
TEST(Imap4Session, AuthenticateMechanisms) {
  const std::string user = "taro@example.test";
  // The PLAIN answer is an optional identity to act for, the user and the password, separated by
  // NULs; the first part is empty here. The one-byte strings are built with an explicit length
  // because a plain "\0" would convert to an empty string.
  const std::string plain = B64(std::string("\0", 1) + user + std::string("\0", 1) + "apop-pw");
  ImapInstallation inst({{"taro", "secret"}, {"hanako", "other"}});
  inst.WriteMailboxFile("taro", "apop.dat", "apop-pw\r\n");

  {  // PLAIN with the answer on the command line, and after the challenge.
    ImapSession session;
    session.Start();
    EXPECT_EQ(session.Command("a AUTHENTICATE PLAIN " + plain + "\r\n"), "a OK AUTHENTICATE completed\r\n");
  }
  {
    ImapSession session;
    session.Start();
    // Send and Line are used instead of Command because the first answer is an untagged "+" line;
    // Command would go on waiting for a tagged one.
    session.Send("a authenticate plain\r\n");
    EXPECT_EQ(session.Line(), "+ " + B64("plain") + "\r\n");
    // The tag is given explicitly, as this line is bare base64 and its first word is not a tag.
    EXPECT_EQ(session.Command(plain + "\r\n", "a"), "a OK AUTHENTICATE completed\r\n");
  }
  {  // LOGIN: the user, then the password.
    ImapSession session;
    session.Start();
    session.Send("a AUTHENTICATE LOGIN\r\n");
    EXPECT_EQ(session.Line(), "+ " + B64("LOGIN") + "\r\n");
    session.Send(B64(user) + "\r\n");
    EXPECT_EQ(session.Line(), "+ " + B64("PASSWORD") + "\r\n");
    EXPECT_EQ(session.Command(B64("apop-pw") + "\r\n", "a"), "a OK AUTHENTICATE completed\r\n");
  }
  {  // CRAM-MD5 over the password file.
    ImapSession session;
    session.Start();
    session.Send("a AUTHENTICATE CRAM-MD5\r\n");
    const std::string prompt = session.Line();
    // This must stop the test rather than just record a failure: an empty prompt would make the
    // substr below throw.
    ASSERT_TRUE(prompt.starts_with("+ ")) << prompt;
    std::string challenge;
    // Drops the two characters of "+ " in front and the CRLF behind, hence the size less four. The
    // challenge has to be taken from the prompt, since the digest is computed over its exact text.
    common::Base64Decode(prompt.substr(2, prompt.size() - 4), challenge, 4096);
    EXPECT_TRUE(challenge.ends_with("@imap.example.test>")) << challenge;
    // The key is the file's text without its line end, although apop.dat was written with a CRLF.
    const std::string digest = common::CramMd5Digest(challenge, "apop-pw");
    EXPECT_EQ(session.Command(B64(user + " " + digest) + "\r\n", "a"), "a OK AUTHENTICATE completed\r\n");
  }
  const std::string logs = inst.Logs();
  EXPECT_NE(logs.find("AUTHENTICATE PLAIN Success"), std::string::npos) << logs;
  // The mechanism is logged in the letter case the client used, so this entry belongs to the
  // second session and the one above to the first.
  EXPECT_NE(logs.find("authenticate plain Success"), std::string::npos) << logs;
  EXPECT_NE(logs.find("AUTHENTICATE LOGIN Success"), std::string::npos) << logs;
  EXPECT_NE(logs.find("AUTHENTICATE CRAM-MD5 Success"), std::string::npos) << logs;
  // Base64 hides nothing, so the encoded password from the LOGIN exchange and the whole PLAIN
  // answer are searched for as well as the clear text.
  for (const std::string& secret : {plain, B64("apop-pw"), std::string("apop-pw")}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret << "\n" << logs;
  }
}

// Calls the challenge builder directly, without a session, so that the time and the number are
// fixed. In the first row the low 32 bits are 0x80000000, shown as 2147483648; the last row has
// the same time and the signed form gives -2147483648. The number 42 is padded to six digits.
TEST(Imap4Session, CramMd5ChallengeTimeIsUnsigned) {
  // A time whose low 32 bits have the top bit set: the IMAP4 server shows
  // it unsigned, the SMTP and POP3 servers as their own forms print it.
  struct Case {
    std::uint64_t file_time;
    bool unsigned_time;
    const char* challenge;
  } cases[] = {
      {0x1D0000080000000ull, true, "<000042.2147483648@h.test>"},
      {0x1D00000FFFFFFFFull, true, "<000042.4294967295@h.test>"},
      {0x1D0000000000007ull, true, "<000042.7@h.test>"},
      {0x1D0000080000000ull, false, "<000042.-2147483648@h.test>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::CramMd5Challenge("h.test", 42, c.file_time, c.unsigned_time), c.challenge);
  }
}

TEST(Imap4Session, AuthenticateRefusals) {
  const std::string user = "taro@example.test";
  // Builds a PLAIN answer from the identity to act for, the login name and the password, so that
  // the cases can leave one empty or make the two names differ.
  auto plain = [](std::string_view authz, std::string_view authc, std::string_view password) {
    return B64(std::string(authz) + std::string("\0", 1) + std::string(authc) + std::string("\0", 1) +
               std::string(password));
  };
  struct Case {
    std::string name;
    bool password_file;  // apop.dat in taro's mailbox
    DWORD simple_auth;
    // Held without line ends, which the loop below adds. Only the first line carries the tag a.
    std::vector<std::string> lines;  // the client's lines; the last one's reply is checked
    std::string reply;
  } cases[] = {
      {"empty user",
       true,
       0,
       {"a AUTHENTICATE PLAIN " + plain("", "", "apop-pw")},
       "a BAD AUTHENTICATE illegal argument\r\n"},
      {"cancelled", true, 0, {"a AUTHENTICATE PLAIN", "*"}, "a BAD AUTHENTICATE illegal argument\r\n"},
      {"wrong password",
       true,
       0,
       {"a AUTHENTICATE PLAIN " + plain("", user, "secret")},
       "a NO AUTHENTICATE fails\r\n"},
      {"acting for another",
       true,
       0,
       {"a AUTHENTICATE PLAIN " + plain("hanako@example.test", user, "apop-pw")},
       "a NO AUTHENTICATE fails\r\n"},
      // Without a password file the mechanisms have no secret to prove.
      {"plain without file",
       false,
       0,
       {"a AUTHENTICATE PLAIN " + plain("", user, "secret")},
       "a BAD AUTHENTICATE illegal argument\r\n"},
      {"login without file",
       false,
       0,
       {"a AUTHENTICATE LOGIN", B64(user), B64("secret")},
       "a NO AUTHENTICATE fails\r\n"},
      // SimpleAuth asks the account source for PLAIN's password instead.
      {"simple auth",
       false,
       1,
       {"a AUTHENTICATE PLAIN " + plain("", user, "secret")},
       "a OK AUTHENTICATE completed\r\n"},
      // ... but CRAM-MD5 still has nothing to prove a digest against.
      {"cram without file",
       false,
       1,
       {"a AUTHENTICATE CRAM-MD5", B64(user + " " + common::CramMd5Digest("x", ""))},
       "a NO AUTHENTICATE fails\r\n"},
      {"cram without blank",
       true,
       0,
       {"a AUTHENTICATE CRAM-MD5", B64("taro")},
       "a BAD AUTHENTICATE challenge/responce err\r\n"},
      // A password file for an account the source does not know.
      {"no such account",
       true,
       0,
       {"a AUTHENTICATE PLAIN " + plain("", "ghost@example.test", "apop-pw")},
       "a NO AUTHENTICATE fails\r\n"},
  };
  for (const Case& c : cases) {
    // The settings are shared by the whole process, but the constructor resets them before it
    // calls this function, so simple_auth from one case does not carry over into the next.
    ImapInstallation inst(
        {{"taro", "secret"}, {"hanako", "other"}},
        [&](Imap4Settings& s, const std::filesystem::path&) { s.simple_auth = c.simple_auth; });
    // The ghost user gets a mailbox and a password file but no account, so in that case the
    // password matches the file and only the missing account can cause the refusal.
    if (c.password_file) {
      inst.WriteMailboxFile("taro", "apop.dat", "apop-pw\r\n");
      inst.WriteMailboxFile("ghost", "apop.dat", "apop-pw\r\n");
    }
    ImapSession session;
    session.Start();
    // Each line except the last must be met with a "+" prompt, so a refusal that comes too early
    // fails here. For "login without file" that means two prompts: the missing password file shows
    // only after the password is sent. With a single line the loop does not run.
    for (std::size_t i = 0; i + 1 < c.lines.size(); ++i) {
      session.Send(c.lines[i] + "\r\n");
      EXPECT_TRUE(session.Line().starts_with("+ ")) << c.name;
    }
    EXPECT_EQ(session.Command(c.lines.back() + "\r\n", "a"), c.reply) << c.name;
  }
}

// Both passwords used here are right, the account's for LOGIN and the file's for PLAIN, so the
// refusals can come only from the $offimap4 file in the mailbox. It is written empty: its presence
// is enough.
TEST(Imap4Session, OffMarkerRefusesEveryLogin) {
  ImapInstallation inst;
  inst.WriteMailboxFile("taro", "apop.dat", "apop-pw\r\n");
  inst.WriteMailboxFile("taro", "$offimap4", "");
  ImapSession session;
  session.Start();
  // The length is given because the text begins with a NUL and would otherwise end there: 1 + 17
  // for the user + 1 + 7 for the password makes 26.
  const std::string plain = B64(std::string("\0taro@example.test\0apop-pw", 26));
  RunSteps(session, {
                        {"a LOGIN taro@example.test secret\r\n", "a NO LOGIN fails\r\n"},
                        {"b AUTHENTICATE PLAIN " + plain + "\r\n", "b NO AUTHENTICATE fails\r\n"},
                    });
}

// A command holding a NUL, or a control character outside its literals, is
// refused whole: nothing of it is acted on, not even the part before the
// byte, and the session goes on as it was.
TEST(Imap4Session, ControlCharactersRefuseTheWholeCommand) {
  ImapInstallation inst;
  using namespace std::string_literals;
  // Strings with an embedded NUL need the s suffix, or they would be cut at that byte. The literal
  // lengths count the odd bytes too: {19} is the 17 characters of the address, the NUL and the x,
  // and {7} is "secret" plus the 0x01.
  struct Case {
    std::string send;
    std::string reply;
  } cases[] = {
      {"t NOOP\x01\r\n", "t BAD Control character in command\r\n"},
      // A CR inside the line would otherwise end the arguments early.
      {"t LOGIN taro@example.test secret\rx\r\n", "t BAD Control character in command\r\n"},
      {"t LOGIN taro@example.test \"secret\0x\"\r\n"s, "t BAD Control character in command\r\n"},
      {"t LOGIN taro@example.test \"secret\x1b\"\r\n", "t BAD Control character in command\r\n"},
      {"t LOGIN {19}\r\ntaro@example.test\0x secret\r\n"s,
       "+ Ready for additional command text\r\nt BAD Control character in command\r\n"},
      {"t\x7f NOOP\r\n", "* BAD Control character in command\r\n"},
      // Other bytes in a literal are its own: this one is a wrong password.
      {"t LOGIN taro@example.test {7}\r\nsecret\x01\r\n",
       "+ Ready for additional command text\r\nt NO LOGIN fails\r\n"},
  };
  for (const Case& c : cases) {
    ImapSession session;
    session.Start();
    session.Send(c.send);
    // The reply's last line carries the tag (or "*").
    const std::size_t last = c.reply.rfind("\r\n", c.reply.size() - 3);
    // Picks the last line of the expected reply. The search above starts three characters from the
    // end, so it skips the closing CRLF and finds the one before it, if there is one. A one-line
    // reply is taken whole; after a "+ Ready" line the text starts behind that line's CRLF.
    const std::string tagged = c.reply.substr(last == std::string::npos ? 0 : last + 2);
    EXPECT_EQ(session.UntilTagged(tagged.substr(0, tagged.find(' '))), c.reply) << c.send;
    // Still not logged in, and still talking.
    EXPECT_EQ(session.Command("n NAMESPACE\r\n"), "n NO Command unrecognized: NAMESPACE\r\n") << c.send;
    session.Finish();
  }
  const std::string logs = inst.Logs();
  EXPECT_EQ(logs.find("secret"), std::string::npos) << logs;
  // Several of the refused commands hold the right user and password before the bad byte, so a
  // single Success would mean that part of a command had been acted on.
  EXPECT_EQ(logs.find("Success"), std::string::npos) << logs;
}

// With a limit of two, the first failure leaves the session open and the second is still answered
// in the normal form; only then does the session close.
TEST(Imap4Session, AuthLockOutEndsTheSession) {
  ImapInstallation inst({{"taro", "secret"}}, [](Imap4Settings& s, const std::filesystem::path&) {
    s.auth_lock_out = 2;
    s.auth_lock_out_time = 10;
  });
  ImapSession session;
  session.Start();
  RunSteps(session, {
                        {"a LOGIN taro@example.test bad\r\n", "a NO LOGIN fails\r\n"},
                        {"b LOGIN taro@example.test bad\r\n", "b NO LOGIN fails\r\n"},
                    });
  EXPECT_TRUE(session.Closed());
}

// Shows how the capability line follows the settings. The mechanism list may be separated by
// commas, blanks or tabs, and an empty list gives no AUTH entry. It is split into four fields at
// most: from "A B C D E," the fourth keeps the rest, "D E", without the trailing comma.
TEST(Imap4Session, CapabilityLines) {
  struct Case {
    std::string auth_type;
    DWORD idle;
    bool starttls;
    std::string line;
  } cases[] = {
      {"", 0, false, "* CAPABILITY IMAP4 IMAP4rev1 UIDPLUS NAMESPACE\r\n"},
      {"PLAIN", 1, true, "* CAPABILITY IMAP4 IMAP4rev1 STARTTLS IDLE UIDPLUS NAMESPACE AUTH=PLAIN\r\n"},
      {"CRAM-MD5, LOGIN\tPLAIN", 0, true,
       "* CAPABILITY IMAP4 IMAP4rev1 STARTTLS UIDPLUS NAMESPACE AUTH=CRAM-MD5 AUTH=LOGIN AUTH=PLAIN\r\n"},
      {"A B C D E,", 0, false,
       "* CAPABILITY IMAP4 IMAP4rev1 UIDPLUS NAMESPACE AUTH=A AUTH=B AUTH=C AUTH=D E\r\n"},
  };
  for (const Case& c : cases) {
    // The values are set through the adjust function because the derived settings are made right
    // after it runs; setting them later would miss that step.
    ImapInstallation inst({{"taro", "secret"}}, [&](Imap4Settings& s, const std::filesystem::path&) {
      s.imap_auth_type = c.auth_type;
      s.idle_cmd = c.idle;
      s.used_starttls = c.starttls ? 1 : 0;
    });
    ImapSession session;
    session.Start();
    EXPECT_EQ(session.Command("c CAPABILITY\r\n"), c.line + "c OK CAPABILITY completed\r\n") << c.auth_type;
  }
}

// STARTTLS is switched on here, so the refusal at step b is due to the login and not to the
// command being unavailable, which the first test shows with a different reply.
TEST(Imap4Session, StartTlsOnlyBeforeLogin) {
  ImapInstallation inst({{"taro", "secret"}},
                        [](Imap4Settings& s, const std::filesystem::path&) { s.used_starttls = 1; });
  ImapSession session;
  session.Start();
  RunSteps(session, {
                        {"a LOGIN taro@example.test secret\r\n", "a OK LOGIN completed\r\n"},
                        {"b STARTTLS\r\n", "b BAD Command not permitted when TLS active\r\n"},
                    });
}

TEST(Imap4Session, NoopEndsASessionIdleTooLong) {
  ImapInstallation inst({{"taro", "secret"}},
                        [](Imap4Settings& s, const std::filesystem::path&) { s.idle_timeout = 60; });
  ImapSession session;
  session.Start();
  // The context was given the current time when the session was made, so this NOOP falls within
  // the 60 seconds and the session must stay open for the next one.
  EXPECT_EQ(session.Command("a NOOP\r\n"), "a OK NOOP completed\r\n");
  // Only NOOP since long ago: answered, then the end.
  session.ctx.last_activity = std::time(nullptr) - 120;
  // The last activity now lies 120 seconds back, twice the limit. The reply has to be read before
  // Closed is asked, because the end of the connection is visible only behind it.
  EXPECT_EQ(session.Command("b NOOP\r\n"), "b OK NOOP completed\r\n");
  EXPECT_TRUE(session.Closed());
}

// Checks the third part of the NAMESPACE reply, the shared area, against the SharedRoot setting
// and the user's $Shared file. Without a $Shared file the setting alone is enough; with one, the
// folder it names, absolute or relative, must lie below SharedRoot.
TEST(Imap4Session, SharedAreaFromTheMailbox) {
  struct Case {
    std::string shared_file;  // "" for none
    std::string shared_root_setting;
    std::string namespace_tail;
  } cases[] = {
      {"", "", "NIL"},
      {"", "@/shared", "((\"#shared/\" \"/\"))"},
      {"@/shared/team w\r\n", "@/shared", "((\"#shared/\" \"/\"))"},
      {"team\r\n", "@/shared", "((\"#shared/\" \"/\"))"},
      // Only folders below SharedRoot.
      {"/etc w\r\n", "@/shared", "NIL"},
      {"@/shared/../mail\r\n", "@/shared", "NIL"},
      {"@/shared/team\r\n", "", "NIL"},
  };
  for (const Case& c : cases) {
    ImapInstallation inst({{"taro", "secret"}}, [&](Imap4Settings& s, const std::filesystem::path& root) {
      std::string setting = c.shared_root_setting;
      // A leading @ in the table stands for the scratch root, whose path is known only once the
      // installation exists.
      if (setting.starts_with("@")) setting = root.string() + setting.substr(1);
      s.shared_root = setting;
    });
    // The folder is made for every case, and /etc and the mail folder exist as well, so a NIL
    // answer comes from the rule on where the folder lies and not from a missing directory.
    std::filesystem::create_directories(inst.root() / "shared" / "team");
    if (!c.shared_file.empty()) {
      std::string text = c.shared_file;
      if (text.starts_with("@")) text = inst.root().string() + text.substr(1);
      inst.WriteMailboxFile("taro", "$Shared", text);
    }
    ImapSession session;
    // The harness leaves this field unset, so it is copied from the settings here. That has to
    // happen after the installation has filled them and before Start, when the session thread
    // begins to use ctx.
    session.ctx.shared_root = imap4::Settings().shared_root;
    session.Start();
    RunSteps(session, {
                          {"a LOGIN taro@example.test secret\r\n", "a OK LOGIN completed\r\n"},
                          {"b NAMESPACE\r\n", "* NAMESPACE ((\"\" \"/\")) NIL " + c.namespace_tail +
                                                  "\r\nb OK NAMESPACE completed\r\n"},
                      });
    session.Command("c LOGOUT\r\n");
    // Waits for the session thread, so shared_writable can be read without a race.
    session.Finish();
    // The trailing w grants writing only if the folder itself was accepted: "@/shared/team w"
    // gives true, while "/etc w" also ends in w but is refused and must stay false.
    EXPECT_EQ(session.ctx.shared_writable, c.shared_file.ends_with("w\r\n") && c.namespace_tail != "NIL")
        << c.shared_file;
  }
}

}  // namespace
}  // namespace orvel::imap4
