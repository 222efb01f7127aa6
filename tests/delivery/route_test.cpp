// Route choice against a real dnsmasq on a loopback address (port 53, as
// NameServer names servers): the order of precedence of gateway.dat,
// SendGateway, the MX cache, the domain's own address and the MX records;
// the MX host chosen by the try number; the cache's freshness and names;
// and a domain whose name server never answers holding up no other one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "common/service/service_state.h"
#include "delivery/mx_cache.h"
#include "delivery/retry.h"
#include "delivery/route.h"
#include "platform/registry/registry.h"
#include "tests/delivery/spool_fixture.h"
#include "tests/fixtures/dnsmasq_server.h"
#include "tests/fixtures/stub_name_server.h"

namespace orvel::delivery::test {
namespace {

// Runs GetSMTPServer for one domain at a time and checks the route it fills in. SetUp gives
// dnsmasq its records and forwards, starts it and points the agent settings at it. A test then
// lays out the other inputs: gateway.dat through Table, a retry record through SetTry, cache
// entries through SetMXCashList. Choose empties the route and looks it up with the settings of
// that moment, so a setting changed between two calls counts for the second. The last two tests
// check sorting and source addresses without a name server.
class Route : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    // Binding port 53 normally needs root. The skip returns from SetUp at once: the test body does
    // not run, but TearDown still does.
    if (::geteuid() != 0 || !orvel::test::DnsmasqServer::Available()) {
      GTEST_SKIP() << "needs dnsmasq on port 53 (root)";
    }
    dns_.UsePort(53);
    // Given in the order 30, 10, 20, so that three.test comes out right only if the records get
    // sorted. The last number of each address equals its preference.
    dns_.MxRecord("three.test", "127.0.0.30", 30);
    dns_.MxRecord("three.test", "127.0.0.10", 10);
    dns_.MxRecord("three.test", "127.0.0.20", 20);
    dns_.MxRecord("target.test", "127.0.0.5", 5);
    dns_.Cname("alias.test", "target.test");
    // Questions for these two domains, and for names below them such as a.servfail.test, go on to
    // the stub servers.
    dns_.Forward("servfail.test", "127.0.0.1", servfail_.port());
    dns_.Forward("silent.test", "127.0.0.1", silent_.port());
    ASSERT_TRUE(dns_.Start());
    AgentSettings& s = settings();
    // The closing slash is needed: Table appends the file name to this string directly.
    s.program_folder = (root_ / "prog").string() + "/";
    fs::create_directories(s.program_folder);
    s.port_no = 25;
    // With 0 the MX cache is neither read nor written, so one lookup cannot answer for the next.
    // The cache test sets its own life.
    s.mx_cash_live_time = 0;
    s.name_server = dns_.address();
  }
  void TearDown() override {
    // The flag is shared by the whole process, so a stop set by one test would cut short the
    // lookups of the next.
    common::ServiceStopFlag() = false;
    SpoolTest::TearDown();
  }

  [[nodiscard]] std::string Message() const { return queue() + "B0000000001.MSG"; }

  // The message's retry record for `domain` with try number `t`.
  void SetTry(const std::string& domain, int t) {
    // The same id as in Message(), which ties the record to the message that Choose passes.
    const std::string folder = RetryFolder(domain, "B0000000001");
    fs::create_directories(folder);
    RetryRecord r;
    r.try_number = t;
    ASSERT_TRUE(WriteRetryRecord(folder + "Domain.mri", r));
  }

  int Choose(const std::string& domain, RouteResult& route, std::string servers = "-") {
    // The mark "-" means the configured name server, which leaves the empty string free to mean no
    // name servers at all.
    if (servers == "-") servers = Settings().name_server;
    route = RouteResult{};
    return GetSMTPServer(servers, domain, "user@" + domain, Message(), route);
  }

  // Each call replaces the whole table, since ofstream truncates. The stream is a temporary, so
  // the file is complete when the statement ends.
  void Table(const std::string& text) { std::ofstream(Settings().program_folder + "gateway.dat") << text; }

