#include "common/mailtext/match.h"

#include <gtest/gtest.h>

using namespace orvel::common;

TEST(Match, FindNoCase) {
  struct Case {
    const char* text;
    const char* searched;
    std::size_t want;
  } cases[] = {
      {"xAAB", "ab", 2},  // a failed partial match does not hide one inside it
      {"Hello", "LLO", 2},
      {"Hello", "hello", 0},
      {"Hello", "", std::string_view::npos},
      {"Hi", "Hi!", std::string_view::npos},
      {"\xC4\xE4", "\xE4", 1},  // only A-Z fold
      {"\xC4", "\xE4", std::string_view::npos},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindNoCase(c.text, c.searched), c.want) << c.text << "/" << c.searched;
}

TEST(Match, Wildcard) {
  struct Case {
    const char* pattern;
    const char* text;
    int want;
  } cases[] = {
      {"*@example.com", "user@EXAMPLE.com", 1},
      {"*@example.com", "user@example.com.evil.org", 0},
      {"*", "", 1},
      {"*", "anything", 1},
      {"abc", "ABC", 1},
      {"abc", "abcd", 0},
      {"ab*", "abXYZ", 1},
      {"ab*", "xab", 0},
      {"a*c*", "aXXcYY", 1},  // trailing star: the segments in order are enough
      {"a*c*e*", "aec", 0},
      {"ab*b", "ab", 0},   // the next segment is searched after the previous one
      {"a**b", "axb", 1},  // a run of stars is one star
      {"*\"ok\"*", "{\"result\": \"OK\"}", 1},
      // Only the first occurrence of the last segment is tried: kept on purpose.
      {"*.txt", "a.txt", 1},
      {"*.txt", "a.txt.txt", 0},
      {"a*b", "abb", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchWildcard(c.pattern, c.text), c.want) << c.pattern << " ~ " << c.text;
}

// Patterns that programs store: an escaped star is a star, and a text
// escaped with EscapeWildcard matches itself only, even in Shift-JIS where
// 0x5C is the second byte of some characters.
TEST(Match, EscapedWildcard) {
  struct Case {
    const char* pattern;
    const char* text;
    int want;
  } cases[] = {
      {"*Sale", "Big Sale", 1},  // no backslash: MatchWildcard
      {"*\\*", "a*", 1},          {"*\\*", "ab", 0},        {"\\**", "*anything", 1},
      {"\\**", "anything", 0},    {"a\\\\b", "a\\b", 1},     // an escaped backslash
      {"C:\\x*", "C:\\xyz", 1},                              // a backslash before another byte stands
      {"*\x83\\*", "\x83\\*", 1},                            // 0x83 0x5C is one character, the star is free
      {"*\x83\\*", "x\x83\\", 1}, {"*SALE", "big sale", 1},  // case is ignored as by MatchWildcard
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchEscapedWildcard(c.pattern, c.text), c.want) << c.pattern << " ~ " << c.text;
  }
  for (const char* text : {"*", "a*b", "\\*", "x\\", "\x83\\*", "plain"}) {
    const std::string pattern = "*" + EscapeWildcard(text);
    EXPECT_EQ(MatchEscapedWildcard(pattern, text), 1) << text;
    EXPECT_EQ(MatchEscapedWildcard(pattern, std::string("re: ") + text), 1) << text;
    EXPECT_EQ(MatchEscapedWildcard(pattern, "something else"), 0) << text;
  }
  EXPECT_EQ(MatchEscapedWildcard("*" + EscapeWildcard("a*b"), "aXXb"), 0);
}

TEST(Match, AddressPatterns) {
  struct Case {
    const char* pattern;
    const char* address;
    int want;
  } cases[] = {
      {"192.168.1.0/24", "192.168.1.200", 1},
      {"192.168.1.0/24", "192.168.10.1", 0},
      {"10.0.0.0/8", "10.255.0.1", 1},
      {"10.1.2.3/32", "10.1.2.3", 1},
      {"10.1.2.3/32", "10.1.2.4", 0},
      {"10.1.2.3/31", "10.1.2.2", 1},
      {"0.0.0.0/0", "203.0.113.9", 1},  // /0 is every IPv4 address
      {"0.0.0.0/0", "::1", 0},
      {"10.0.0.0/33", "10.0.0.1", 0},  // over 32: no range
      {"10.0.0.0/", "10.0.0.1", 0},    // no length: no range
      {"10.0.0.0/x", "10.0.0.1", 0},
      {"10.0.0.0/8", "not.an.address", 0},
      {"192.168.*", "192.168.77.1", 1},
      {"192.168.*", "192.169.0.1", 0},
      {"*", "anything", 1},
      {"10.1.2.3", "10.1.2.3", 1},
      {"10.1.2.3", "10.1.2.30", 0},
      {"2001:db8:1::/48", "2001:db8:1:ffff::1", 1},
      {"2001:db8:1::/48", "2001:db8:2::1", 0},
      {"::1", "::1", 1},
      {"localhost", "localhost", 1},
      {"LOCALHOST", "localhost", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchAddressPattern(c.pattern, c.address), c.want) << c.pattern << " ~ " << c.address;
}

TEST(Match, IPv6Prefix) {
  struct Case {
    const char* address;
    const char* range;
    const char* length;
    int want;
  } cases[] = {
      {"2001:db8:aaaa:1::5", "2001:db8:aaaa::", "/48", 1},
      {"2001:db8:aaab::5", "2001:db8:aaaa::", "/48", 0},
      {"2001:db8::1", "2001:db8::1", "/128", 1},
      {"2001:db8::2", "2001:db8::1", "/200", 0},  // above 128 counts as 128
      {"2001:db8::2", "2001:db8::1", "/127", 0},
      {"2001:db8::3", "2001:db8::2", "/127", 1},
      {"fe80::1", "::", "/0", 1},
      {"fe80::1", "::", "/", 0},
      {"fe80::1%eth0", "fe80::", "/10", 0},  // does not parse: no match
      {"10.0.0.1", "::", "/0", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchIPv6Prefix(c.address, c.range, c.length), c.want)
        << c.address << " in " << c.range << c.length;
}

TEST(Match, FileNames) {
  EXPECT_EQ(IsValidFileName("user@example.com"), 1);
  EXPECT_EQ(IsValidFileName(""), 1);
  for (const char* bad : {"a?b", "a*b", "a/b", "a\\b", "a:b", "a\"b", "a<b", "a>b", "a|b"})
    EXPECT_EQ(IsValidFileName(bad), 0) << bad;
  EXPECT_EQ(IsValidFileName("a,b"), 1);
  EXPECT_EQ(IsValidFileName("a,b", FileNameRule::kDeliveryFolder), 0);
  EXPECT_EQ(IsValidFileName("a;b", FileNameRule::kDeliveryFolder), 0);
  EXPECT_EQ(IsValidFileName("example.com", FileNameRule::kDeliveryFolder), 1);
}
