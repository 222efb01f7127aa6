// DNS queries against a real dnsmasq on a loopback address.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/dns/dns_exchange.h"
#include "platform/dns/dns_mx.h"
#include "platform/dns/dns_query.h"
#include "tests/fixtures/dnsmasq_server.h"
#include "tests/fixtures/stub_name_server.h"

using namespace orvel::platform;

namespace {

TEST(DnsNames, NameServerValueGivesUpToThreeNumericServers) {
  struct Case {
    const char* value;
    std::vector<std::string> servers;
  } cases[] = {
      {"", {}},
      {"10.0.0.1", {"10.0.0.1"}},
      {"10.0.0.1 10.0.0.2,10.0.0.3", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {"10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
      {"  10.0.0.1\r\n10.0.0.9", {"10.0.0.1"}},
      {"ns.example.test ::1 10.0.0.7", {"::1", "10.0.0.7"}},
      {"2001:db8::53,10.0.0.1", {"2001:db8::53", "10.0.0.1"}},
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

// IPv4 bytes are written last to first, and an IPv4-mapped IPv6 address gives the same name as the
// plain IPv4 one. IPv6 goes by hex digit, lowest first, 32 in all with the zeros that "::" leaves
// out. Anything that is not a complete address gives an empty name, such as the three-part
// "192.0.2".
TEST(DnsNames, ReverseLookupNames) {
  struct Case {
    const char* address;
    const char* name;
  } cases[] = {
      {"192.0.2.9", "9.2.0.192.in-addr.arpa"},
      {"::ffff:192.0.2.9", "9.2.0.192.in-addr.arpa"},
      {"2001:db8::1", "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa"},
      {"mail.example.test", ""},
      {"", ""},
      {"192.0.2", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReverseLookupName(c.address), c.name) << c.address;
}

// A DNS answer message built byte by byte: a header with one question
// ("q.test", type A) and the answer records added.
class AnswerMessage {
 public:
  AnswerMessage() {
    // The 12 header bytes: id, flags of a successful response, one question and no answers yet.
    // Record() raises the answer count later.
    bytes_ = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0};
    question_ = bytes_.size();
    Name({"q", "test"});
    Append({0, 1, 0, 1});
  }
  // One record: the question's name (by a pointer), type, class IN, TTL,
  // and the data.
  AnswerMessage& Record(int type, const std::vector<unsigned char>& data) {
    // These 12 bytes are the fixed part of a record. 0xC0 marks a name pointer whose low byte is
    // the offset of the question, here 12. Type and data length are each written into a low byte
    // with a zero above it, so both must stay below 256.
    Append({0xC0, static_cast<unsigned char>(question_), 0, static_cast<unsigned char>(type), 0, 1, 0, 0, 0,
            60, 0, static_cast<unsigned char>(data.size())});
    Append(data);
    // Byte 7 is the low half of the header's answer count; it has to grow with each record,
    // because a parser goes by that count.
    ++bytes_[7];
    return *this;
  }
  std::vector<unsigned char> bytes() const { return bytes_; }
  // Wire form of a name: each label behind its length byte, then a zero byte for the root. {"mx",
  // "example", "test"} becomes 2 mx 7 example 4 test 0, 17 bytes. It is also used for the data of
  // PTR records.
  static std::vector<unsigned char> Labels(const std::vector<std::string>& labels) {
    std::vector<unsigned char> out;
    for (const std::string& label : labels) {
      out.push_back(static_cast<unsigned char>(label.size()));
      out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
    return out;
  }

 private:
  void Name(const std::vector<std::string>& labels) { Append(Labels(labels)); }
  void Append(const std::vector<unsigned char>& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
  }
  std::vector<unsigned char> bytes_;
  std::size_t question_ = 0;
};

// One message holds records of several types, and each case asks the same bytes for another type,
// so an answer can only come from the type filter. The malformed A record must not spoil the good
// one beside it, and asking for type 15, of which there is no record, is kNotFound and not a
// failure.
TEST(DnsAnswer, RecordsOfTheTypeAskedForAsText) {
  const std::vector<unsigned char> ptr_name = AnswerMessage::Labels({"mx", "example", "test"});
  std::vector<unsigned char> v6(16, 0);
  v6[0] = 0x20;
  v6[1] = 0x01;
  v6[15] = 1;
  AnswerMessage message;
  message.Record(kDnsTypeA, {192, 0, 2, 9})
      .Record(kDnsTypeA, {1, 2, 3})  // wrong size: passed over
      .Record(kDnsTypeAaaa, v6)
      .Record(kDnsTypePtr, ptr_name)
      .Record(16, {3, 'a', 'b', 'c'});  // TXT: never asked for
  const std::vector<unsigned char> bytes = message.bytes();
  struct Case {
    int type;
    DnsStatus status;
    std::vector<std::string> answers;
  } cases[] = {
      {kDnsTypeA, DnsStatus::kFound, {"192.0.2.9"}},
      {kDnsTypeAaaa, DnsStatus::kFound, {"2001::1"}},
      {kDnsTypePtr, DnsStatus::kFound, {"mx.example.test"}},
      {15, DnsStatus::kNotFound, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> answers;
    EXPECT_EQ(ParseDnsAnswer(bytes.data(), bytes.size(), c.type, answers), c.status) << c.type;
    EXPECT_EQ(answers, c.answers) << c.type;
  }
}

// Separates a message that cannot be read (kFailed) from a readable one without a usable record
// (kNotFound). The answers are checked once at the end, so none of the three calls may leave
// anything behind, not even the complete first record of the cut message.
TEST(DnsAnswer, BrokenMessagesAndNamesAreNoAnswer) {
  std::vector<std::string> answers;
  // Six bytes, half of the 12-byte header.
  const std::vector<unsigned char> header_only = {0x12, 0x34, 0x81, 0x80, 0, 1};
  EXPECT_EQ(ParseDnsAnswer(header_only.data(), header_only.size(), kDnsTypeA, answers), DnsStatus::kFailed);
  // The last record cut off in its data: the message does not read.
  std::vector<unsigned char> cut =
      AnswerMessage().Record(kDnsTypeA, {192, 0, 2, 1}).Record(kDnsTypeA, {192, 0, 2, 2}).bytes();
  cut.resize(cut.size() - 2);
  EXPECT_EQ(ParseDnsAnswer(cut.data(), cut.size(), kDnsTypeA, answers), DnsStatus::kFailed);
  // A PTR name whose pointer points at itself never ends: passed over.
  const std::size_t data_at = AnswerMessage().bytes().size() + 12;
  // Header and question take 24 bytes and the fixed part of the record 12, so the data starts at
  // 36 and its two bytes, 0xC0 0x24, point back at themselves. A parser that followed them without
  // a limit would hang here.
  const std::vector<unsigned char> loop =
      AnswerMessage().Record(kDnsTypePtr, {0xC0, static_cast<unsigned char>(data_at)}).bytes();
  EXPECT_EQ(ParseDnsAnswer(loop.data(), loop.size(), kDnsTypePtr, answers), DnsStatus::kNotFound);
  EXPECT_TRUE(answers.empty());
}

// Gives each test its own dnsmasq with the same few records, entered before it starts. Without
// dnsmasq installed the skip in SetUp() keeps the test body from running at all.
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

  // Emptied before the next query, so that an earlier answer cannot satisfy the check.
  answers.clear();
  EXPECT_EQ(DnsQuery("9.2.0.192.bl.example.test.", kDnsTypeA, dns_.servers(), answers), DnsStatus::kFound);
  EXPECT_EQ(answers, std::vector<std::string>{"127.0.0.2"});

  answers.clear();
  EXPECT_EQ(DnsQuery("10.2.0.192.bl.example.test", kDnsTypeA, dns_.servers(), answers), DnsStatus::kNotFound);
  EXPECT_TRUE(answers.empty());
  // A name with a record of another type only.
  EXPECT_EQ(DnsQuery("host.example.test", kDnsTypePtr, dns_.servers(), answers), DnsStatus::kNotFound);
}

// An address without a PTR record and a text that is no address both come back as kNotFound, so a
// caller cannot tell them apart by the status.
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

// With only the silent server the result is kFailed, not kNotFound, since no answer says nothing
// about the name. With dnsmasq listed second, the same name is found after the first server has
// failed.
TEST_F(DnsServerTest, SilentServerFailsAndTheNextOneIsAsked) {
  DnsQueryOptions quick;
  // One try of one second keeps the wait for the silent server short.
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

// DNS messages built by hand, for the answer parser.
std::string Name(const std::string& dotted) {
  // "mx.d.test" becomes 2 mx 1 d 4 test 0; an empty text gives just the zero byte of the root.
  std::string out;
  std::size_t at = 0;
  while (at < dotted.size()) {
    const std::size_t dot = dotted.find('.', at);
    const std::string label = dotted.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    out += static_cast<char>(label.size());
    out += label;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  // The zero is added as a counted string, because the literal "\0" would be appended as empty
  // text.
  return out + std::string(1, '\0');
}
// High byte first, as DNS sends its numbers: 300 becomes 0x01 0x2C.
std::string U16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }
// The count is written as given and not tied to the records that follow, so a case can claim more
// than it holds.
std::string Header(int answers) {
  return U16(0x1234) + U16(0x8580) + U16(1) + U16(answers) + U16(0) + U16(0);
}
std::string Question(const std::string& name) { return Name(name) + U16(15) + U16(1); }
// The owner is passed in wire form, either kAtQuestion or the result of Name(). The two 16-bit
// values after the class are the halves of the 32-bit TTL, 300 seconds.
std::string Record(const std::string& owner, int type, const std::string& data) {
  return owner + U16(type) + U16(1) + U16(0) + U16(300) + U16(static_cast<int>(data.size())) + data;
}
std::string Mx(int preference, const std::string& host) { return U16(preference) + Name(host); }
// Offset 12 is right only while the question directly follows the header, as in all messages built
// here.
const std::string kAtQuestion = "\xc0\x0c";  // a pointer to the question's name

// Keeps the order of the records, so a comparison also checks the order in which the parser
// returned them.
std::vector<std::string> Hosts(const std::vector<MxRecord>& records) {
  std::vector<std::string> out;
  for (const MxRecord& r : records) out.push_back(std::to_string(r.preference) + " " + r.host);
  return out;
}

TEST(DnsMx, AnswerParsing) {
  // Five records more than the limit of 20 given to the parser; the first 20 are kept and the
  // message still counts as parsed.
  std::string many = Header(25) + Question("d.test");
  for (int i = 0; i < 25; ++i) many += Record(kAtQuestion, 15, Mx(i, "mx" + std::to_string(i) + ".test"));
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(std::to_string(i) + " mx" + std::to_string(i) + ".test");
  // Records are not sorted by preference: 20 stays ahead of 10. A message that ends cleanly
  // between records gives those it has, but one that ends inside a record fails as a whole, as
  // with a claimed length of 40 over 10 bytes of data. A one-byte MX record also fails the
  // message, unlike the wrong-sized A record that ParseDnsAnswer passes over. The MX record behind
  // a CNAME counts although its owner is not the name asked for.
  struct Case {
    const char* name;
    std::string message;
    bool parsed;
    std::vector<std::string> records;
  } cases[] = {
      {"two records in the answer's order",
       Header(2) + Question("d.test") + Record(kAtQuestion, 15, Mx(20, "b.d.test")) +
           Record(kAtQuestion, 15, Mx(10, "a.d.test")),
       true,
       {"20 b.d.test", "10 a.d.test"}},
      {"a CNAME ahead of the MX records",
       Header(2) + Question("alias.test") + Record(kAtQuestion, 5, Name("target.test")) +
           Record(Name("target.test"), 15, Mx(5, "mx.target.test")),
       true,
       {"5 mx.target.test"}},
      {"a compressed exchange name",
       Header(1) + Question("d.test") + Record(kAtQuestion, 15, U16(7) + "\x02mx\xc0\x0c"),
       true,
       {"7 mx.d.test"}},
      {"no answers", Header(0) + Question("d.test"), true, {}},
      {"fewer records than counted",
       Header(3) + Question("d.test") + Record(kAtQuestion, 15, Mx(1, "a.test")),
       true,
       {"1 a.test"}},
      {"at most twenty records", many, true, twenty},
      {"a record running past the end",
       Header(1) + Question("d.test") + kAtQuestion + U16(15) + U16(1) + U16(0) + U16(0) + U16(40) +
           Mx(1, "a.test"),
       false,
       {}},
      {"a name pointing at itself",
       Header(1) + Question("d.test") + Record(kAtQuestion, 15, U16(1) + "\xc0\x28"),
       false,
       {}},
      {"an MX record too short for its preference",
       Header(1) + Question("d.test") + Record(kAtQuestion, 15, std::string(1, '\x01')),
       false,
       {}},
      {"a broken question", Header(1) + "\x05" + "ab", false, {}},
      {"shorter than a header", "\x12\x34\x85", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<MxRecord> records;
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.message.data());
    // The size goes along with the pointer because the messages contain zero bytes.
    EXPECT_EQ(ParseMxAnswer({bytes, c.message.size()}, records, 20), c.parsed) << c.name;
    if (c.parsed) {
      EXPECT_EQ(Hosts(records), c.records) << c.name;
    }
  }
}

class MxServer : public ::testing::Test {
 protected:
  // Both servers get the same records, so the same checks can run against each. The alias has no
  // MX record of its own; its answer has to come through the CNAME.
  void Configure(orvel::test::DnsmasqServer& dns) {
    dns.MxRecord("two.test", "127.0.0.2", 10);
    dns.MxRecord("two.test", "127.0.0.3", 20);
    dns.MxRecord("target.test", "mx.target.test", 5);
    dns.Cname("alias.test", "target.test");
  }
  DnsQueryOptions Quick() const {
    DnsQueryOptions o;
    o.timeout_seconds = 2;
    // A single attempt, so a server that does not reply costs two seconds at most.
    o.attempts = 1;
    return o;
  }
};

TEST_F(MxServer, RecordsAliasesAndMissingNamesOverBothFamilies) {
  if (!orvel::test::DnsmasqServer::Available()) GTEST_SKIP() << "dnsmasq is not installed";
  orvel::test::DnsmasqServer v4;
  orvel::test::DnsmasqServer v6("::1");
  Configure(v4);
  Configure(v6);
  ASSERT_TRUE(v4.Start());
  ASSERT_TRUE(v6.Start());
  for (orvel::test::DnsmasqServer* dns : {&v4, &v6}) {
    SCOPED_TRACE(dns->address());
    const DnsServer server = dns->servers().front();
    MxQueryResult r = QueryMx("two.test", server, 20, Quick());
    ASSERT_EQ(r.outcome, DnsExchangeOutcome::kAnswered);
    EXPECT_TRUE(r.parsed);
    std::vector<std::string> hosts = Hosts(r.records);
    // The order in which the server lists its records is not part of the test, so they are sorted
    // as text before the comparison.
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts, (std::vector<std::string>{"10 127.0.0.2", "20 127.0.0.3"}));

    r = QueryMx("alias.test", server, 20, Quick());
    EXPECT_TRUE(r.parsed);
    EXPECT_EQ(Hosts(r.records), std::vector<std::string>{"5 mx.target.test"});

    r = QueryMx("missing.test", server, 20, Quick());
    // A name that does not exist is still an answered exchange: the outcome tells that a reply
    // came, rcode 3 (no such domain) tells what it said, and parsed stays false.
    EXPECT_EQ(r.outcome, DnsExchangeOutcome::kAnswered);
    EXPECT_EQ(r.header.rcode, 3);
    EXPECT_FALSE(r.parsed);
    EXPECT_TRUE(r.records.empty());
  }
  // The address queries go over IPv6 name servers as well.
  std::vector<std::string> answers;
  // two.test has MX records only, so the address query finds nothing.
  EXPECT_EQ(DnsQuery("two.test", kDnsTypeA, v6.servers(), answers, Quick()), DnsStatus::kNotFound);
}

// Two ways for an exchange to end without a reply, each with its own outcome: kStopped when the
// caller's flag is set, kRefused when the port is closed.
TEST(DnsExchangeWaits, StopEndsTheWaitAndNobodyListeningIsRefused) {
  orvel::test::StubNameServer silent(false);
  std::atomic<bool> stop{false};
  DnsQueryOptions patient;
  // 30 seconds and four attempts would far outlast the limit of three seconds below, so only the
  // stop flag can end the query in time.
  patient.timeout_seconds = 30;
  patient.attempts = 4;
  // The query gets a pointer to the flag, which therefore has to outlive it.
  patient.stop = &stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const MxQueryResult r = QueryMx("two.test", silent.server(), 20, patient);
  stopper.join();
  EXPECT_EQ(r.outcome, DnsExchangeOutcome::kStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

  // A port nobody listens on answers with an ICMP refusal.
  std::uint16_t closed_port = 0;
  {
    // Borrowing the port of a server that ends with this block gives a number that was free a
    // moment ago, with no need for a fixed one.
    orvel::test::StubNameServer gone(false);
    closed_port = gone.port();
  }
  DnsQueryOptions quick;
  quick.timeout_seconds = 2;
  quick.attempts = 2;
  EXPECT_EQ(QueryMx("two.test", {"127.0.0.1", closed_port}, 20, quick).outcome, DnsExchangeOutcome::kRefused);
}

}  // namespace
