// How retry folder names are built from recipient domains, which domains
// may become file names at all, and the text cutter the agent takes
// addresses apart with: the queue engine, the retry walk and the recovery
// must agree on every one of them. The unit names inside those folders
// are tests/common/spool_names_test.cpp.
#include <gtest/gtest.h>

#include "delivery/agent_state.h"
#include "delivery/file_helpers.h"
#include "delivery/queue_engine.h"
#include "delivery/retry.h"

namespace orvel::delivery {
namespace {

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

TEST(RetryNames, FolderNamesFromDomains) {
  ResetAgentForTest();
  Agent().settings.spool_root = "/s/";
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

}  // namespace
}  // namespace orvel::delivery
