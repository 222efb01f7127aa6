#include <gtest/gtest.h>

#include <string>

#include "platform/text/ascii_case.h"

namespace orvel::platform {
namespace {

// Only A-Z fold: bytes around the letter ranges and bytes above 0x7F stay
// as they are, so "[" and "{" or two different Shift_JIS trail bytes never
// compare equal.
TEST(AsciiCaseTest, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(LowerCopy("MAIL From:<A@B.Example>"), "mail from:<a@b.example>");
  EXPECT_EQ(LowerCopy("@[\\]^_`{|}~"), "@[\\]^_`{|}~");
  EXPECT_EQ(LowerCopy("\xC4\xD6"), "\xC4\xD6");

  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Example.COM", "example.com", true}, {"", "", true},         {"[", "{", false},
      {"@", "`", false},                    {"abc", "abcd", false}, {"\xC4", "\xE4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(AsciiCaseTest, PrefixWithoutRegardToCase) {
  EXPECT_TRUE(StartsWithNoCase("AUTH LOGIN", "auth "));
  EXPECT_TRUE(StartsWithNoCase("x", ""));
  EXPECT_FALSE(StartsWithNoCase("AU", "auth"));
  EXPECT_FALSE(StartsWithNoCase("{uth", "[UTH"));
}

}  // namespace
}  // namespace orvel::platform
