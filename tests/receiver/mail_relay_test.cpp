// The relay decision: which recipients a transaction may take, given the
// sender's and the recipient's checks, the rules in force and the session's
// authentication; a sender address alone never opens relaying.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "receiver/relay_rules.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;

namespace {

struct Case {
  const char* name;
  RelayFacts facts;
  RelayOutcome outcome;
  bool allowed;
};

RelayFacts Facts(bool s, bool sd, bool u, bool d, bool au) {
  RelayFacts f;
  f.sender_ok = s;
  f.sender_domain = sd;
  f.recipient_ok = u;
  f.recipient_domain = d;
  f.authenticated = au;
  return f;
}

RelayOutcome Outcome(int only, int allow, int norelay, int strict, bool by_client) {
  RelayOutcome o;
  o.only = only;
  o.allow = allow;
  o.norelay = norelay;
  o.strict = strict;
  o.relay_by_client = by_client;
  return o;
}

TEST(RelayDecision, Table) {
  const Case cases[] = {
      // No effect.dat: a foreign sender reaches local users only.
      {"foreign sender, local user", Facts(false, false, true, true, false), Outcome(0, 1, 0, 0, false),
       true},
      {"foreign sender, foreign recipient", Facts(false, false, false, false, false),
       Outcome(0, 1, 0, 0, false), false},
      // A local sender that exists: local users yes; foreign recipients only
      // with AUTH, since anyone can write a local address into MAIL.
      {"local sender, local user", Facts(true, true, true, true, false), Outcome(0, 1, 0, 0, false), true},
      {"forged local sender, foreign recipient", Facts(true, true, false, false, false),
       Outcome(0, 1, 0, 0, false), false},
      {"authenticated local sender, foreign recipient", Facts(true, true, false, false, true),
       Outcome(0, 1, 0, 0, false), true},
      // A client-address rule ("10.0.0.0/8 true") lets its clients relay.
      {"client rule, foreign recipient", Facts(true, true, false, false, false), Outcome(0, 1, 0, 0, true),
       true},
      {"client rule but norelay", Facts(true, true, false, false, false), Outcome(0, 1, 1, 0, true), false},
      // "only": matching clients relay; others reach local users after AUTH.
      {"only, matching client, foreign", Facts(true, true, false, false, false), Outcome(1, 1, 0, 0, true),
       true},
      {"only, sender pattern, foreign", Facts(true, true, false, false, false), Outcome(1, 1, 0, 0, false),
       false},
      {"only, no match, local user, no AUTH", Facts(true, true, true, true, false),
       Outcome(1, 0, 0, 0, false), false},
      {"only, no match, local user, AUTH", Facts(true, true, true, true, true), Outcome(1, 0, 0, 0, false),
       true},
      {"only, no match, foreign sender, local user", Facts(false, false, true, true, false),
       Outcome(1, 0, 0, 0, false), true},
      // The strict form takes away the right that AUTH would give.
      {"strict, authenticated, local user unknown sender", Facts(false, true, true, true, true),
       Outcome(0, 0, 1, 1, false), false},
      {"unknown local user", Facts(false, false, false, true, true), Outcome(0, 1, 0, 0, false), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RelayAllowed(c.facts, c.outcome), c.allowed) << c.name;
  }
}

TEST(RelayRules, SenderPathOfEachOutcome) {
  EffectOutcome o;
  o.only = 0;
  o.allow = 1;
  EXPECT_EQ(SenderPathOf(1, o), SenderPath::kPermitted);
  o.only = 1;
  EXPECT_EQ(SenderPathOf(1, o), SenderPath::kOnly);
  EXPECT_EQ(SenderPathOf(0, o), SenderPath::kNeutral);
  o.only = 0;
  o.allow = 1;
  EXPECT_EQ(SenderPathOf(0, o), SenderPath::kNeutral);
  o.allow = 0;
  EXPECT_EQ(SenderPathOf(0, o), SenderPath::kRefused);
}

TEST(RelayRules, ClientPatternsAreToldFromSenderPatterns) {
  for (const char* client : {"192.0.2.7", "10.*.*.*", "192.168.1.0/28", "*", "2001:db8::/32", "::1"}) {
    EXPECT_TRUE(IsClientPattern(client)) << client;
  }
  for (const char* sender :
       {"example.test", "*@example.test", "a@b", "#blank", "#<>", "#number", "*.example.test"}) {
    EXPECT_FALSE(IsClientPattern(sender)) << sender;
  }
}

TEST(RelayRules, OnlyTheFirstMatchingLineCounts) {
  test::ScratchRoot root;
  const std::filesystem::path file = root.path() / "effect.dat";
  std::ofstream(file) << "' comment\r\nexample.test true\r\n10.0.0.0/8 true\r\n";
  EffectSubject subject;
  subject.client_address = "10.1.2.3";
  subject.sender = "taro@example.test";
  // The sender line matches first: no client rule.
  EXPECT_FALSE(FirstMatchIsClientRule(file, subject));
  subject.sender = "x@remote.test";
  EXPECT_TRUE(FirstMatchIsClientRule(file, subject));
  subject.client_address = "192.0.2.1";
  EXPECT_FALSE(FirstMatchIsClientRule(file, subject));
  EXPECT_FALSE(FirstMatchIsClientRule(root.path() / "missing.dat", subject));
}

}  // namespace
