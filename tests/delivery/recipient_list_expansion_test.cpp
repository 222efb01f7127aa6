// The delivery agent's alias and list look-ups, the expansion of a list's
// members (aliases, groups of the account database) into work envelopes,
// and the envelope writer SetRCPFile.
#include "delivery/alias_list_resolution.h"

#include <gtest/gtest.h>

#include "common/spool/spool_envelope.h"
#include "delivery/recipient_resolution.h"
#include "tests/delivery/local_delivery_fixture.h"

namespace orvel::delivery::test {
namespace {

// Drives the list and alias look-ups against a scratch spool. Record() supplies the message,
// Names() the prefix for the pieces, and Pieces() reads back what the expansion wrote. All three
// rest on the one queue ID B0000000123, so changing it in one place breaks the others.
class ListExpansion : public LocalDeliveryTest {
 protected:
  // The bounce-like case: mFrom is empty, so the envelopes carry a "Return-path: " line with
  // nothing after it, which Pieces() checks. mMsgId is held without angle brackets; they appear
  // around it in the written Message-ID line.
  RcpInfo Record() {
    RcpInfo rcp;
    InitRCP(rcp, 25);
    rcp.mQueueId = "B0000000123";
    rcp.mMsgId = "B0000000123@mail.example.com";
    rcp.mFrom = "";
    return rcp;
  }
  [[nodiscard]] PieceNames Names() const {
    PieceNames names;
    names.prefix = (spool_ / "lists" / "ml-B0000000123" / "B0000000123-M").string();
    return names;
  }
  // Recipients of every piece, by piece file name.
  [[nodiscard]] std::map<std::string, std::vector<std::string>> Pieces() const {
    // A std::map puts the names in order, so tests can compare them without depending on how the
    // folder is listed.
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& name : Entries(spool_ / "lists" / "ml-B0000000123")) {
      common::EnvelopeFile env;
      EXPECT_TRUE(common::ReadEnvelopeFile(spool_ / "lists" / "ml-B0000000123" / name, env));
      EXPECT_EQ(env.message_id_line, "Message-ID: <B0000000123@mail.example.com>");
      EXPECT_EQ(env.return_path_line, "Return-path: ");
      out[name] = env.recipients;
    }
    return out;
  }
};

TEST_F(ListExpansion, AliasesAndListNames) {
  AddAlias("a1", "info@example.com", "taro@example.com,route");
  AddAlias("a2", "sales-*@example.com", "s-*@example.org");
  AddAlias("a3", "bare", "taro");
  AddList("ml@example.com", {});
  AddList("plain", {});
  // GetAliases changes the name in place, so target is the name expected after the call. On a miss
  // that is the input, unchanged. extra takes what follows the comma in the alias target, here
  // "route".
  struct Case {
    std::string name, domain;
    int result;
    std::string target, extra;
  } cases[] = {
      {"info", "example.com", 1, "taro@example.com", "route"},
      {"INFO", "EXAMPLE.COM", 1, "taro@example.com", "route"},
      {"info", "example.org", 0, "info", ""},
      {"info", "", 0, "info", ""},             // an address without a domain never matches one with
      {"bare", "example.com", 0, "bare", ""},  // ... nor the reverse
      {"bare", "", 1, "taro", ""},
      {"sales-east", "example.com", 1, "s-east@example.org", ""},
      {"sales-", "example.com", 1, "s-@example.org", ""},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    std::string extra;
    EXPECT_EQ(GetAliases(name, c.domain, &extra), c.result) << c.name << "@" << c.domain;
    EXPECT_EQ(name, c.target) << c.name << "@" << c.domain;
    EXPECT_EQ(extra, c.extra) << c.name << "@" << c.domain;
  }

  EXPECT_EQ(IsList("ml@example.com"), 1);
  EXPECT_EQ(IsList("ml-request@example.com"), 1);  // tests the list's own key
  EXPECT_EQ(IsList("ml@example.org"), 0);
  EXPECT_EQ(IsList("..\\ml@example.com"), 0);
  // Starts at neither 0 nor 1, so the checks show that FindList sets it. The second call must also
  // put it back to 0 after the first set it to 1.
  int request = -1;
  EXPECT_EQ(FindList("ML-Request@example.com", &request), 1);
  EXPECT_EQ(request, 1);
  EXPECT_EQ(FindList("ml@example.com", &request), 1);
  EXPECT_EQ(request, 0);

  std::string address = "ml-request@example.com";
  EXPECT_EQ(GetListName(address), 1);
  EXPECT_EQ(address, "ml@example.com");
  address = "plain@example.com";  // the local part names the list
  EXPECT_EQ(GetListName(address), 1);
  EXPECT_EQ(address, "plain@example.com");
  address = "plain-request@example.com";
  EXPECT_EQ(GetListName(address), 1);
  EXPECT_EQ(address, "plain");
  address = "nolist@example.com";
  EXPECT_EQ(GetListName(address), 0);
}

// A member line may hold a display name; the address inside the angle brackets is what counts. The
// near misses, one letter short, a longer tail, a first letter and an empty string, would pass if
// the comparison were by prefix or substring.
TEST_F(ListExpansion, MembersAreWholeAddresses) {
  AddList("ml@example.com", {"friend@example.net", "Boss <boss@example.com>"});
  AddAlias("a1", "me@example.org", "friend@example.net");
  struct Case {
    std::string address;
    int member;
  } cases[] = {
      {"friend@example.net", 1},
      {"FRIEND@EXAMPLE.NET", 1},
      {"boss@example.com", 1},
      {"me@example.org", 1},  // through its alias
      {"friend@example.ne", 0},
      {"friend@example.net.evil", 0},
      {"", 0},
      {"f", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsListMember(c.address, "ml@example.com"), c.member) << c.address;
}

TEST_F(ListExpansion, PiecesByCount) {
  AddList("ml@example.com", {"m1@a.example", "m2@a.example", "m3@b.example", "m4@b.example", "m5@c.example",
                             "m6@c.example", "m7@c.example"});
  RcpInfo rcp = Record();
  // A piece count of 3 deals the members out in turn: m1, m2 and m3 open pieces 1 to 3, m4 goes
  // back to piece 1, and m7 lands there as the third recipient. The return value is the number of
  // pieces.
  EXPECT_EQ(ExpandListMembers(ListMembersKey("ml@example.com"), rcp, Names(), 3, 2, AccountGroupExpander()),
            3);
  const auto pieces = Pieces();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces.at("B0000000123-M00000001.$CP"),
            (std::vector<std::string>{"m1@a.example", "m4@b.example", "m7@c.example"}));
  EXPECT_EQ(pieces.at("B0000000123-M00000002.$CP"),
            (std::vector<std::string>{"m2@a.example", "m5@c.example"}));
  EXPECT_EQ(pieces.at("B0000000123-M00000003.$CP"),
            (std::vector<std::string>{"m3@b.example", "m6@c.example"}));

  // Fewer members than pieces: as many pieces as members.
  AddList("small@example.com", {"only@a.example"});
  // Names() gives the same prefix for each expansion in this test, so the earlier pieces have to
  // go before the next one.
  fs::remove_all(spool_ / "lists");
  EXPECT_EQ(
      ExpandListMembers(ListMembersKey("small@example.com"), rcp, Names(), 3, 2, AccountGroupExpander()), 1);
  // No members: nothing written.
  AddList("empty@example.com", {});
  fs::remove_all(spool_ / "lists");
  EXPECT_EQ(
      ExpandListMembers(ListMembersKey("empty@example.com"), rcp, Names(), 3, 2, AccountGroupExpander()), 0);
  // Not even the work folder may be made for an empty list; the removal above makes this check
  // meaningful.
  EXPECT_FALSE(fs::exists(spool_ / "lists" / "ml-B0000000123"));
}

// With a piece count of 0 the members are split by domain instead, here into at most 2 pieces for
// each.
TEST_F(ListExpansion, PiecesByDomainAliasesAndGroups) {
  WriteAccountDb("example.com", {AccountLine("taro"), AccountLine("sales1"), AccountLine("sales2")});
  AddAlias("a1", "info@example.org", "boss@example.net");
  AddList("ml@example.com", {"A@Example.NET", "b@example.net", "info@example.org", " @example.com",
                             "sales*@example.com", "star*", "bad@x/y"});
  RcpInfo rcp = Record();
  const int created =
      ExpandListMembers(ListMembersKey("ml@example.com"), rcp, Names(), 0, 2, AccountGroupExpander());
  const auto pieces = Pieces();
  std::vector<std::string> names;
  names.reserve(pieces.size());
  for (const auto& [name, recipients] : pieces) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "B0000000123-M@example.com-001.$CP", "B0000000123-M@example.com-002.$CP",
                       "B0000000123-M@example.net-000.$CP", "B0000000123-M@example.net-001.$CP"}));
  EXPECT_EQ(created, 4);
  // Members of one domain spread over its pieces (a new piece first, then
  // one smaller than the piece before it, else the first); the alias
  // member became its target; " @example.com" took every account and
  // "sales*" two of them, each written once.
  EXPECT_EQ(pieces.at("B0000000123-M@example.net-000.$CP"),
            (std::vector<std::string>{"A@Example.NET", "boss@example.net"}));
  EXPECT_EQ(pieces.at("B0000000123-M@example.net-001.$CP"), std::vector<std::string>{"b@example.net"});
  // Which of the two example.com pieces an account lands in is left open; the recipients are
  // pooled and sorted. Exactly three must come out, although "sales*" names two accounts that "
  // @example.com" had already added.
  std::vector<std::string> group_users;
  for (const char* name : {"B0000000123-M@example.com-001.$CP", "B0000000123-M@example.com-002.$CP"})
    for (const std::string& r : pieces.at(name)) group_users.push_back(r);
  std::sort(group_users.begin(), group_users.end());
  EXPECT_EQ(group_users,
            (std::vector<std::string>{"sales1@example.com", "sales2@example.com", "taro@example.com"}));
}

