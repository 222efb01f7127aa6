// The watch pass over stand-ins for the echo, the commands and the partner:
// the start-up grace, service checks and hand-overs, the Balance counter,
// the guards before a take, and lines that must run nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "takeover/watcher.h"
#include "tests/takeover/fake_watch_host.h"

namespace orvel::takeover {
namespace {

namespace fs = std::filesystem;
using test::FakeWatchHost;

// Drives a Watcher pass by pass against FakeWatchHost, whose tables decide what answers and whose
// transcript shows what was done. A test writes ipwatch.dat, and svr.dat where services matter,
// sets the host's answers and calls WatchAddresses once for each pass. Commands change the fake's
// address set, so a pass meets the results of the one before. The start-up grace, the countdown
// and the memory of a hand-over last from pass to pass, so consecutive passes need the same
// Watcher. The constant is the transcript entry for waking the partner.
constexpr const char* kPartnerPipe = "wake \\\\partner\\pipe\\ORVEL KERBO";

class WatchPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = "/tmp/kpass-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  // Tests fill settings_ before this call. The host's tables can still change between passes,
  // because the watcher asks host_ itself each time.
  Watcher Make() { return Watcher(host_, settings_, folder_); }
  bool Logged(const std::string& line) const {
    return std::find(host_.log.begin(), host_.log.end(), line) != host_.log.end();
  }
  // Holds the counter lines since the last Forget, in the order they were logged.
  std::vector<std::string> CounterTrace() const {
    std::vector<std::string> found;
    for (const std::string& line : host_.log) {
      if (line.starts_with("ReleaseTime at ")) found.push_back(line);
    }
    return found;
  }

  fs::path folder_;
  FakeWatchHost host_;
  KerboSettings settings_;
};

TEST_F(WatchPassTest, AddressStates) {
  Watcher w = Make();
  host_.local.insert("10.0.0.1");
  // Own even when nothing answers an echo (ICMP blocked).
  EXPECT_EQ(w.ipcheck("10.0.0.1", true), kOwnAddress);
  // The local test comes first and settles the matter, so no echo is sent.
  EXPECT_TRUE(host_.Only("echo").empty());
  // Without the local test an own address is asked by echo like any other.
  EXPECT_EQ(w.ipcheck("10.0.0.1", false), kSilent);
  host_.answering["10.0.0.2"] = 0;
  EXPECT_EQ(w.ipcheck("10.0.0.2", true), kHeldElsewhere);
  EXPECT_TRUE(host_.Did("echo 10.0.0.2 3000"));
  // A reply alone is not enough: this one arrives with status 769, and an address counts as held
  // when the status is 0.
  host_.answering["10.0.0.3"] = 3 * 256 + 1;  // host unreachable
  EXPECT_EQ(w.ipcheck("10.0.0.3", true), kSilent);
  // The name is neither in the fake's table nor a dotted address, so it resolves to nothing and
  // counts as silent.
  EXPECT_EQ(w.MachineCconfirm("nosuchhost"), kSilent);
  host_.answering["10.0.0.12"] = 0;
  EXPECT_EQ(w.MachineCconfirm("partner"), kHeldElsewhere);
}

TEST_F(WatchPassTest, StartupGraceLeavesTheFirstSilentLineForOnePass) {
  Write("ipwatch.dat", "-c=\\\\partner -i=10.0.0.1\r\n-c=\\\\partner -i=10.0.0.2\r\n");
  Watcher w = Make();
  w.WatchAddresses();
  // Both addresses are silent, but the grace spares just the first such line; the second is taken
  // in the same pass. Without -m the prefix is /24.
  EXPECT_FALSE(host_.Did("run ip addr add 10.0.0.1/24 dev eth0"));
  EXPECT_TRUE(host_.Did("run ip addr add 10.0.0.2/24 dev eth0"));
  host_.Forget();
  w.WatchAddresses();
  EXPECT_TRUE(host_.Did("run ip addr add 10.0.0.1/24 dev eth0"));
  EXPECT_TRUE(host_.local.contains("10.0.0.1") && host_.local.contains("10.0.0.2"));
}

TEST_F(WatchPassTest, GraceEndsWithTheFirstPassSoAFailoverIsNotDelayed) {
  Write("ipwatch.dat", "-c=\\\\partner -i=10.0.0.1\r\n");
  host_.answering["10.0.0.1"] = 0;  // the partner holds it at start
  Watcher w = Make();
  w.WatchAddresses();
  EXPECT_TRUE(host_.Did(kPartnerPipe));
  // No silent line used the grace, yet it is over. Otherwise the failover below would wait one
  // more pass.
  EXPECT_FALSE(w.startup_grace());
  host_.answering.clear();  // the partner is gone
  w.WatchAddresses();
  EXPECT_TRUE(host_.Did("run ip addr add 10.0.0.1/24 dev eth0"));
}

TEST_F(WatchPassTest, SilentLineDoesNotAffectALaterOwnLine) {
  Write("ipwatch.dat", "-c=\\\\partner -i=10.0.0.1\r\n-c=\\\\partner -i=10.0.0.2\r\n");
  Write("svr.dat", "ORVLRS:25\r\n");
  host_.local.insert("10.0.0.2");
  host_.ports[25] = true;
  Watcher w = Make();
  w.WatchAddresses();
  EXPECT_TRUE(host_.Did("connect 10.0.0.2:25 3"));
  EXPECT_TRUE(Logged("Active IP:Port. 10.0.0.2:25"));
  // A take removes the address before adding it, so an empty result also shows that the first line
  // was not taken.
  EXPECT_TRUE(host_.Only("run ip addr del").empty());
}

// One row of the service check. `svr` is the text of svr.dat. Ports missing from `ports` do not
// connect, and services missing from `services` return 0, which means not running. `steps` must
// occur in this order, but other entries may lie between them.
struct ServiceCase {
  const char* name;
  const char* svr;
  std::map<long, bool> ports;
  std::map<std::string, int> services;
  bool handed_over;
  std::vector<std::string> steps;
};

class ServiceCheckTest : public WatchPassTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceCheckTest, ChecksAndHandOver) {
  const ServiceCase& c = GetParam();
  Write("ipwatch.dat", "-c=\\\\partner -i=10.0.0.1\r\n");
  if (*c.svr != '\0') Write("svr.dat", c.svr);
  host_.local.insert("10.0.0.1");
  host_.ports = c.ports;
  host_.services = c.services;
  // The hand-over asks after the partner machine once the address is released; with this answer it
  // goes on to the long sleep.
  host_.answering["10.0.0.12"] = 0;  // the partner machine answers
  Watcher w = Make();
  w.WatchAddresses();
  // The address is already local, so no take happens and a removal can come from a hand-over
  // alone.
  EXPECT_EQ(!host_.Only("run ip addr del").empty(), c.handed_over) << c.name;
  EXPECT_TRUE(host_.DidInOrder(c.steps)) << c.name;
}

