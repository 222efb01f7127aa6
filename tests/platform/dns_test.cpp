// DNS queries against a real dnsmasq on a loopback address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dns/dns_query.h"
#include "tests/fixtures/dnsmasq_server.h"

using namespace orvel::platform;

namespace {

TEST(DnsNames, NameServerValueGivesUpToThreeIPv4Servers) {
  struct Case {
    const char* value;
    std::vector<std::string> servers;
  } cases[] = {
      {"", {}},
      {"10.0.0.1", {"10.0.0.1"}},
      {"10.0.0.1 10.0.0.2,10.0.0.3", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {"10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {"  10.0.0.1\r\n10.0.0.9", {"10.0.0.1"}},
      {"ns.example.test ::1 10.0.0.7", {"10.0.0.7"}},
      {"10.0.0.1x", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const DnsServer& s : ParseNameServers(c.value)) {
      EXPECT_EQ(s.port, 53);
      got.push_back(s.address);
    }
    EXPECT_EQ(got, c.servers) << c.value;
  }
}

TEST(DnsNames, ReverseLookupNames) {
  struct Case {
    const char* address;
    const char* name;
  } cases[] = {
      {"192.0.2.9", "9.2.0.192.in-addr.arpa"},
      {"::ffff:192.0.2.9", "9.2.0.192.in-addr.arpa"},
      {"2001:db8::1",
       "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa"},
      {"mail.example.test", ""},
      {"", ""},
      {"192.0.2", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReverseLookupName(c.address), c.name) << c.address;
}

class DnsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvel::test::DnsmasqServer::Available()) GTEST_SKIP() << "dnsmasq is not installed";
    dns_.HostRecord("host.example.test", "192.0.2.10");
    dns_.HostRecord("9.2.0.192.bl.example.test", "127.0.0.2");
    dns_.PtrRecord("127.0.0.1", "client.example.test");
    dns_.PtrRecord("2001:db8::5", "six.example.test");
    ASSERT_TRUE(dns_.Start());
  }
  orvel::test::DnsmasqServer dns_;
};

TEST_F(DnsServerTest, AddressQueriesFindListedNamesOnly) {
  std::vector<std::string> answers;
  EXPECT_EQ(DnsQuery("host.example.test", kDnsTypeA, dns_.servers(), answers), DnsStatus::kFound);
  EXPECT_EQ(answers, std::vector<std::string>{"192.0.2.10"});

  answers.clear();
  EXPECT_EQ(DnsQuery("9.2.0.192.bl.example.test.", kDnsTypeA, dns_.servers(), answers),
            DnsStatus::kFound);
  EXPECT_EQ(answers, std::vector<std::string>{"127.0.0.2"});

  answers.clear();
  EXPECT_EQ(DnsQuery("10.2.0.192.bl.example.test", kDnsTypeA, dns_.servers(), answers),
            DnsStatus::kNotFound);
  EXPECT_TRUE(answers.empty());
  // A name with a record of another type only.
  EXPECT_EQ(DnsQuery("host.example.test", kDnsTypePtr, dns_.servers(), answers),
            DnsStatus::kNotFound);
}

TEST_F(DnsServerTest, ReverseLookupsOfBothFamilies) {
  std::vector<std::string> names;
  EXPECT_EQ(LookupAddressNames("127.0.0.1", dns_.servers(), names), DnsStatus::kFound);
  EXPECT_EQ(names, std::vector<std::string>{"client.example.test"});
  names.clear();
  EXPECT_EQ(LookupAddressNames("2001:db8::5", dns_.servers(), names), DnsStatus::kFound);
  EXPECT_EQ(names, std::vector<std::string>{"six.example.test"});
  names.clear();
  EXPECT_EQ(LookupAddressNames("127.0.0.7", dns_.servers(), names), DnsStatus::kNotFound);
  EXPECT_EQ(LookupAddressNames("not-an-address", dns_.servers(), names), DnsStatus::kNotFound);
  EXPECT_TRUE(names.empty());
}

TEST_F(DnsServerTest, SilentServerFailsAndTheNextOneIsAsked) {
  DnsQueryOptions quick;
  quick.timeout_seconds = 1;
  quick.attempts = 1;
  // Port 9 of a loopback address: nobody answers there.
  const std::vector<DnsServer> silent = {{"127.0.0.1", 9}};
  std::vector<std::string> answers;
  EXPECT_EQ(DnsQuery("host.example.test", kDnsTypeA, silent, answers, quick), DnsStatus::kFailed);

  std::vector<DnsServer> both = silent;
  both.push_back(dns_.servers().front());
  EXPECT_EQ(DnsQuery("host.example.test", kDnsTypeA, both, answers, quick), DnsStatus::kFound);
  EXPECT_EQ(answers, std::vector<std::string>{"192.0.2.10"});
}

}  // namespace
