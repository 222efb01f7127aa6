#include "receiver/effect_rules.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/scratch_root.h"

namespace orvel::receiver {
namespace {

struct Outcome {
  int ret, allow, only, def, norelay, strict;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.ret == b.ret && a.allow == b.allow && a.only == b.only && a.def == b.def &&
         a.norelay == b.norelay && a.strict == b.strict;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{ret " << o.ret << ", allow " << o.allow << ", only " << o.only << ", default " << o.def
            << ", norelay " << o.norelay << ", strict " << o.strict << "}";
}

Outcome Evaluate(const std::string& text, const char* client, const char* sender, bool null_sender = false,
                 bool authenticated = false) {
  EffectSubject subject;
  subject.client_address = client;
  subject.sender = sender;
  subject.null_sender = null_sender;
  subject.authenticated = authenticated;
  EffectOutcome o;
  o.allow = 7;  // evaluation starts from the neutral outcome, not from this
  const int ret = EvaluateEffectRules(text, subject, o);
  return {ret, o.allow, o.only, o.default_flag, o.norelay, o.strict};
}

// The outcomes MAIL and RCPT read, one row per kind of line and match.
constexpr Outcome kNeutral{0, 1, 0, 1, 0, 0};
constexpr Outcome kAllowed{1, 1, 0, 0, 0, 0};
constexpr Outcome kRefused{0, 0, 0, 0, 0, 0};

TEST(EffectRules, OutcomeTable) {
  struct Case {
    const char* text;
    const char* client;
    const char* sender;
    bool null_sender;
    bool auth;
    Outcome want;
  } const cases[] = {
      {"", "10.0.0.1", "a@example.test", false, false, kNeutral},  // empty file = no file
      {"' only comments\r\n\r\n 10.0.0.1 false\r\n", "10.0.0.1", "", false, false, kNeutral},
      // Allowed: no kind, true, norelay,2.
      {"10.0.0.1\r\n", "10.0.0.1", "", false, false, kAllowed},
      {"10.0.0.1 true", "10.0.0.1", "", false, false, kAllowed},
      {"10.0.0.1 TRUE,1", "10.0.0.1", "", false, false, kAllowed},
      {"10.0.0.1 true,0", "10.0.0.1", "", false, false, {1, 1, 0, 0, 0, 1}},
      {"10.0.0.1 norelay,2", "10.0.0.1", "", false, false, {1, 1, 0, 0, 1, 0}},
      {"10.0.0.1 norelay,2", "10.0.0.1", "", false, true, kAllowed},
      // Refused.
      {"10.0.0.1 false", "10.0.0.1", "", false, false, kRefused},
      {"10.0.0.1 False,0", "10.0.0.1", "", false, false, {0, 0, 0, 0, 0, 1}},
      // Only: the matching client is allowed; any other keeps the only flag.
      {"192.168.0.* only", "192.168.0.5", "", false, false, {1, 1, 1, 0, 0, 0}},
      {"192.168.0.* only", "10.0.0.1", "", false, false, {0, 0, 1, 0, 0, 0}},
      {"192.168.0.* only,0", "192.168.0.5", "", false, false, {1, 1, 1, 0, 0, 1}},
      // Neutral kinds: default, norelay, unknown words.
      {"10.0.0.1 default", "10.0.0.1", "", false, false, kNeutral},
      {"10.0.0.1 default,0", "10.0.0.1", "", false, false, {0, 1, 0, 1, 0, 1}},
      {"10.0.0.1 norelay", "10.0.0.1", "", false, false, {0, 1, 0, 1, 1, 0}},
      {"10.0.0.1 norelay", "10.0.0.1", "", false, true, kNeutral},
      {"10.0.0.1 norelay,1", "10.0.0.1", "", false, true, kNeutral},
      {"10.0.0.1 norelay,0", "10.0.0.1", "", false, true, {0, 1, 0, 1, 1, 1}},
      {"10.0.0.1 truex", "10.0.0.1", "", false, false, kNeutral},
      {"10.0.0.1 true,2", "10.0.0.1", "", false, false, kNeutral},
      {"10.0.0.1  false", "10.0.0.1", "", false, false, kNeutral},  // second blank: unknown kind
      {"10.0.0.1 false trailing words", "10.0.0.1", "", false, false, kRefused},
      // No match at all: the last line's kind leaves its flags.
      {"10.0.0.2 false", "10.0.0.1", "", false, false, {0, 1, 0, 0, 0, 0}},
      {"10.0.0.2 true,0", "10.0.0.1", "", false, false, {0, 1, 0, 0, 0, 1}},
      // A later line is read with the only flag of the earlier ones.
      {"192.168.0.* only\r\n10.0.0.1 true", "10.0.0.1", "", false, false, kAllowed},
      {"192.168.0.* only\r\nb.test default", "10.0.0.1", "a@b.test", false, false, {0, 1, 1, 1, 0, 0}},
      {"192.168.0.* only\r\nc.test default", "10.0.0.1", "a@b.test", false, false, {0, 0, 1, 1, 0, 0}},
      // The first matching line decides.
      {"10.0.0.1 false\r\n10.0.0.1 true", "10.0.0.1", "", false, false, kRefused},
      {"10.0.0.1 true\n10.0.0.1 false\n", "10.0.0.1", "", false, false, kAllowed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Evaluate(c.text, c.client, c.sender, c.null_sender, c.auth), c.want)
        << "\"" << c.text << "\" client " << c.client << " sender " << c.sender;
  }
}

TEST(EffectRules, PatternTable) {
  struct Case {
    const char* pattern;
    const char* client;
    const char* sender;
    bool null_sender;
    bool match;
  } const cases[] = {
      // Client addresses: exact text, prefix with "*", CIDR ranges.
      {"10.0.0.1", "10.0.0.1", "", false, true},
      {"10.0.0.1", "10.0.0.10", "", false, false},
      {"10.*.*.*", "10.200.3.4", "", false, true},
      {"192.168.1.*", "192.168.10.1", "", false, false},
      {"*", "203.0.113.9", "", false, true},
      {"192.168.1.0/28", "192.168.1.7", "", false, true},
      {"192.168.1.0/28", "192.168.1.15", "", false, true},
      {"192.168.1.0/28", "192.168.1.16", "", false, false},
      {"2001:db8::/32", "2001:db8:1::5", "", false, true},
      {"2001:db8::/32", "2001:db9::5", "", false, false},
      {"::1", "::1", "", false, true},
      // An address pattern is never compared with the sender.
      {"10.0.0.1", "127.0.0.1", "10.0.0.1", false, false},
      // Senders: a pattern with "@" is the whole address, one without it the
      // domain (or the whole sender when it has no "@"); any case.
      {"example.test", "", "Taro@EXAMPLE.test", false, true},
      {"example.test", "", "taro@sub.example.test", false, false},
      {"example.test", "", "example.test", false, true},
      {"taro@example.test", "", "TARO@example.test", false, true},
      {"taro@example.test", "", "jiro@example.test", false, false},
      {"taro@example.test", "", "taro@example.test.evil", false, false},
      {"*.example.test", "", "a@mail.example.test", false, true},
      {"*.example.test", "", "a@example.test", false, false},
      {"taro*@example.test", "", "taro.yamada@example.test", false, true},
      {"ab*ba@x.test", "", "aba@x.test", false, false},  // the parts may not overlap
      {"*sales*@example.test", "", "east-SALES-1@example.test", false, true},
      {"*sales*@example.test", "", "east@example.test", false, false},
      // Special tokens.
      {"#blank", "", "", true, true},
      {"#blank", "", "", false, true},
      {"#blank", "", "taro@", false, true},
      {"#blank", "", "taro@example.test", false, false},
      {"#<>", "", "", true, true},
      {"#<>", "", "", false, false},
      {"#number", "", "taro@192.0.2.1", false, true},
      {"#NUMBER", "", "taro@192.0.2.1", false, true},
      {"#number", "", "taro@192.0.2.x", false, false},
      {"#numbers", "", "taro@192.0.2.1", false, false},  // only the whole token counts
      {"#nodomain", "", "taro", false, true},
      {"#nodomain", "", "taro@", false, true},
      {"#nodomain", "", "taro@example.test", false, false},
      {"#host", "", "taro@mailhost", false, true},
      {"#host", "", "taro@example.test", false, false},
      {"#host", "", "taro@", false, false},
      {"#other", "", "#other", false, true},  // an unknown token is a sender pattern
  };
  for (const Case& c : cases) {
    EffectSubject subject;
    subject.client_address = c.client;
    subject.sender = c.sender;
    subject.null_sender = c.null_sender;
    EXPECT_EQ(EffectPatternMatches(c.pattern, subject), c.match)
        << c.pattern << " client " << c.client << " sender " << c.sender;
  }
}

TEST(EffectRules, LongLinesAreReadInPieces) {
  // A comment of 255 characters: its tail is read as a line of its own.
  const std::string text = "'" + std::string(254, 'x') + "10.0.0.1 false\r\n";
  EXPECT_EQ(Evaluate(text, "10.0.0.1", ""), kRefused);
  // A rule whose kind crosses the piece boundary keeps only the kind's
  // first letters: an unknown kind, so the match is neutral.
  const std::string sender = std::string(245, 'a') + "@b.test";  // 252 characters
  EXPECT_EQ(Evaluate(sender + " true", "10.0.0.1", sender.c_str()), kNeutral);
  EXPECT_EQ(Evaluate(sender.substr(2) + " true", "10.0.0.1", sender.substr(2).c_str()), kAllowed);
}

class EffectFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = root_.path() / "prog";
    std::filesystem::create_directories(program_);
    mailbox_.mail_in_box_dir = (root_.path() / "mail/%USERNAME%").string();
    mailbox_.domain_names_are_local = {"example.test"};
    subject_.client_address = "10.0.0.1";
    subject_.sender = "a@b.test";
  }
  void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  test::ScratchRoot root_;
  std::filesystem::path program_;
  common::MailboxSettings mailbox_;
  EffectSubject subject_;
};

TEST_F(EffectFiles, MissingFiles) {
  EffectOutcome outcome;
  outcome.allow = 0;
  outcome.strict = 1;
  // No global file: the neutral outcome.
  EXPECT_EQ(CheckEffectRules(GlobalEffectFile(program_), false, subject_, outcome), 0);
  EXPECT_EQ(outcome.allow, 1);
  EXPECT_EQ(outcome.strict, 0);
  EXPECT_EQ(outcome.default_flag, 1);
  // No recipient file: 1, and MAIL's outcome stays.
  outcome.only = 1;
  outcome.allow = 0;
  EXPECT_EQ(CheckEffectRules(RecipientEffectFile(mailbox_, "taro@example.test"), true, subject_, outcome), 1);
  EXPECT_EQ(outcome.only, 1);
  EXPECT_EQ(outcome.allow, 0);
}

TEST_F(EffectFiles, GlobalAndRecipientFiles) {
  Write(program_ / "Effect.DAT", "10.0.0.1 false\r\n");
  EffectOutcome outcome;
  EXPECT_EQ(CheckEffectRules(GlobalEffectFile(program_), false, subject_, outcome), 0);
  EXPECT_EQ(outcome.allow, 0);

  // A recipient without a domain lives in the first local domain.
  Write(root_.path() / "mail/taro/effect.dat", "b.test only\r\n");
  const std::filesystem::path file = RecipientEffectFile(mailbox_, "taro");
  EXPECT_EQ(file, RecipientEffectFile(mailbox_, "Taro@example.test"));
  EXPECT_EQ(CheckEffectRules(file, true, subject_, outcome), 1);
  EXPECT_EQ(outcome.only, 1);
  EXPECT_EQ(outcome.allow, 1);

  // A recipient name that would leave the mailbox folders has no file.
  EXPECT_TRUE(RecipientEffectFile(mailbox_, "../taro@example.test").empty());
}

}  // namespace
}  // namespace orvel::receiver