// SetRCPFile returns 1 when it adds to the envelope and 0 when it does not. A repeated recipient
// is found without regard to letter case, and the spelling written first stays.
TEST_F(ListExpansion, EnvelopeWriter) {
  RcpInfo rcp = Record();
  rcp.mFrom = "friend@example.net";
  const fs::path envelope = spool_ / "domains" / "example.org-B0000000123" / "B0000000123.rcp";
  // Counts new envelope files, not recipients: three calls share this counter, two add a line, and
  // the file is made once.
  int created = 0;
  rcp.mTo = "taro@example.org";
  EXPECT_EQ(SetRCPFile(rcp, envelope, false, &created), 1);  // makes the folder below domains
  rcp.mTo = "TARO@example.org";
  EXPECT_EQ(SetRCPFile(rcp, envelope, false, &created), 0);  // listed already
  rcp.mTo = "hanako@example.org";
  EXPECT_EQ(SetRCPFile(rcp, envelope, false, &created), 1);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(ReadText(envelope),
            "Message-ID: <B0000000123@mail.example.com>\r\nReturn-path: friend@example.net\r\n"
            "Recipient: taro@example.org\r\nRecipient: hanako@example.org\r\n");

  // bmod: the lines of the message's lists move into the envelope.
  rcp.mOKList = (Queue() / "B0000000123.$OK").string();
  rcp.mNGList = (Queue() / "B0000000123.$NG").string();
  WriteText(rcp.mOKList, "ok@example.org\r\n");
  WriteText(rcp.mNGList, "ng1@example.org\r\n\r\nng2@example.org\r\n");
  rcp.mTo = "other@example.org";
  const fs::path retry = spool_ / "domains" / "x-B0000000123" / "B0000000123.rcp";
  EXPECT_EQ(SetRCPFile(rcp, retry, true), 1);
  EXPECT_EQ(ReadText(retry),
            "Message-ID: <B0000000123@mail.example.com>\r\nReturn-path: friend@example.net\r\n"
            "Recipient: ok@example.org\r\nRecipient: ng1@example.org\r\nRecipient: ng2@example.org\r\n");
  EXPECT_FALSE(fs::exists(rcp.mOKList));
  EXPECT_FALSE(fs::exists(rcp.mNGList));

  // A link planted under the envelope's name is not written through.
  fs::create_symlink(root_.path() / "victim", spool_ / "lists" / "planted.$CP");
  // The link's target does not exist. Were the writer to open the envelope through the link, it
  // would create "victim", so both the 0 and the missing file are checked.
  rcp.mTo = "x@example.org";
  EXPECT_EQ(SetRCPFile(rcp, spool_ / "lists" / "planted.$CP", false), 0);
  EXPECT_FALSE(fs::exists(root_.path() / "victim"));
}

}  // namespace
}  // namespace orvel::delivery::test
