/*
 * Pins down the text helpers at their boundaries: ASCII case folding with its comparisons and
 * searches, single hex digits, and reading a leading decimal number. Most inputs sit just inside
 * or just outside a limit, where a shortcut in the implementation would show.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/text/ascii_case.h"
#include "platform/text/decimal_text.h"
#include "platform/text/hex_digit.h"

namespace orvel::platform {
namespace {

// Only A-Z fold: bytes around the letter ranges and bytes above 0x7F stay
// as they are, so "[" and "{" or two different Shift_JIS trail bytes never
// compare equal.
TEST(AsciiCaseTest, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(LowerCopy("MAIL From:<A@B.Example>"), "mail from:<a@b.example>");
  // "@" and "`" differ by 0x20, just like "A" and "a", so folding by setting that bit alone would
  // change these characters.
  EXPECT_EQ(LowerCopy("@[\\]^_`{|}~"), "@[\\]^_`{|}~");
  EXPECT_EQ(LowerCopy("\xC4\xD6"), "\xC4\xD6");

  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Example.COM", "example.com", true},
      {"", "", true},
      {"[", "{", false},
      {"@", "`", false},
      {"abc", "abcd", false},
      {"\xC4", "\xE4", false},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(AsciiCaseTest, PrefixWithoutRegardToCase) {
  EXPECT_TRUE(StartsWithNoCase("AUTH LOGIN", "auth "));
  EXPECT_TRUE(StartsWithNoCase("x", ""));
  EXPECT_FALSE(StartsWithNoCase("AU", "auth"));
  // Only the first characters differ, again by 0x20.
  EXPECT_FALSE(StartsWithNoCase("{uth", "[UTH"));
}

TEST(AsciiCaseTest, SuffixUpperCaseAndSearch) {
  EXPECT_TRUE(EndsWithNoCase("B0000000001.RCP", ".rcp"));
  EXPECT_TRUE(EndsWithNoCase("x", ""));
  EXPECT_FALSE(EndsWithNoCase("cp", ".rcp"));
  EXPECT_FALSE(EndsWithNoCase("a.rc{", ".RC["));
  EXPECT_EQ(UpperCopy("plain login\xe4`{"), "PLAIN LOGIN\xe4`{");
  EXPECT_TRUE(ContainsNoCase("Owner-Request@Example", "-request@"));
  EXPECT_FALSE(ContainsNoCase("anything", "")) << "an empty word is found nowhere";
  // The text is one character shorter than the word, so the search must stop without reading past
  // its end.
  EXPECT_FALSE(ContainsNoCase("-reques", "-request"));
}

// The characters just outside each digit range are no digits.
TEST(HexDigitTest, BothCasesAndNothingElse) {
  EXPECT_EQ(HexDigit('0'), 0);
  EXPECT_EQ(HexDigit('9'), 9);
  EXPECT_EQ(HexDigit('a'), 10);
  EXPECT_EQ(HexDigit('F'), 15);
  // '\xFF' is negative where char is signed, so it must not be used directly as a table index.
  for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\xFF'}) {
    EXPECT_EQ(HexDigit(c), -1) << static_cast<int>(c);
  }
}

// atoi's reading, with saturation instead of undefined overflow.
TEST(DecimalTextTest, ReadsLeadingNumberAsAtoiDoes) {
  struct Case {
    std::string text;
    long long value;
  } cases[] = {
      {"25", 25},
      {"  \t-7x", -7},
      {"+3", 3},
      {"", 0},
      {"abc", 0},
      {"80%", 80},
      {" 1 2", 1},
      {"- 5", 0},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483648LL},
  };
  // "  \t-7x" skips the blanks, takes the sign and the 7, and stops at x: -7. In "- 5" no digit
  // follows the sign, which gives 0.
  for (const Case& c : cases) EXPECT_EQ(LeadingInt(c.text), c.value) << c.text;
  // The same digits that saturate as an int fit in 64 bits.
  EXPECT_EQ(LeadingInt64("99999999999"), 99999999999LL);
  EXPECT_EQ(LeadingInt64("999999999999999999999"), INT64_MAX);
}

}  // namespace
}  // namespace orvel::platform
