// The content filter: its rule lists, the examination of a message against
// them, the URI blocklist questions, the changes a rule makes, and Filter
// over every Level for the program folder's lists and a recipient's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/mailtext/base64.h"
#include "common/mailtext/scrambled_text.h"
#include "receiver/content_filter.h"
#include "receiver/filter_actions.h"
#include "receiver/filter_check.h"
#include "receiver/filter_rules.h"
#include "receiver/message_checks.h"
#include "receiver/receiver_settings.h"
#include "receiver/service_start.h"
#include "receiver/uri_blocklist.h"
#include "tests/platform/scratch_root.h"
#include "tests/receiver/scratch_files.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;
using test::Names;
using test::ReadAll;
using test::WriteAll;

namespace {

// Rule files are written with CR LF, as the control panel keeps them.
std::string Crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // The character before the line feed is not looked at, so text that already has CR LF would
    // end up with CR CR LF. Texts passed in here use bare line feeds.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// ---- Reading the lists ----

TEST(FilterRules, KeysValuesAndBlocks) {
  const std::vector<FilterRule> rules = ReadFilterRulesText(
      Crlf("Virus:blank subject\nSubject:#BLANK\nLevel:10\nVirusEnd:\n"
           "Virus:literal hash\nSubject:##blank\nVirusEnd:\n"
           "Virus:wrong case\nsubject:ignored\nFrom:x\nVirusEnd:\n"
           "Virus:values as they stand\nTo: with blank\nForward:fw@example.test\nTag:[SPAM]\n"
           "Folder:/var/q\nRBL:bl.test\t127.0.0.1,1\nVirusEnd:\n"
           "Virus:unique\nUnique-Header:X-Spam-Flag:YES\nVirusEnd:\n"
           "Virus:body\nBody:\nfirst\n\nBodyEnd:\nWarning:\nw1\nWarningEnd:\nVirusEnd:\n"
           "Virus:six body lines\nBody:\n1\n2\n3\n4\n5\nLevel:20\nVirusEnd:\n"
           "Virus:never ended\nLevel:10\n"
           "Virus:scrambled\nEncBody:\n" +
           common::ScrambleText("hidden word").substr(1) + "\nEncBodyEnd:\nComp:1\nVirusEnd:\n"),
      false);
  // Nine blocks begin but eight rules come out. "never ended" meets the next Virus line before a
  // VirusEnd and is dropped, while "scrambled" starts afresh at that line.
  ASSERT_EQ(rules.size(), 8u);
  std::map<std::string, FilterRule> by_name;
  // Looking up a name that was not read would create an empty rule in the map, so it is the
  // expected values below, not the lookups, that show a rule was really read.
  for (const FilterRule& r : rules) by_name[r.name] = r;

  const FilterRule& blank = by_name["blank subject"];
  // #BLANK, in either case, is stored as a header that is given but has an empty token. The given
  // flag is what separates "this header must be blank" from "this rule does not mention the
  // header".
  EXPECT_TRUE(blank.headers[kHeaderSubject].given);
  EXPECT_EQ(blank.headers[kHeaderSubject].token, "");
  EXPECT_EQ(blank.level, 10);
  // A doubled hash is the escape for a literal one: the first is removed and the rest is ordinary
  // text, so "##blank" looks for "#blank".
  EXPECT_EQ(by_name["literal hash"].headers[kHeaderSubject].token, "#blank");
  // Keys match by exact case. An unknown key costs just its own line, and the From line after it
  // still counts for the rule.
  EXPECT_FALSE(by_name["wrong case"].headers[kHeaderSubject].given);
  EXPECT_EQ(by_name["wrong case"].headers[kHeaderFrom].token, "x");

  const FilterRule& values = by_name["values as they stand"];
  // The text after the colon is not trimmed, so a leading blank is part of what the rule looks
  // for.
  EXPECT_EQ(values.headers[kHeaderTo].token, " with blank");
  EXPECT_EQ(values.forward, "fw@example.test");
  EXPECT_EQ(values.tag, "[SPAM]");
  EXPECT_EQ(values.folder, "/var/q");
  // The RBL value stays one raw text at this stage, tab and options included. ParseRblSetting
  // takes it apart.
  EXPECT_EQ(values.rbl.token, "bl.test\t127.0.0.1,1");

  // This value has a second colon inside it: the part before it names the header to look for and
  // the part after it is the token that header must hold.
  EXPECT_EQ(by_name["unique"].unique_header, "X-Spam-Flag");
  EXPECT_EQ(by_name["unique"].headers[kHeaderUnique].token, "YES");

  // An empty line inside the block is a body line in its own right and does not end the block.
  EXPECT_EQ(by_name["body"].body, (std::vector<std::string>{"first", ""}));
  EXPECT_EQ(by_name["body"].warnings[0], "w1");
  // Five lines end a block by themselves: the sixth line is a key again.
  EXPECT_EQ(by_name["six body lines"].body.size(), 5u);
  // The block has no BodyEnd, so this Level would have been swallowed as body text if the count of
  // five did not close it.
  EXPECT_EQ(by_name["six body lines"].level, 20);
  EXPECT_EQ(by_name["scrambled"].body, std::vector<std::string>{"hidden word"});
  // Comp counts only with MailFilterUp.
  EXPECT_FALSE(by_name["scrambled"].wildcard);
  EXPECT_TRUE(ReadFilterRulesText("Virus:w\r\nComp:1\r\nVirusEnd:\r\n", true)[0].wildcard);
}

// Digits are read from the left, not by their decimal place. With two or three digits the first is
// the action, a 1 in the second asks for quarantine, and a third digit other than 0 refuses the
// client. So 211 is action 2 with both, 110 is action 1 with quarantine alone, and 320 is action 3
// with neither. A single digit such as 5 gives no action.
TEST(FilterRules, LevelDigits) {
  struct Case {
    int level;
    bool refuse_client;
    int action;
    bool quarantine;
  };
  const Case cases[] = {
      {211, true, 2, true},  {21, false, 2, true},   {10, false, 1, false}, {11, false, 1, true},
      {110, false, 1, true}, {0, false, 0, false},   {5, false, 0, false},  {71, false, 7, true},
      {312, true, 3, true},  {320, false, 3, false},
  };
  for (const Case& c : cases) {
    const FilterLevel l = DecodeFilterLevel(c.level);
    EXPECT_EQ(l.refuse_client, c.refuse_client) << c.level;
    EXPECT_EQ(l.action, c.action) << c.level;
    EXPECT_EQ(l.quarantine, c.quarantine) << c.level;
  }
}

// ---- Examining a message ----

struct Asked {
  // The questions put to the fake blocklist, in the order asked. The set below holds the full
  // question names, zone included, that it answers with yes.
  std::vector<std::string> names;
  std::set<std::string> listed;
};

// Builds a blocklist context that needs no network. The default program folder does not exist, so
// tests that don't name one run without lists from there.
UriBlocklistContext FakeBlocklist(Asked& asked, const fs::path& cache = {},
                                  const std::string& program_folder = "/nonexistent/") {
  UriBlocklistContext context;
  context.cache = cache;
  context.program_folder = program_folder;
  // The lambda keeps a reference to asked, so that object has to outlive the context and every
  // copy of it.
  context.ask = [&asked](const RblQuestion& q) {
    // The name is recorded before the answer is given, so a test can also check questions that
    // were answered with no.
    asked.names.push_back(q.name);
    return asked.listed.contains(q.name);
  };
  return context;
}

// Takes a rule text and a message through reading and examination and gives the name of the rule
// that matched, or "-" for none. Names make the table readable where an index would not.
std::string Found(const std::string& rules_text, const std::string& message, bool filter_up = false) {
  std::vector<FilterRule> rules = ReadFilterRulesText(Crlf(rules_text), filter_up);
  FilterMessageFacts facts;
  // These two facts feed the special tokens: #ENVELOPE_UNMATCH# compares From with this sender,
  // and #M-ID# looks for this domain in Received.
  facts.envelope_sender = "a@b.test";
  facts.message_id_domain = "sender.test";
  Asked asked;
  const int index = FilterCheckText(Crlf(message), facts, rules, FakeBlocklist(asked));
  // The sign is tested before the cast, because a negative index would turn into a huge unsigned
  // one.
  return index < 0 ? "-" : rules[static_cast<std::size_t>(index)].name;
}

TEST(FilterCheck, RulesAgainstMessages) {
  struct Case {
    const char* what;
    std::string rules;
    std::string message;
    const char* found;
    bool filter_up = false;
  };
  const std::string plain = "From: x@y.test\nSubject: hello\n\nbody\n.\n";
  // The rule's words do not occur in the encoded line itself, so its case passes only if the line
  // is also compared after decoding.
  const std::string b64 = common::Base64Encode("the secret word is here");
  // Some rows rest on fine points. Body lines must match one after another, and in A, A, B the
  // second A fails as B and is not tried again as a new start. The encoded Subject token and the
  // message's Subject use different encodings of the same text, so both have to be decoded before
  // they are compared.
  const Case cases[] = {
      {"a rule of a name and a Level matches every message", "Virus:all\nLevel:10\nVirusEnd:\n", plain,
       "all"},
      {"#blank: no Subject", "Virus:r\nSubject:#blank\nVirusEnd:\n", "From: x\n\nb\n.\n", "r"},
      {"#blank: an empty Subject", "Virus:r\nSubject:#blank\nVirusEnd:\n", "Subject: \nFrom: x\n\nb\n.\n",
       "r"},
      {"#blank: a Subject with text", "Virus:r\nSubject:#blank\nVirusEnd:\n", plain, "-"},
      {"## keeps the text", "Virus:r\nSubject:##blank\nVirusEnd:\n", "Subject: about #blank\n\nb\n.\n", "r"},
      {"## never means absent", "Virus:r\nSubject:##blank\nVirusEnd:\n", "From: x\n\nb\n.\n", "-"},
      {"a key in another case is ignored", "Virus:r\nsubject:zzz\nVirusEnd:\n", plain, "r"},
      {"tokens match case", "Virus:r\nFrom:X@Y\nVirusEnd:\n", plain, "-"},
      {"a continuation line", "Virus:r\nSubject:two words\nVirusEnd:\n",
       "Subject: part one\n two words\n\nb\n.\n", "r"},
      {"body A then B", "Virus:r\nBody:\nA\nB\nBodyEnd:\nVirusEnd:\n", "S: s\n\nx\nA\nB\n.\n", "r"},
      {"body A, A, B", "Virus:r\nBody:\nA\nB\nBodyEnd:\nVirusEnd:\n", "S: s\n\nA\nA\nB\n.\n", "-"},
      {"a Base64 line in its decoded form", "Virus:r\nBody:\nsecret word\nBodyEnd:\nVirusEnd:\n",
       "Subject: s\n\n" + b64 + "\n.\n", "r"},
      {"every given attribute", "Virus:r\nSubject:hello\nBody:\nnothere\nBodyEnd:\nVirusEnd:\n", plain, "-"},
      {"wildcards with MailFilterUp", "Virus:r\nSubject:*win*prize*\nComp:1\nVirusEnd:\n",
       "Subject: you win a big prize\n\nb\n.\n", "r", true},
      {"no wildcards without it", "Virus:r\nSubject:*win*prize*\nComp:1\nVirusEnd:\n",
       "Subject: you win a big prize\n\nb\n.\n", "-"},
      {"Received like the Message-ID's domain", "Virus:r\nReceived:#M-ID#\nVirusEnd:\n",
       "Received: from mx.sender.test (mx [192.0.2.1])\n\nb\n.\n", "r"},
      {"Received from elsewhere", "Virus:r\nReceived:#M-ID#\nVirusEnd:\n",
       "Received: from other.example (mx [192.0.2.1])\n\nb\n.\n", "-"},
      {"From not naming the envelope sender", "Virus:r\nFrom:#ENVELOPE_UNMATCH#\nVirusEnd:\n",
       "From: other@c.test\n\nb\n.\n", "r"},
      {"From naming it", "Virus:r\nFrom:#ENVELOPE_UNMATCH#\nVirusEnd:\n", "From: A <a@B.test>\n\nb\n.\n",
       "-"},
      {"a body address other than From",
       "Virus:r\nBody:\n#COMPARE_FROM_VS_BODY_EMAIL#\nBodyEnd:\nComp:1\nVirusEnd:\n",
       "From: Me <me@b.test>\n\nhello\nwrite to x@evil.test\n.\n", "r", true},
      {"the body names From", "Virus:r\nBody:\n#COMPARE_FROM_VS_BODY_EMAIL#\nBodyEnd:\nComp:1\nVirusEnd:\n",
       "From: Me <me@b.test>\n\nwrite to ME@b.test\nlater x@evil.test\n.\n", "-", true},
      {"Unique-Header", "Virus:r\nUnique-Header:X-Spam-Flag:YES\nVirusEnd:\n", "x-spam-flag: YES\n\nb\n.\n",
       "r"},
      {"Unique-Header empty: absent", "Virus:r\nUnique-Header:X-Tag:\nVirusEnd:\n", plain, "r"},
      {"Unique-Header empty: present", "Virus:r\nUnique-Header:X-Tag:\nVirusEnd:\n", "X-Tag: v\n\nb\n.\n",
       "-"},
      {"the first rule in reading order",
       "Virus:first\nBody:\nbody\nBodyEnd:\nVirusEnd:\nVirus:second\nSubject:hello\nVirusEnd:\n", plain,
       "first"},
      {"an encoded Subject token", "Virus:r\nSubject:=?UTF-8?B?5YWN6LKs?=\nVirusEnd:\n",
       "Subject: =?utf-8?q?=E5=85=8D=E8=B2=AC?= notice\n\nb\n.\n", "r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Found(c.rules, c.message, c.filter_up), c.found) << c.what;
  }
}

// ---- URI blocklists ----

TEST(UriBlocklist, SettingsLinksAndQuestions) {
  struct Setting {
    const char* text;
    std::string zone, server, pass;
    std::uint32_t depth;
    bool given, bypass;
  };
  // The order is zone, tab and server, comma and option, then a quoted pass list. The comma inside
  // the quotes does not split the path. N sets depth 0 and bypasses the cache, and it still counts
  // as a given depth.
  const Setting settings[] = {
      {"uribl.test", "uribl.test", "", "", 2, false, false},
      {"uribl.test\t127.0.0.9,3", "uribl.test", "127.0.0.9", "", 3, true, false},
      {"uribl.test,N", "uribl.test", "", "", 0, true, true},
      {"uribl.test,1\"/p/pass,x.dat\"", "uribl.test", "", "/p/pass,x.dat", 1, true, false},
  };
  for (const Setting& s : settings) {
    // The 2 is the depth used when the text has none. The first row shows it, with depth_given
    // false to tell a default 2 from a written one.
    const RblSetting p = ParseRblSetting(s.text, 2);
    EXPECT_EQ(p.zone, s.zone) << s.text;
    EXPECT_EQ(p.server, s.server) << s.text;
    EXPECT_EQ(p.pass_list, s.pass) << s.text;
    EXPECT_EQ(p.depth, s.depth) << s.text;
    EXPECT_EQ(p.depth_given, s.given) << s.text;
    EXPECT_EQ(p.bypass_cache, s.bypass) << s.text;
  }

  struct Link {
    std::string text;
    const char* host;
  };
  // This resolver knows no short link, so the hosts in the table have to come from the link text
  // itself.
  const auto no_short = [](std::string_view, std::string&) { return false; };
  // User name and port are cut from the host, and a mail address yields its domain. A plain word
  // after www without a dot is no host. The row with =2e is decoded first, since the escaped dot
  // would otherwise hide the host.
  const Link links[] = {
      {"see http://www.evil.test/path now", "www.evil.test"},
      {"http://user@evil.test:8080/x", "evil.test"},
      {DecodeUrlEscapes("http://evil=2etest/%41b"), "evil.test"},
      {"go to www.evil.test today", "www.evil.test"},
      {"mail bob@evil.test please", "evil.test"},
      {"nothing at all here.", ""},
      {"www but no dot", ""},
  };
  for (const Link& l : links) EXPECT_EQ(FirstLinkHost(l.text, no_short), l.host) << l.text;
  // Escapes for control characters stay as they are, while %2F becomes a slash. A decoded %0a
  // would put a line break into the text being searched.
  EXPECT_EQ(DecodeUrlEscapes("a%0ab%7Fc%2Fd"), "a%0ab%7Fc/d");
  // A short link is looked up with its code and gives its target.
  std::string asked_link;
  // The resolver returns true and fills target, and the target then takes the place of the link's
  // own host.
  EXPECT_EQ(FirstLinkHost("http://sho.rt/Ab3/",
                          [&](std::string_view link, std::string& target) {
                            asked_link = link;
                            target = "evil.test";
                            return true;
                          }),
            "evil.test");
  // The resolver sees the link without its scheme and without the closing slash, but with the case
  // of the code kept, as Ab3 and ab3 may be different links.
  EXPECT_EQ(asked_link, "sho.rt/Ab3");

  // Inside this test the local struct hides the helper Names that the file takes from the test
  // namespace.
  struct Names {
    std::string host;
    const char* setting;
    std::vector<std::string> names;
  };
  // Host names are asked from the short end upwards. Depth 1 stops at four labels of a six-label
  // host, and depth 0 asks just the full name. An IPv4 address is asked backwards and also as
  // written, but with N backwards only. An empty label, as in "evil..test", leads to no question
  // at all.
  const Names questions[] = {
      // Three labels, default depth 2: the last two, then all three.
      {"a.evil.test", "z.test", {"evil.test.z.test", "a.evil.test.z.test"}},
      {"a.b.c.d.evil.test", "z.test,1", {"evil.test.z.test", "d.evil.test.z.test", "c.d.evil.test.z.test"}},
      {"a.b.evil.test", "z.test,0", {"a.b.evil.test.z.test"}},
      {"192.0.2.9", "z.test", {"9.2.0.192.z.test", "192.0.2.9.z.test"}},
      {"192.0.2.9", "z.test,N", {"9.2.0.192.z.test"}},
      {"evil..test", "z.test", {}},
  };
  for (const Names& q : questions) {
    std::string host = q.host;
    const HostKind kind = ClassifyHost(host);
    std::vector<std::string> names;
    for (const RblQuestion& r : RblQuestions(host, kind, ParseRblSetting(q.setting, 2))) {
      names.push_back(r.name);
    }
    EXPECT_EQ(names, q.names) << q.host << " " << q.setting;
  }
  std::string v6 = "2001:db8::1";
  ASSERT_EQ(ClassifyHost(v6), HostKind::kIpv6);
  const std::vector<RblQuestion> six = RblQuestions(v6, HostKind::kIpv6, ParseRblSetting("z.test", 2));
  ASSERT_EQ(six.size(), 1u);
  EXPECT_TRUE(six[0].ipv6);
  EXPECT_TRUE(six[0].name.starts_with("1.0.0.0.")) << six[0].name;
  EXPECT_TRUE(six[0].name.ends_with(".8.b.d.0.1.0.0.2.z.test")) << six[0].name;
}

// The steps share one context and one cache file, so their order matters: the counts of questions
// further down include those asked before.
TEST(UriBlocklist, PassListShortLinksAndTheHostCache) {
  test::ScratchRoot root;
  const std::string program = root.path().string() + "/";
  WriteAll(root.path() / "pass.dat", "*.good.test\r\n");
  WriteAll(root.path() / "shorturl.dat",
           "' short links\r\nsho.rt/abc evil.test\r\nsho.rt/abcd good.test\r\n");
  Asked asked;
  // The host is listed under z.test alone, so a yes for any other zone cannot come from the fake.
  asked.listed = {"evil.test.z.test"};
  const UriBlocklistContext context = FakeBlocklist(asked, root.path() / "B1.MSG.uri", program);

  // The pass list answers without a question.
  EXPECT_EQ(Query_FILTER_RBL(context, "z.test\"" + (root.path() / "pass.dat").string() + "\"",
                             "http://www.good.test/"),
            0);
  EXPECT_TRUE(asked.names.empty());
  // A short link is asked about as its target; a longer code is another link.
  EXPECT_EQ(Query_FILTER_RBL(context, "z.test", "x http://sho.rt/abc y"), 1);
  EXPECT_EQ(Query_FILTER_RBL(context, "z.test", "x http://sho.rt/abcd"), 0);
  EXPECT_EQ(asked.names, (std::vector<std::string>{"evil.test.z.test", "good.test.z.test"}));
  // The cache answers for the host from now on, whatever zone asks.
  EXPECT_EQ(Query_FILTER_RBL(context, "other.test", "see http://evil.test/"), 1);
  // Asking other.test would have added a third name and got a no, so the 1 above can only be the
  // verdict stored for evil.test.
  EXPECT_EQ(asked.names.size(), 2u);
  EXPECT_EQ(ReadAll(root.path() / "B1.MSG.uri"), "evil.test\t1\ngood.test\t0\n");
  // A mailbox folder's rule takes its pass list from its own folder only.
  WriteAll(root.path() / "box" / "pass.dat", "*.other.test\r\n");
  EXPECT_EQ(Query_FILTER_RBL(context, "z.test\"/etc/pass.dat\"", "http://a.other.test/",
                             (root.path() / "box").string()),
            0);
}

TEST(UriBlocklist, AHostListedForOneRuleCountsForEveryRule) {
  test::ScratchRoot root;
  Asked asked;
  // Only the first zone knows the host. If "three" asked its own zone it would get a no and the
  // message would match nothing.
  asked.listed = {"evil.test.one.test"};
  const UriBlocklistContext context = FakeBlocklist(asked, root.path() / "m.uri");
  std::vector<FilterRule> rules =
      ReadFilterRulesText(Crlf("Virus:one\nRBL:one.test\nSubject:never\nVirusEnd:\n"
                               "Virus:two\nRBL:two.test\nSubject:never\nVirusEnd:\n"
                               "Virus:three\nRBL:three.test\nVirusEnd:\n"),
                          false);
  FilterMessageFacts facts;
  WriteAll(root.path() / "m",
           Crlf("Subject: s\n\nclick http://evil.test/win now\nand again http://evil.test/\n.\n"));
  const int found = FilterCheck(root.path() / "m", facts, rules, context);
  // Rules "one" and "two" also want a Subject with "never" in it, so they fail in spite of the
  // listed host. "three" has no other condition and is the first to match as a whole, at index 2.
  ASSERT_EQ(found, 2);
  // "one" found the host listed; "two" and "three" took that verdict from
  // the cache without asking their own zones.
  EXPECT_EQ(asked.names, std::vector<std::string>{"evil.test.one.test"});
  // FilterCheck notes what matched in the rules themselves, which is why the vector is not const.
  // Rule "two" carries the mark although it did not win.
  EXPECT_TRUE(rules[1].rbl.matched);
  // The cache serves one examination only.
  EXPECT_FALSE(fs::exists(root.path() / "m.uri"));
}

// ---- What a rule changes ----

TEST(FilterActions, RewritesOfTheMessage) {
  // The body holds a line that looks like a header, so a rewrite that went on past the empty line
  // would show up in the output.
  const std::string message = "From: x\r\nSubject: hello\r\n\r\nSubject: in the body\r\n.\r\n";
  struct Case {
    int action;
    const char* tag;
    std::string out;
  };
  // Action 2 puts the warnings at the start of the body. Actions 3 and 6 put the tag before the
  // Subject's text, whose own leading blank stays, hence two blanks. Actions 4 and 7 add the tag
  // as a first header line, with a colon supplied when it has none. Action 5 leaves the text
  // alone.
  const Case cases[] = {
      {2, "", "From: x\r\nSubject: hello\r\n\r\nw1\r\n\r\nw3\r\n\r\n\r\nSubject: in the body\r\n.\r\n"},
      {3, "[SPAM]", "From: x\r\nSubject: [SPAM]  hello\r\n\r\nSubject: in the body\r\n.\r\n"},
      {3, "hell", message},  // the Subject holds the tag already
      {4, "X-Filtered", "X-Filtered:\r\n" + message},
      {7, "X-Spam: yes", "X-Spam: yes\r\n" + message},
      {6, "[S]", "From: x\r\nSubject: [S]  hello\r\n\r\nSubject: in the body\r\n.\r\n"},
      {5, "[S]", message},
  };
  for (const Case& c : cases) {
    MessageRewrite rewrite;
    rewrite.action = c.action;
    rewrite.tag = c.tag;
    // There are five warning slots and each yields a line, even an empty one. That is why the
    // expected text for action 2 has blank lines around w3.
    rewrite.warnings = {"w1", "", "w3", "", ""};
    EXPECT_EQ(RewriteMessageText(message, rewrite), c.out) << c.action << " " << c.tag;
  }
  // A body line "Subject:" is text, even when the header has none.
  MessageRewrite tag;
  tag.action = 3;
  tag.tag = "[T]";
  // A message without a Subject header gets neither a tag nor a new header.
  EXPECT_EQ(RewriteMessageText("From: x\r\n\r\nSubject: no\r\n.\r\n", tag),
            "From: x\r\n\r\nSubject: no\r\n.\r\n");
  EXPECT_EQ(UsableForwardAddress("fw@example.test"), "fw@example.test");
  EXPECT_EQ(UsableForwardAddress(""), "");
  // An address with a blank or a CR comes back empty. A forward address ends up on a Recipient
  // line of the envelope, where a CR would break the line.
  EXPECT_EQ(UsableForwardAddress("a b@example.test"), "");
  EXPECT_EQ(UsableForwardAddress("a\rb@example.test"), "");
}

TEST(FilterActions, FromHeaderNamesTheAuthUserAsAWholeAddress) {
  test::ScratchRoot root;
  struct Case {
    std::string header;
    const char* user;
    int result;
  };
  // Only real addresses in the header count, compared whole and without regard to case. Text in
  // quotes or in a comment does not, even with angle brackets inside it. A folded header is read
  // to its end, a user without a domain matches the part before the @, and a second From header
  // does not make up for a first one that names somebody else.
  const Case cases[] = {
      {"From: taro@example.test\r\n", "taro@example.test", 1},
      {"From: Taro <TARO@Example.Test>\r\n", "taro@example.test", 1},
      {"From: taroko@example.test\r\n", "taro@example.test", 0},
      {"From: taro@example.test.evil\r\n", "taro@example.test", 0},
      {"From: \"taro@example.test\" <evil@x.test>\r\n", "taro@example.test", 0},
      {"From: \"x, <taro@example.test>\" <evil@x.test>\r\n", "taro@example.test", 0},
      {"From: evil@x.test (taro@example.test)\r\n", "taro@example.test", 0},
      {"From: a@x.test,\r\n taro@example.test\r\n", "taro@example.test", 1},
      {"From: taro@example.test\r\n", "taro", 1},
      {"Subject: no From\r\n", "taro@example.test", 0},
      {"Subject: s\r\n\r\nFrom: taro@example.test\r\n", "taro@example.test", 0},
      {"From: evil@x.test\r\nFrom: taro@example.test\r\n", "taro@example.test", 0},
  };
  const fs::path message = root.path() / "m.MSG";
  for (const Case& c : cases) {
    WriteAll(message, c.header + "\r\nbody\r\n.\r\n");
    EXPECT_EQ(FromHeaderNamesUser(message, c.user), c.result) << c.header << c.user;
  }
}

// ---- Filter over the Levels ----

class FilterLevels : public ::testing::Test {
 protected:
  // The table tests call this again for each Level, so it has to undo everything an earlier round
  // left behind, on disk as well as in memory.
  void SetUp() override {
    // A folder that is not there is no error for remove_all, so the first round needs no special
    // case. "elsewhere" is cleared but not created, because a test expects it to stay absent.
    for (const char* folder : {"spool", "prog", "mail", "elsewhere"}) fs::remove_all(root_.path() / folder);
    turn_ = FilterTurn{};
    ReceiverSettings& s = MutableSettings();
    // The settings are shared by the whole process. Starting from the defaults drops changes made
    // by an earlier test, such as virus_check set to 0.
    s = DefaultSettings();
    s.spool_root = (root_.path() / "spool").string() + "/";
    s.program_folder = (root_.path() / "prog").string() + "/";
    s.temp_folder = s.spool_root + "temp/";
    // %USERNAME% stands for the mailbox name, so taro's own rules are looked for in mail/taro, the
    // folder created below.
    s.mail_in_box_dir = (root_.path() / "mail/%USERNAME%").string();
    s.domain_names_are_local = {"example.test"};
    s.virus_check = 1;
    DeriveSettings(s);
    fs::create_directories(s.program_folder);
    fs::create_directories(s.temp_folder);
    fs::create_directories(root_.path() / "mail/taro");

    // The number matches the 0000000007 in the file names; the quarantined copies are expected
    // under the same names.
    ctx_.msg_number = 7;
    ctx_.client_address_text = "192.0.2.7";
    ctx_.local_address_text = "127.0.0.1";
    ctx_.temp_msg_path = s.temp_folder + "B0000000007.MSG";
    ctx_.temp_rcp_path = s.temp_folder + "B0000000007.RCP";
    ctx_.transaction.sender = "a@remote.test";
    WriteAll(ctx_.temp_msg_path, kMessage);
    WriteAll(ctx_.temp_rcp_path, kEnvelope);
    recipients_ = {"taro@example.test", "hanako@example.test"};
    // Filter changes the recipients through this pointer. A fresh FilterTurn loses it, so it must
    // be set again after each reset.
    turn_.recipients = &recipients_;
  }

  static constexpr const char* kMessage = "From: a@remote.test\r\nSubject: hello\r\n\r\nbody\r\n.\r\n";
  static constexpr const char* kEnvelope =
      "Message-ID: <B0000000007@mx>\r\nReturn-path: a@remote.test\r\n"
      "Recipient: taro@example.test\r\nRecipient: hanako@example.test\r\n";

  // The rule has no condition and so matches any message. It carries a tag, a forward address and
  // a warning at every Level, which leaves the Level alone to decide what is used. Extra lines go
  // in before VirusEnd and need bare line feeds, as Crlf runs over the whole text.
  std::string Rule(int level, const std::string& more = "") {
    return Crlf("Virus:rule " + std::to_string(level) + "\nLevel:" + std::to_string(level) +
                "\nTag:[SPAM]\nForward:fw@example.test\nWarning:\nwarned\nWarningEnd:\n" + more +
                "VirusEnd:\n");
  }

  // Stands for one recipient's turn. turn_ is kept between calls on purpose, since it carries what
  // Filter has already done for this message from one recipient to the next.
  int Run(std::size_t index = 0) {
    turn_.index = index;
    return Filter(ctx_, turn_, HeaderScan{});
  }

  fs::path Spool(const std::string& name) { return fs::path(Settings().spool_root) / name; }
  // The tests compare this with an empty text when no line is expected, so a file that was never
  // written has to read as empty.
  std::string Effect() { return ReadAll(fs::path(Settings().program_folder) / "effect.dat"); }

  test::ScratchRoot root_;
  ClientContext ctx_;
  std::vector<std::string> recipients_;
  FilterTurn turn_;
};

TEST_F(FilterLevels, ProgramFolderRulesActOnTheWholeMessage) {
  struct Case {
    int level;
    // Filter returns 0 when the whole message is refused and 1 when it goes on.
    int result;
    std::string message;  // the temp message afterwards
    bool quarantined;
    bool effect_line;
    std::vector<std::string> recipients;
  };
  const std::vector<std::string> both = {"taro@example.test", "hanako@example.test"};
  const std::vector<std::string> forward = {"fw@example.test"};
  const std::string warned =
      "From: a@remote.test\r\nSubject: hello\r\n\r\nwarned\r\n\r\n\r\n\r\n\r\nbody\r\n.\r\n";
  const std::string tagged = "From: a@remote.test\r\nSubject: [SPAM]  hello\r\n\r\nbody\r\n.\r\n";
  // The first digit picks the change and the later ones add to it: 21 warns and quarantines, and
  // 211 also writes the client to effect.dat. At 50 and 60 one forward address replaces both
  // recipients. Levels 0 and 80 change nothing, yet the rule still counts as matched.
  const Case cases[] = {
      {0, 1, kMessage, false, false, both},
      {10, 0, kMessage, false, false, both},
      {11, 0, kMessage, true, false, both},
      {21, 1, warned, true, false, both},
      {211, 1, warned, true, true, both},
      {30, 1, tagged, false, false, both},
      {40, 1, std::string("[SPAM]:\r\n") + kMessage, false, false, both},
      {50, 1, kMessage, false, false, forward},
      {60, 1, tagged, false, false, forward},
      {80, 1, kMessage, false, false, both},
  };
  for (const Case& c : cases) {
    // The framework runs SetUp once per test, not per row. Without this call a Level would work on
    // the message and envelope the one before it had changed.
    SetUp();
    WriteAll(fs::path(Settings().program_folder) / "mail.dat", Rule(c.level));
    EXPECT_EQ(Run(), c.result) << c.level;
    EXPECT_EQ(ReadAll(ctx_.temp_msg_path), c.message) << c.level;
    EXPECT_EQ(fs::exists(Spool("viruslog/B0000000007.MSG")), c.quarantined) << c.level;
    EXPECT_EQ(Effect(), c.effect_line ? "\r\n192.0.2.7 false\r\n" : "") << c.level;
    EXPECT_EQ(recipients_, c.recipients) << c.level;
    // A rule from the program folder works on the shared message itself, so it neither drops a
    // single recipient nor makes a private copy.
    EXPECT_FALSE(turn_.dropped) << c.level;
    EXPECT_TRUE(turn_.own_copy.empty()) << c.level;
    EXPECT_TRUE(turn_.program_rule_matched) << c.level;
    // The envelope file has to follow the list in memory: its first two lines stay and the two
    // Recipient lines give way to one.
    if (c.recipients == forward) {
      EXPECT_EQ(ReadAll(ctx_.temp_rcp_path),
                "Message-ID: <B0000000007@mx>\r\nReturn-path: a@remote.test\r\n"
                "Recipient: fw@example.test\r\n");
    }
    // The quarantined envelope is the one received, followed by an empty line and the five warning
    // slots. This holds for Level 11 too, where the message itself gets no warning.
    if (c.quarantined) {
      EXPECT_EQ(ReadAll(Spool("viruslog/B0000000007.RCP")),
                std::string(kEnvelope) + "\r\nwarned\r\n\r\n\r\n\r\n\r\n");
    }
    EXPECT_EQ(fs::exists(Spool("temp/B0000000007.~SG")), false) << c.level;
  }
}

TEST_F(FilterLevels, TheProgramListsRunOnceAMessage) {
  // Level 211 is used because both of its effects would pile up if the lists ran again for the
  // second recipient.
  WriteAll(fs::path(Settings().program_folder) / "mail.dat", Rule(211));
  EXPECT_EQ(Run(0), 1);
  EXPECT_EQ(Run(1), 1);
  // One warning and one effect.dat line, not one per recipient.
  EXPECT_EQ(ReadAll(ctx_.temp_msg_path),
            "From: a@remote.test\r\nSubject: hello\r\n\r\nwarned\r\n\r\n\r\n\r\n\r\nbody\r\n.\r\n");
  EXPECT_EQ(Effect(), "\r\n192.0.2.7 false\r\n");
}

TEST_F(FilterLevels, ARuleFolderKeepsTheCopyThere) {
  // Nothing creates this folder beforehand, so keeping the copy includes making the path, both
  // levels of it.
  const fs::path folder = root_.path() / "quarantine/spam";
  WriteAll(fs::path(Settings().program_folder) / "virus.dat",
           Crlf("Virus:q\nLevel:11\nFolder:" + folder.string() + "\nVirusEnd:\n"));
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadAll(folder / "B0000000007.MSG"), kMessage);
  // The rule's Folder takes the place of viruslog; the copy is not kept in both.
  EXPECT_FALSE(fs::exists(Spool("viruslog/B0000000007.MSG")));
}

TEST_F(FilterLevels, ARecipientsOwnRulesActOnThatRecipientOnly) {
  struct Case {
    int level;
    bool dropped;
    std::string own_copy;  // empty: none
    std::vector<std::string> recipients;
    bool quarantined;
  };
  const std::vector<std::string> both = {"taro@example.test", "hanako@example.test"};
  // The same Levels are narrower here. 10 and 11 drop this recipient instead of refusing the
  // message, and the list stays unchanged, so the dropped flag is what tells. 50 and 70 replace
  // taro's entry and leave hanako's. Tags and warnings go into a private copy.
  const Case cases[] = {
      {10, true, "", both, false},
      {11, true, "", both, true},
      {30, false, "From: a@remote.test\r\nSubject: [SPAM]  hello\r\n\r\nbody\r\n.\r\n", both, false},
      {50, false, "", {"fw@example.test", "hanako@example.test"}, false},
      {70, false, std::string("[SPAM]:\r\n") + kMessage, {"fw@example.test", "hanako@example.test"}, false},
      // No effect.dat line and no Folder from a mailbox's list.
      {211, false, "From: a@remote.test\r\nSubject: hello\r\n\r\nwarned\r\n\r\n\r\n\r\n\r\nbody\r\n.\r\n",
       both, true},
  };
  for (const Case& c : cases) {
    SetUp();
    // The Folder line points to a place that must stay absent, which shows that a mailbox's list
    // cannot choose where a copy is written.
    WriteAll(root_.path() / "mail/taro/mail.dat",
             Rule(c.level, "Folder:" + (root_.path() / "elsewhere").string() + "\n"));
    // The result is 1 even where the recipient is dropped, because the message still has to reach
    // the others.
    EXPECT_EQ(Run(0), 1) << c.level;
    EXPECT_EQ(turn_.dropped, c.dropped) << c.level;
    EXPECT_EQ(turn_.own_copy.empty() ? "" : ReadAll(turn_.own_copy), c.own_copy) << c.level;
    EXPECT_EQ(recipients_, c.recipients) << c.level;
    EXPECT_EQ(fs::exists(Spool("viruslog/B0000000007.MSG")), c.quarantined) << c.level;
    EXPECT_FALSE(fs::exists(root_.path() / "elsewhere")) << c.level;
    EXPECT_EQ(Effect(), "") << c.level;
    // The message itself stays as received for the other recipients.
    EXPECT_EQ(ReadAll(ctx_.temp_msg_path), kMessage) << c.level;
    // Hanako has no rules of her own.
    const std::filesystem::path own = turn_.own_copy;
    EXPECT_EQ(Run(1), 1) << c.level;
    EXPECT_FALSE(turn_.dropped);
    EXPECT_TRUE(turn_.own_copy.empty());
    // The second turn has emptied own_copy, so the path saved before it is the only way left to
    // find taro's copy and delete it.
    if (!own.empty()) fs::remove(own);
  }
}

TEST_F(FilterLevels, TheAuthFromCheckAndTheExemptions) {
  WriteAll(ctx_.temp_msg_path, "From: Hanako <hanako@example.test>\r\n\r\nbody\r\n.\r\n");
  // This rule refuses any message it is applied to, so from here on a 1 means that the lists did
  // not run.
  WriteAll(fs::path(Settings().program_folder) / "mail.dat", Rule(10));
  ctx_.authenticated = true;
  ctx_.auth_user = "taro@example.test";
  ctx_.from_sec_level = 2;
  MutableSettings().virus_check = 0;
  // Refused even with the rule lists off.
  EXPECT_EQ(Run(), 0);
  // At level 1 the same mismatch between From and the signed-in user no longer refuses the
  // message. The lists are still off, so nothing else does either.
  ctx_.from_sec_level = 1;
  EXPECT_EQ(Run(), 1);
  // passfilter.dat exempts a client from the lists.
  MutableSettings().virus_check = 1;
  WriteAll(fs::path(Settings().program_folder) / "passfilter.dat", "' trusted\r\n192.0.2.0/24\r\n");
  // The program folder's lists run once a message and the turn remembers it, so a new turn is
  // needed before they can be judged again. The reset also clears the recipients pointer.
  turn_ = FilterTurn{};
  turn_.recipients = &recipients_;
  EXPECT_EQ(Run(), 1);
  fs::remove(fs::path(Settings().program_folder) / "passfilter.dat");
  turn_ = FilterTurn{};
  turn_.recipients = &recipients_;
  // Only the exemption file has gone since the last run, so the 1 before it was due to that file.
  // The From check stays at level 1 and cannot be the cause of this 0.
  EXPECT_EQ(Run(), 0);
}

}  // namespace
