// Blocklist and reverse-name checks: the rule files, the query names, and
// the answers of a real dnsmasq.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "receiver/connection_checks.h"
#include "tests/fixtures/dnsmasq_server.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;

namespace {

// MakeReverseName answers in three ways. Dotted IPv4 gives 1 and the four numbers turned round
// with a closing dot, so a zone can be appended directly. IPv6 text gives 2, even for an
// IPv4-mapped address, and text that is no whole address gives 0. In the last two the prefix ends
// up empty.
TEST(ConnectionChecks, ReverseNamePrefix) {
  struct Case {
    const char* address;
    int result;
    const char* prefix;
  } cases[] = {
      {"192.0.2.9", 1, "9.2.0.192."}, {"127.0.0.1", 1, "1.0.0.127."}, {"2001:db8::1", 2, ""},
      {"::ffff:192.0.2.9", 2, ""},    {"localhost", 0, ""},           {"1.2.3", 0, ""},
  };
  for (const Case& c : cases) {
    // The non-empty start value makes the empty prefixes mean something: the function has to clear
    // its output even when it refuses the address.
    std::string prefix = "old";
    EXPECT_EQ(MakeReverseName(c.address, prefix), c.result) << c.address;
    EXPECT_EQ(prefix, c.prefix) << c.address;
  }
}

TEST(ConnectionChecks, ZoneLines) {
  struct Case {
    const char* line;
    const char* zone;
    const char* server;
    bool cache;
  } cases[] = {
      {"bl.example.org", "bl.example.org", "", true},
      {"bl.example.org\t198.51.100.53", "bl.example.org", "198.51.100.53", true},
      {"bl.example.org\t198.51.100.53,N", "bl.example.org", "198.51.100.53", false},
      {"bl.example.org\t198.51.100.53,n", "bl.example.org", "198.51.100.53", false},
      {"bl.example.org\t198.51.100.53,Y", "bl.example.org", "198.51.100.53", true},
      {"a\tb\t198.51.100.53", "a\tb", "198.51.100.53", true},
  };
  for (const Case& c : cases) {
    const OrdbZone z = ParseOrdbZone(c.line);
    EXPECT_EQ(z.zone, c.zone) << c.line;
    EXPECT_EQ(z.server, c.server) << c.line;
    EXPECT_EQ(z.use_cache, c.cache) << c.line;
  }
}

class RuleFileTest : public ::testing::Test {
 protected:
  void Write(const char* name, const std::string& text) {
    // Binary mode keeps the line ends as the test wrote them, and the temporary stream closes at
    // the end of the statement, so the file is complete before a loader opens it.
    std::ofstream(root_.path() / name, std::ios::binary) << text;
  }
  std::string Folder() const { return root_.path().string() + "/"; }
  test::ScratchRoot root_;
};

// A missing ordb.dat gives an empty list. Comments, empty lines and lines that begin with a blank
// are skipped without using up one of the ten places, so z1 to z10 stay and z11 and z12 fall away.
TEST_F(RuleFileTest, OrdbKeepsTenUsableZones) {
  EXPECT_TRUE(LoadOrdbZones(Folder()).empty());
  std::string text = "' comment\r\n\r\n indented.test\r\n";
  for (int i = 1; i <= 12; ++i) text += "z" + std::to_string(i) + ".test\r\n";
  Write("ordb.dat", text);
  const std::vector<std::string> zones = LoadOrdbZones(Folder());
  ASSERT_EQ(zones.size(), 10u);
  EXPECT_EQ(zones.front(), "z1.test");
  EXPECT_EQ(zones.back(), "z10.test");
}

TEST_F(RuleFileTest, PassDbPatternsExemptWholeAddressesOnly) {
  EXPECT_EQ(IsPassDbAddress("192.0.2.1", Folder()), 0);
  Write("PASSDB.DAT", "' exempt\n192.0.2.0/24\n 198.51.100.7\n10.1.*\n");
  struct Case {
    const char* address;
    int listed;
  } cases[] = {
      {"192.0.2.200", 1}, {"192.0.3.1", 0}, {"198.51.100.7", 0}, {"10.1.9.9", 1}, {"10.10.0.1", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPassDbAddress(c.address, Folder()), c.listed) << c.address;
}

class BlocklistTest : public RuleFileTest {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a machine without dnsmasq reports
    // skipped tests instead of failed ones.
    if (!test::DnsmasqServer::Available()) GTEST_SKIP() << "dnsmasq is not installed";
    dns_.HostRecord("9.2.0.192.bl.example.test", "127.0.0.2");
    dns_.HostRecord("9.2.0.192.other.example.test", "127.0.0.3");
    dns_.PtrRecord("192.0.2.9", "client.example.test");
    ASSERT_TRUE(dns_.Start());
  }
  test::DnsmasqServer dns_;
};

TEST_F(BlocklistTest, ListedAddressesAreFoundInAnyZone) {
  const auto servers = dns_.servers();
  EXPECT_EQ(Query_ORDB("192.0.2.9", {"bl.example.test"}, Folder(), servers), 1);
  // The first zone has no record for this address, so the 1 has to come from the second: a zone
  // that answers no does not end the search.
  EXPECT_EQ(Query_ORDB("192.0.2.9", {"none.example.test", "other.example.test"}, Folder(), servers), 1);
  EXPECT_EQ(Query_ORDB("192.0.2.10", {"bl.example.test"}, Folder(), servers), 0);
  EXPECT_EQ(Query_ORDB("2001:db8::9", {"bl.example.test"}, Folder(), servers), 0);
  Write("passdb.dat", "192.0.2.9\n");
  // This is the question that gave 1 at the top of the test. Only the pass file is new, so an
  // exemption outweighs a listing.
  EXPECT_EQ(Query_ORDB("192.0.2.9", {"bl.example.test"}, Folder(), servers), 0);
}

TEST_F(BlocklistTest, ReverseNames) {
  EXPECT_TRUE(HasReverseName("192.0.2.9", dns_.servers()));
  EXPECT_FALSE(HasReverseName("192.0.2.10", dns_.servers()));
}

TEST_F(BlocklistTest, QueryAsksTheNamedServerOrTheInstallations) {
  // Nothing is expected to answer DNS on this port, and a question without an answer counts as not
  // listed. The next query finds the same name through dnsmasq, so the 0 is due to the server and
  // not to the name.
  const std::vector<platform::DnsServer> nobody = {{"127.0.0.1", 9}};
  EXPECT_EQ(QueryBlocklist("", true, "9.2.0.192.bl.example.test", nobody), 0);
  EXPECT_EQ(QueryBlocklist("", false, "9.2.0.192.bl.example.test", dns_.servers()), 1);
  // A server text that is no IPv4 address asks nobody, not the defaults.
  EXPECT_EQ(QueryBlocklist("not-an-address", true, "9.2.0.192.bl.example.test", dns_.servers()), 0);
}

}  // namespace
