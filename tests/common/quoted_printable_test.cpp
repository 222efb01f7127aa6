#include "common/mailtext/quoted_printable.h"

#include <gtest/gtest.h>

#include "common/mailtext/percent_encode.h"
#include "tests/common/golden.h"

using namespace orvel::common;
using orvel::testing::FromHex;
using orvel::testing::ReadGolden;
using orvel::testing::ToHex;

// Runs of escapes, "_", entities and plain text against Python's quopri
// (header mode) and html.unescape.
TEST(QuotedPrintable, MatchesPython) {
  auto rows = ReadGolden("quoted_printable.tsv");
  ASSERT_GT(rows.size(), 40u);
  for (const auto& row : rows)
    EXPECT_EQ(ToHex(DecodeQuotedPrintable(FromHex(row[0]))), row[1]) << FromHex(row[0]);
}

// Behaviour of the decoder that Python's has not: kept on purpose.
TEST(QuotedPrintable, EntitiesEqualsAndTrailingEnd) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"&#300;", ","},         // three digits, modulo 256
      {"&#1;", "&#1;"},        // one digit is no entity
      {"&#1234;", "&#1234;"},  // nor are four
      {"&#ab;", "\x1C"},       // the digits are not checked
      {"a=4", "a=4"},          // "=" without two hex digits stays
      {"=", "="},
      {"=\r\nx", "=\r\nx"},  // no soft line breaks in a header
      {"abc?=", "abc"},      // a trailing "?=" is removed
      {"a=3F=3D", "a"},      // also when decoded
      {"?=x", "?=x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToHex(DecodeQuotedPrintable(c.text)), ToHex(c.want)) << c.text;
}

TEST(PercentEncode, EveryByte) {
  EXPECT_EQ(PercentEncode("abc"), "%61%62%63");
  EXPECT_EQ(PercentEncode(std::string("\0 \xFF\x1B", 4)), "%00%20%FF%1B");
  EXPECT_EQ(PercentEncode(""), "");
}

// A part of a link keeps the unreserved characters and those asked for;
// quotes, angle brackets, "&", "%", "#", blanks and every other byte are
// encoded, so the part can end neither the link nor an HTML attribute.
TEST(PercentEncode, UriPart) {
  EXPECT_EQ(PercentEncodeUriPart("a.b-c_d~9", ""), "a.b-c_d~9");
  EXPECT_EQ(PercentEncodeUriPart("\"x<y>\"@ex.test", "@"), "%22x%3Cy%3E%22@ex.test");
  EXPECT_EQ(PercentEncodeUriPart("a&b=c#d%e f", "@"), "a%26b%3Dc%23d%25e%20f");
  EXPECT_EQ(PercentEncodeUriPart(std::string("\0\xE3", 2), std::string("\0", 1)), "%00%E3");
}