  orvel::test::StubNameServer servfail_{true};
  orvel::test::StubNameServer silent_{false};
  // Declared after the stubs, so it is destroyed first and does not outlive the servers it
  // forwards to.
  orvel::test::DnsmasqServer dns_;
};

TEST_F(Route, OrderOfPrecedence) {
  struct Case {
    const char* name;
    std::function<void(AgentSettings&)> setup;
    std::string domain;
    int kind;
    std::string server;
    // Two outcomes share kRouteNone and differ here: a lookup that yields nothing gives found 1
    // and final_flag 0, an illegal domain gives found 0 and final_flag 1.
    int port, tls, found, final_flag;
    bool gateway;
  };
  const Case cases[] = {
      {"gateway.dat first", [](AgentSettings&) {}, "three.test", kRouteGateway, "relay.test", 2525, 1, 1, 1,
       true},
      {"then SendGateway", [](AgentSettings& s) { s.send_gateway = "smart.test"; }, "two.example",
       kRouteGateway, "smart.test", 25, 0, 1, 1, true},
      {"MailForward2 puts SendGateway after the MX records",
       [](AgentSettings& s) {
         s.send_gateway = "smart.test";
         s.mail_forward2 = 1;
       },
       "alias.test", kRouteMx, "127.0.0.5", 25, 0, 1, 1, false},
      {"and uses it when they find nothing",
       [](AgentSettings& s) {
         s.send_gateway = "smart.test";
         s.mail_forward2 = 1;
       },
       "missing.test", kRouteGateway, "smart.test", 25, 0, 1, 1, true},
      {"a CNAME ahead of the MX records", [](AgentSettings&) {}, "alias.test", kRouteMx, "127.0.0.5", 25, 0,
       1, 1, false},
      {"a domain that does not exist", [](AgentSettings&) {}, "missing.test", kRouteNone, "", 25, 0, 1, 0,
       false},
      {"a name server that fails", [](AgentSettings&) {}, "a.servfail.test", kRouteNone, "", 25, 0, 1, 0,
       false},
      {"an illegal domain, before gateway.dat", [](AgentSettings&) {}, "caf\xc3\xa9.test", kRouteNone, "", 25,
       0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentSettings& s = settings();
    // The rows share one settings object, so what an earlier row set is undone before this row's
    // setup runs.
    s.send_gateway.clear();
    s.mail_forward2 = 0;
    // The "*" after the port becomes tls 1. The bare "two.example" matches ahead of "*.example"
    // and names no relay, so that domain goes on to SendGateway and not to ignored.test.
    Table("three.test,relay.test:2525*\ntwo.example\n*.example,ignored.test\n");
    // The row is picked by the word in its name. "*" matches every domain, so kRouteNone shows
    // that the domain is refused before the table counts.
    if (std::string(c.name).find("illegal") != std::string::npos) Table("*,everything.test\n");
    c.setup(s);
    RouteResult route;
    EXPECT_EQ(Choose(c.domain, route), c.kind);
    EXPECT_EQ(route.server, c.server);
    EXPECT_EQ(route.port, c.port);
    EXPECT_EQ(route.tls, c.tls);
    EXPECT_EQ(route.found, c.found);
    EXPECT_EQ(route.final_flag, c.final_flag);
    EXPECT_EQ(route.credentials.gateway, c.gateway);
  }
}

TEST_F(Route, GatewayCredentialsOnlyWithExpansionGatewayTable) {
  // "user|pass" in Base64 (mode 2).
  Table("corp.test,relay.test|2|dXNlcnxwYXNz:587\nzero.test,relay.test|0\n");
  RouteResult route;
  ASSERT_EQ(Choose("corp.test", route), kRouteGateway);
  EXPECT_TRUE(route.credentials.gateway);
  // Without the setting the relay is still used, but the fields after the first bar are left out
  // of the route.
  EXPECT_EQ(route.credentials.mode, "");
  EXPECT_EQ(route.credentials.user, "");
  settings().expansion_gateway_table = 1;
  ASSERT_EQ(Choose("corp.test", route), kRouteGateway);
  EXPECT_EQ(route.credentials.mode, "2");
  EXPECT_EQ(route.credentials.user, "user");
  EXPECT_EQ(route.credentials.password, "pass");
  // The port is read from behind the credentials, so the extra fields do not hide it.
  EXPECT_EQ(route.port, 587);
  ASSERT_EQ(Choose("zero.test", route), kRouteGateway);
  EXPECT_EQ(route.credentials.mode, "0");
}

// Try t takes sorted record t / 2 in integer division: try 3 gives 3 / 2 = 1, the record of
// preference 20.
TEST_F(Route, MxHostByTryNumber) {
  // Sorted 10, 20, 30; tries 0 to 4 take records 0, 0, 1, 1, 2 (the odd
  // tries first try the domain itself, which does not resolve).
  const char* expected[] = {"127.0.0.10", "127.0.0.10", "127.0.0.20", "127.0.0.20", "127.0.0.30"};
  for (int t = 0; t < 5; ++t) {
    SetTry("three.test", t);
    RouteResult route;
    EXPECT_EQ(Choose("three.test", route), kRouteMx) << t;
    EXPECT_EQ(route.server, expected[t]) << t;
  }
  // An odd try of a domain that resolves as a host goes there directly.
  SetTry("localhost", 1);
  RouteResult route;
  EXPECT_EQ(Choose("localhost", route), kRouteDirect);
  // A direct route carries the domain name itself, not the address it resolved to.
  EXPECT_EQ(route.server, "localhost");
}

// The steps build on one another: each starts from the cache files and the live time that the one
// before left behind.
TEST_F(Route, CacheEntriesAndTheirLife) {
  settings().mx_cash_live_time = 100;
  RouteResult route;
  ASSERT_EQ(Choose("Alias.TEST", route), kRouteMx);
  const std::string entry = MxCachePath("alias.test");
  ASSERT_TRUE(PathExists(entry));
  EXPECT_EQ(MxCachePath("ALIAS.test"), entry);
  std::string text;
  platform::ReadFile(entry, text);
  EXPECT_EQ(text, "127.0.0.5");
  // Fresh: taken without asking (no name servers now).
  EXPECT_EQ(Choose("alias.test", route, ""), kRouteGateway);
  EXPECT_EQ(route.server, "127.0.0.5");
  // A cached host comes back as kRouteGateway, so this flag is what tells it from a configured
  // gateway.
  EXPECT_FALSE(route.credentials.gateway);
  // Stale: deleted by the read that finds it, and the DNS asked again.
  SetMtime(entry, NowSeconds() - 101);
  EXPECT_EQ(Choose("alias.test", route), kRouteMx);
  // Written once: a second answer does not replace it.
  SetMXCashList("alias.test", "other.test");
  platform::ReadFile(entry, text);
  EXPECT_EQ(text, "127.0.0.5");
  // A query that finds no records drops the domain's entry.
  SetMXCashList("missing.test", "old.test");
  ASSERT_TRUE(PathExists(MxCachePath("missing.test")));
  settings().mx_cash_live_time = 0;  // the entry is not read
  EXPECT_EQ(Choose("missing.test", route), kRouteNone);
  EXPECT_FALSE(PathExists(MxCachePath("missing.test")));
  settings().mx_cash_live_time = 100;
  // Names that could leave the folder, and long ones, are never cached.
  for (const std::string& bad : {std::string("../escape"), std::string(".."), std::string("a/b"),
                                 std::string(65, 'x'), std::string()}) {
    EXPECT_EQ(MxCachePath(bad), "") << bad;
    SetMXCashList(bad, "host.test");
  }
  // The entry of alias.test was written anew after the stale one went. None of the bad names left
  // a file here.
  EXPECT_EQ(Files("mxcash"), std::vector<std::string>{"alias.test.mx"});
  // Age does not matter to this call: the entry it removes is still fresh.
  CleanMXCashList();
  EXPECT_TRUE(Files("mxcash").empty());
  // MXCashLiveTime 0: nothing is written.
  settings().mx_cash_live_time = 0;
  EXPECT_EQ(Choose("alias.test", route), kRouteMx);
  EXPECT_TRUE(Files("mxcash").empty());
}

TEST_F(Route, SilentNameServerHoldsUpNoOtherDomain) {
  std::atomic<bool> silent_done{false};
  RouteResult silent_route;
  // The lambda writes to locals by reference, so the thread must be joined before they go. The
  // checks up to the join are EXPECTs, because a failed ASSERT would return past it.
  std::thread silent([&] {
    GetSMTPServer(Settings().name_server, "x.silent.test", "a@x.silent.test", Message(), silent_route);
    silent_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  RouteResult route;
  EXPECT_EQ(Choose("alias.test", route), kRouteMx);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Shows that the silent lookup was still waiting while the other one was answered; otherwise the
  // time measured would prove nothing.
  EXPECT_FALSE(silent_done.load());
  // A stop ends the silent wait.
  common::ServiceStopFlag() = true;
  silent.join();
  EXPECT_EQ(silent_route.server, "");
}

TEST_F(Route, NameServersByNameAndIPv6) {
  orvel::test::DnsmasqServer six("::1");
  six.UsePort(53);
  six.MxRecord("six.test", "127.0.0.6", 1);
  if (!six.Start()) GTEST_SKIP() << "port 53 of ::1 is taken";
  // A host name, a silent entry that is no address, then the IPv6 server.
  RouteResult route;
  EXPECT_EQ(Choose("six.test", route, "no-such-server.invalid ::1"), kRouteMx);
  EXPECT_EQ(route.server, "127.0.0.6");
  // Runs of blanks give no empty entries, and only the first three servers are kept: d and e are
  // dropped.
  EXPECT_EQ(SplitNameServers("a b  c d\r\ne"), (std::vector<std::string>{"a", "b", "c"}));
}

// Hosts are lettered by input position. Equal preferences need not keep their input order: 20, 10,
// 20, 10 must give d, b, a, c, where a stable sort would give b, d, a, c. Replacing the sort with
// a library one can therefore fail this test.
TEST(MxSort, LowestPreferenceFirst) {
  struct Case {
    std::vector<int> preferences;
    std::vector<std::string> order;
  } cases[] = {
      {{30, 10, 20}, {"b", "c", "a"}},
      {{10, 10, 5}, {"c", "a", "b"}},
      {{5, 10, 10}, {"a", "b", "c"}},
      {{20, 10, 20, 10}, {"d", "b", "a", "c"}},
      {{7}, {"a"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<platform::MxRecord> records;
    for (std::size_t i = 0; i < c.preferences.size(); ++i) {
      records.push_back(
          {static_cast<std::uint16_t>(c.preferences[i]), std::string(1, static_cast<char>('a' + i))});
    }
    SortMxRecords("tag", "d.test", records);
    std::vector<std::string> order;
    order.reserve(records.size());
    for (const auto& r : records) order.push_back(r.host);
    EXPECT_EQ(order, c.order);
  }
}

// Uses SpoolTest directly, so it runs without root and dnsmasq. Either address of two.test is
// accepted, "con" must be found under its stored name "@con", and a domain with a backslash, the
// registry's path separator, gets no address.
TEST_F(SpoolTest, SourceAddressBySendersDomain) {
  const std::string key = "SOFTWARE\\ORVEL\\ZEB\\Domain\\MTAIP";
  platform::RegWriteMultiString(key, "two.test", {"192.0.2.1", "192.0.2.2"});
  platform::RegWriteMultiString(key, "@con", {"192.0.2.9"});
  const std::string chosen = GetMTAIP("two.test");
  EXPECT_TRUE(chosen == "192.0.2.1" || chosen == "192.0.2.2") << chosen;
  EXPECT_EQ(GetMTAIP("con"), "192.0.2.9");
  EXPECT_EQ(GetMTAIP("none.test"), "");
  EXPECT_EQ(GetMTAIP("a\\b"), "");
}

}  // namespace
}  // namespace orvel::delivery::test
