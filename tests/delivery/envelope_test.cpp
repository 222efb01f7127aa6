// How envelope lines, retry folder names and unit names are taken apart and
// built: the queue engine, the retry walk and the recovery must agree on
// every one of them.
#include <gtest/gtest.h>

#include "delivery/agent_state.h"
#include "delivery/envelope.h"
#include "delivery/file_helpers.h"
#include "delivery/queue_engine.h"
#include "delivery/retry.h"

namespace orvel::delivery {
namespace {

TEST(RecipientLine, TakesAddressAndDomainApart) {
  struct Case {
    const char* line;
    const char* address;
    const char* domain;
  } cases[] = {
      {"Recipient: user@example.test", "user@example.test", "example.test"},
      {"RECIPIENT: <user@Example.Test>", "user@Example.Test", "Example.Test"},
      {"<bare@example.test>", "bare@example.test", "example.test"},  // no "Recipient:" word
      {"Recipient: localuser", "localuser", ""},                    // no "@": empty domain
      {"Recipient: a@semi;colon.test", "a@semi;colon.test", "semi;colon.test"},
      {"Recipient: a@x.test\r", "a@x.test", "x.test"},
      {"Recipient: a@x.test trailing", "a@x.test trailing", "x.test"},
      {"plain-line-without-at", "plain-line-without-at", ""},
      {"Recipient: ", "", ""},
  };
  for (const Case& c : cases) {
    const RecipientLine r = ParseRecipientLine(c.line);
    EXPECT_EQ(r.address, c.address) << c.line;
    EXPECT_EQ(r.domain, c.domain) << c.line;
  }
}

TEST(EnvelopeHead, TakesIdentityAndSender) {
  EnvelopeHead h = ParseEnvelopeHead("Message-ID: <B0000000042@mx.host.test>\r", "Return-path: s@a.test");
  EXPECT_EQ(h.msg_id, "B0000000042@mx.host.test");
  EXPECT_EQ(h.queue_id, "B0000000042");
  EXPECT_EQ(h.host, "mx.host.test");
  EXPECT_EQ(h.from, "s@a.test");
  EXPECT_EQ(ParseEnvelopeHead("Message-ID: <B1@h>", "Return-path: ").from, "");  // null sender
}

TEST(FileNameCheck, RefusesSeparatorsAndWildcards) {
  for (const char* bad : {"a;b", "a:b", "a/b", "a\\b", "a,b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"}) {
    EXPECT_EQ(IsValidFileName(bad), 0) << bad;
  }
  EXPECT_EQ(IsValidFileName("example.test"), 1);
  EXPECT_EQ(IsValidFileName(""), 1);
}

TEST(ExtractBetweenText, CutsBetweenOrAtClose) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Name <a@b> rest", "a@b"},
      {"a@b> rest", "a@b"},
      {"no brackets", "no brackets"},
      {"<open only", "open only"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    ExtractBetween(text, "<", ">");
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(RetryNames, UnitAndFolderNames) {
  ResetAgentForTest();
  Agent().settings.spool_root = "/s/";
  EXPECT_EQ(RetryUnitName("/q/B0000000001.MSG", "", 3), "B0000000001-R0003");
  EXPECT_EQ(RetryUnitName("/q/B0000000001.MSG", "-Y001", 12), "B0000000001-Y001-R0012");
  // A message that is itself a unit keeps its name.
  EXPECT_EQ(RetryUnitName("/q/B0000000001-R0003.MSG", "", 7), "B0000000001-R0003");

  EXPECT_EQ(RetryFolderDomain("Example.TEST"), "example.test");
  EXPECT_EQ(RetryFolderDomain(""), "baddomain");
  EXPECT_EQ(RetryFolderDomain("bad;domain"), "baddomain");
  const std::string long_domain(70, 'a');
  const std::string hashed = RetryFolderDomain(long_domain);
  EXPECT_EQ(hashed.size(), 32u);
  EXPECT_EQ(hashed.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(RetryFolderDomain(std::string(70, 'A')), hashed);  // case does not matter
  EXPECT_EQ(RetryFolder("x.test", "B0000000001-R0001"), "/s/domains/x.test-B0000000001-R0001/");
}

// The unit is found again from the folder name even when the domain holds
// "-" (its record must not be taken for a finished one).
TEST(RetryNames, UnitOfFolderWithDashes) {
  struct Case {
    const char* entry;
    const char* unit;
  } cases[] = {
      {"example.test-B0000000001-R0001", "B0000000001-R0001"},
      {"mail.my-host-B0000000002-R0003", "B0000000002-R0003"},
      {"my-domain-B0000000003-E001-R0002", "B0000000003-E001-R0002"},
      {"b-1234567890.test-B0000000004-R0001", "B0000000004-R0001"},
      {"baddomain-B0000000005-R0001", "B0000000005-R0001"},
      {"no-unit-here", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnitOfRetryFolder(c.entry), c.unit) << c.entry;
}

}  // namespace
}  // namespace orvel::delivery