// A dead port leads to a restart of its service. If the restart returns 0, the address is handed
// over; if it returns 1, the port is tried once more and decides. A service without a port cannot
// cause a hand-over, even when it returns 0. Test names may hold only letters, digits and
// underscores, so the suffix is the index and the readable name goes into the failure messages.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceCheckTest,
    ::testing::Values(ServiceCase{"no svr.dat passes", "", {}, {}, false, {}},
                      ServiceCase{"port answers; a third field is ignored",
                                  "ORVLRS:25:99\r\n",
                                  {{25, true}},
                                  {},
                                  false,
                                  {"connect 10.0.0.1:25 3"}},
                      ServiceCase{"service alone is started and never fails",
                                  "ORVLDS\r\n",
                                  {},
                                  {{"ORVLDS", 0}},
                                  false,
                                  {"service ORVLDS"}},
                      ServiceCase{"port dead, restart fails: hand-over with a wake first",
                                  "ORVLRS:25\r\n",
                                  {},
                                  {{"ORVLRS", 0}},
                                  true,
                                  {"connect 10.0.0.1:25 3", "service ORVLRS restart", kPartnerPipe,
                                   "run ip addr del 10.0.0.1/24 dev eth0", kPartnerPipe,
                                   "echo 10.0.0.12 3000", "sleep 30000"}},
                      ServiceCase{"port dead, restarted but still dead: hand-over",
                                  "ORVLRS:25\r\n",
                                  {},
                                  {{"ORVLRS", 1}},
                                  true,
                                  {"connect 10.0.0.1:25 3", "service ORVLRS restart", "connect 10.0.0.1:25 3",
                                   kPartnerPipe, "run ip addr del 10.0.0.1/24 dev eth0"}},
                      ServiceCase{"a later dead port fails even after a good one",
                                  "ORVLRS:25\r\nORVLPOP3S:110\r\n",
                                  {{25, true}},
                                  {},
                                  true,
                                  {"connect 10.0.0.1:25 3", "connect 10.0.0.1:110 3"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(WatchPassTest, AddressHandedOverIsLeftToThePartnerForOnePass) {
  Write("ipwatch.dat", "-c=\\\\partner -i=10.0.0.1\r\n");
  Write("svr.dat", "ORVLRS:25\r\n");
  host_.local.insert("10.0.0.1");
  Watcher w = Make();
  // Port 25 is not in the table and the restart returns 0, so this pass ends in a hand-over.
  w.WatchAddresses();  // the receiver is down: handed over
  EXPECT_FALSE(host_.local.contains("10.0.0.1"));
  host_.Forget();
  // Woken before the partner took it: left alone ...
  w.WatchAddresses();
  EXPECT_TRUE(host_.Only("run").empty());
  EXPECT_TRUE(Logged("IP left to the partner. (10.0.0.1)"));
  // ... and taken back a pass later when the partner never did.
  w.WatchAddresses();
  EXPECT_TRUE(host_.Did("run ip addr add 10.0.0.1/24 dev eth0"));
  // Seen held by the partner, a later silence is met as usual.
  FakeWatchHost host;
  host.local.insert("10.0.0.1");
  Watcher v(host, settings_, folder_);
  v.WatchAddresses();
  host.answering["10.0.0.1"] = 0;
  // Seeing the partner hold the address ends the waiting that follows a hand-over. The silence in
  // the third pass is therefore answered at once, not left alone for a pass as above.
  v.WatchAddresses();
  host.answering.clear();
  host.Forget();
  v.WatchAddresses();
  EXPECT_TRUE(host.Did("run ip addr add 10.0.0.1/24 dev eth0"));
}

TEST_F(WatchPassTest, BalanceCounterCountsDownThenOffersTheAddress) {
  Write("ipwatch.dat", "-c=\\\\partner -i=10.0.0.1\r\n");
  settings_.balance = 1;
  settings_.release_time = 3;
  host_.answering["10.0.0.12"] = 0;
  Watcher w = Make();
  // Taken in the first pass (no grace in this mode), then counted down.
  for (int pass = 0; pass < 3; ++pass) w.WatchAddresses();
  // With a release time of 3, the three passes log 3, 2 and 1 and leave the counter at 0. The
  // fourth pass finds 0 and offers the address.
  EXPECT_EQ(CounterTrace(), (std::vector<std::string>{"ReleaseTime at 3 times", "ReleaseTime at 2 times",
                                                      "ReleaseTime at 1 times"}));
  EXPECT_EQ(host_.Only("run ip addr add").size(), 1u);
  EXPECT_EQ(host_.Only("run ip addr del").size(), 1u);  // the one before the take
  EXPECT_EQ(w.release_counter(), 0u);
  host_.Forget();
  w.WatchAddresses();
  // The partner is asked before the address is released, so the address is not dropped with nobody
  // there to take it.
  EXPECT_TRUE(host_.DidInOrder({"echo 10.0.0.12 3000", "run ip addr del 10.0.0.1/24 dev eth0", kPartnerPipe,
                                "echo 10.0.0.12 3000", "sleep 30000"}));
  EXPECT_FALSE(host_.local.contains("10.0.0.1"));
  // The counter starts again at 3 in the same pass that gives the address away.
  EXPECT_EQ(CounterTrace(), std::vector<std::string>{"ReleaseTime at 3 times"});
}

TEST_F(WatchPassTest, BalanceKeepsTheAddressWhenThePartnerIsUnreachable) {
  Write("ipwatch.dat", "-c=\\\\partner -i=10.0.0.1\r\n");
  settings_.balance = 1;
  settings_.release_time = 2;
  // The address is held from the start, so no take runs and a removal could come only from an
  // offer.
  host_.local.insert("10.0.0.1");
  host_.partner_pipe = false;  // neither echo nor pipe reaches the partner
  Watcher w = Make();
  for (int pass = 0; pass < 3; ++pass) w.WatchAddresses();
  EXPECT_TRUE(host_.Only("run ip addr del").empty());
  EXPECT_TRUE(host_.local.contains("10.0.0.1"));
  // The first two passes count 2 and 1. The third would offer the address, but finds no partner,
  // keeps it and starts again at 2.
  EXPECT_EQ(CounterTrace(), (std::vector<std::string>{"ReleaseTime at 2 times", "ReleaseTime at 1 times",
                                                      "ReleaseTime at 2 times"}));
}

TEST_F(WatchPassTest, TakeProbesForAnotherHolderAfterARandomWait) {
  struct Case {
    const char* partner_address;  // "": the partner does not resolve
    int probe_status;
    int wait_ms;
    bool added;
  } cases[] = {
      {"10.0.0.12", 0, 99, true},   // own address lower: keeps
      {"10.0.0.5", 0, 2099, true},  // own address higher: yields the first turn
      {"", 0, 99, true},            // rank unknown
      {"10.0.0.12", 1, 99, false},  // somebody answers the probe
      {"10.0.0.12", 2, 99, true},   // the probe could not run
  };
  for (const Case& c : cases) {
    FakeWatchHost host;
    if (*c.partner_address != '\0')
      host.names["partner"] = c.partner_address;
    else
      host.names.erase("partner");
    host.probe_status = c.probe_status;
    Watcher w(host, settings_, folder_);
    w.AddAddress(GetOption("-c=\\\\partner -i=10.0.0.1 -m=255.255.0.0"));
    EXPECT_TRUE(host.DidInOrder(
        {"sleep " + std::to_string(c.wait_ms), "run arping -D -q -c 1 -w 1 -I eth0 10.0.0.1"}))
        << c.partner_address;
    EXPECT_EQ(host.local.contains("10.0.0.1"), c.added) << c.partner_address;
    if (c.added) {
      // The announcement must follow the add, since it tells the neighbours about an address that
      // is then in place.
      EXPECT_TRUE(
          host.DidInOrder({"event 100 Add address \"eth0\" 10.0.0.1 255.255.0.0.",
                           "run ip addr add 10.0.0.1/16 dev eth0", "run arping -U -c 2 -I eth0 10.0.0.1"}));
    }
  }
}

TEST_F(WatchPassTest, AnAddressHeldOnBothSidesIsGivenUpByOneSide) {
  Write("ipwatch.dat", "-c=\\\\partner -i=10.0.0.1\r\n");
  Write("svr.dat", "ORVLRS:25\r\n");
  for (bool keep : {true, false}) {
    FakeWatchHost host;
    host.local.insert("10.0.0.1");
    host.probe_status = 1;
    // The port answers, so a dead service cannot be the reason for a release here.
    host.ports[25] = true;
    host.own_address = keep ? "10.0.0.11" : "10.0.0.13";
    Watcher w(host, settings_, folder_);
    w.WatchAddresses();
    if (keep) {
      EXPECT_TRUE(host.DidInOrder({"run arping -D -q -c 1 -w 1 -I eth0 10.0.0.1",
                                   "run arping -U -c 2 -I eth0 10.0.0.1", "connect 10.0.0.1:25 3"}));
      EXPECT_TRUE(host.local.contains("10.0.0.1"));
    } else {
      EXPECT_TRUE(host.DidInOrder({"run arping -D -q -c 1 -w 1 -I eth0 10.0.0.1",
                                   "run ip addr del 10.0.0.1/24 dev eth0", kPartnerPipe}));
      EXPECT_FALSE(host.local.contains("10.0.0.1"));
      // Once the address is given up, its services are no longer checked in this pass.
      EXPECT_TRUE(host.Only("connect").empty());
    }
  }
}

TEST_F(WatchPassTest, CommandsByArgumentVector) {
  // With no command configured, a release is del plus a neighbour flush, and a take is probe, add
  // and announce. A configured add command replaces the announcement. It is split into words with
  // quotes grouping them, so "a b" is one argument, and x;y stays one plain argument because no
  // shell reads it.
  struct Case {
    std::optional<std::string> add_cmd, release_cmd;
    const char* line;
    std::vector<std::vector<std::string>> expected;
  } cases[] = {
      {std::nullopt,
       std::nullopt,
       "-c=\\\\partner -i=10.0.0.1 -f=eth1",
       {{"ip", "addr", "del", "10.0.0.1/24", "dev", "eth1"},
        {"ip", "neigh", "flush", "dev", "eth1"},
        {"arping", "-D", "-q", "-c", "1", "-w", "1", "-I", "eth1", "10.0.0.1"},
        {"ip", "addr", "add", "10.0.0.1/24", "dev", "eth1"},
        {"arping", "-U", "-c", "2", "-I", "eth1", "10.0.0.1"}}},
      {"\"/opt/net tools/announce\" --to \"a b\" x;y",
       "",
       "-c=\\\\partner -i=10.0.0.1",
       {{"ip", "addr", "del", "10.0.0.1/24", "dev", "eth0"},
        {"arping", "-D", "-q", "-c", "1", "-w", "1", "-I", "eth0", "10.0.0.1"},
        {"ip", "addr", "add", "10.0.0.1/24", "dev", "eth0"},
        {"/opt/net tools/announce", "--to", "a b", "x;y"}}},
  };
  for (const Case& c : cases) {
    FakeWatchHost host;
    // settings_ is shared by the cases, so both commands are set anew before the Watcher is made.
    settings_.add_ip_cmd = c.add_cmd;
    settings_.release_ip_cmd = c.release_cmd;
    Watcher w(host, settings_, folder_);
    const WatchLine line = GetOption(c.line);
    w.ReleaseAddress(line);
    w.AddAddress(line);
    // The whole list is compared, so an extra command fails too. The single del comes from
    // ReleaseAddress; AddAddress runs none of its own.
    EXPECT_EQ(host.commands, c.expected) << c.line;
  }
}

TEST_F(WatchPassTest, LinesThatMustRunNothing) {
  const char* lines[] = {
      "-c=\\\\partner -i=;touch /tmp/x",
      "-c=\\\\partner -i=10.0.0.1;touch /tmp/x",
      "-c=\\\\partner -i=$(touch /tmp/x)",
      "-c=\\\\partner -i=partner",          // a name, not an address
      "-c=\\\\partner",                     // no address at all
      "-c=\\\\partner -i=10.0.0.1 -f=-rf",  // interface read as an option
      "-c=\\\\partner -i=10.0.0.1 -f=../x",
      "-c=\\\\partner -i=10.0.0.1 -f=a very long name",
      "-c=\\\\partner -i=10.0.0.1 -m=255.0.255.0",  // not a contiguous mask
      "-c=\\\\partner -i=10.0.0.1 -m=;id",
  };
  settings_.balance = 1;  // no grace: a silent address is taken at once
  for (const char* line : lines) {
    Write("ipwatch.dat", std::string(line) + "\r\n");
    FakeWatchHost host;
    Watcher w(host, settings_, folder_);
    // The release and the take paths both read the table, so both have to reject the line.
    w.ReleaseAllAddresses();
    w.WatchAddresses();
    EXPECT_TRUE(host.commands.empty()) << line;
    EXPECT_TRUE(host.Only("event").empty()) << line;
  }
}

TEST_F(WatchPassTest, StopIsNoticed) {
  Write("ipwatch.dat", "-c=\\\\partner -i=10.0.0.1\r\n");
  {
    FakeWatchHost host;
    host.stopping = true;
    Watcher w(host, settings_, folder_);
    w.WatchAddresses();
    EXPECT_TRUE(host.transcript.empty());
  }
  // An address that cannot be released keeps the hand-over waiting in 1 s
  // steps until the stop.
  Write("svr.dat", "ORVLRS:25\r\n");
  FakeWatchHost host;
  host.local.insert("10.0.0.1");
  host.sticky_addresses = true;
  // The fake counts 3, 2, 1, 0 and stops with the sleep that takes it below zero, which is the
  // fourth. That gives the four sleeps expected below.
  host.stop_after_sleeps = 3;
  Watcher w(host, settings_, folder_);
  // Port 25 is dead and the restart returns 0, so a hand-over begins. The del leaves the address
  // in place, and the stop is what ends the wait.
  w.WatchAddresses();
  EXPECT_EQ(host.Only("sleep 1000").size(), 4u);
  EXPECT_TRUE(host.stopping);
}

TEST_F(WatchPassTest, MissingWatchTableDoesNothing) {
  Watcher w = Make();
  w.ReleaseAllAddresses();
  w.WatchAddresses();
  EXPECT_TRUE(host_.transcript.empty());
  // With no svr.dat there is nothing to fail, and the check returns 1, its passing result.
  EXPECT_EQ(w.CheckServices("10.0.0.1", 3), 1);
}

TEST_F(WatchPassTest, PartnerHoldingTheAddressIsMirroredAndWoken) {
  Write("ipwatch.dat", "-c=\\\\partner -i=10.0.0.1\r\n");
  host_.answering["10.0.0.1"] = 0;
  Watcher w = Make();
  w.WatchAddresses();
  // The folders are mirrored before the partner is woken.
  EXPECT_TRUE(host_.DidInOrder({"echo 10.0.0.1 3000", "mirror", kPartnerPipe}));
  // While the partner holds the address, this machine runs no command on it, not even a probe.
  EXPECT_TRUE(host_.commands.empty());
}

}  // namespace
}  // namespace orvel::takeover
