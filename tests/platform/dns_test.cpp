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

// A DNS answer message built byte by byte: a header with one question
// ("q.test", type A) and the answer records added.
class AnswerMessage {
 public:
  AnswerMessage() {
    bytes_ = {0x12, 0x34, 0x81, 0x80, 0, 1, 0, 0, 0, 0, 0, 0};
    question_ = bytes_.size();
    Name({"q", "test"});
    Append({0, 1, 0, 1});
  }
  // One record: the question's name (by a pointer), type, class IN, TTL,
  // and the data.
  AnswerMessage& Record(int type, const std::vector<unsigned char>& data) {
    Append({0xC0, static_cast<unsigned char>(question_), 0, static_cast<unsigned char>(type), 0,
            1, 0, 0, 0, 60, 0, static_cast<unsigned char>(data.size())});
    Append(data);
    ++bytes_[7];
    return *this;
  }
  std::vector<unsigned char> bytes() const { return bytes_; }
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

TEST(DnsAnswer, BrokenMessagesAndNamesAreNoAnswer) {
  std::vector<std::string> answers;
  const std::vector<unsigned char> header_only = {0x12, 0x34, 0x81, 0x80, 0, 1};
  EXPECT_EQ(ParseDnsAnswer(header_only.data(), header_only.size(), kDnsTypeA, answers),
            DnsStatus::kFailed);
  // The last record cut off in its data: the message does not read.
  std::vector<unsigned char> cut =
      AnswerMessage().Record(kDnsTypeA, {192, 0, 2, 1}).Record(kDnsTypeA, {192, 0, 2, 2}).bytes();
  cut.resize(cut.size() - 2);
  EXPECT_EQ(ParseDnsAnswer(cut.data(), cut.size(), kDnsTypeA, answers), DnsStatus::kFailed);
  // A PTR name whose pointer points at itself never ends: passed over.
  const std::size_t data_at = AnswerMessage().bytes().size() + 12;
  const std::vector<unsigned char> loop =
      AnswerMessage()
          .Record(kDnsTypePtr, {0xC0, static_cast<unsigned char>(data_at)})
          .bytes();
  EXPECT_EQ(ParseDnsAnswer(loop.data(), loop.size(), kDnsTypePtr, answers),
            DnsStatus::kNotFound);
  EXPECT_TRUE(answers.empty());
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
