#include "common/mailtext/code_page_text.h"

#include <gtest/gtest.h>

#include "tests/common/golden.h"

using namespace orvel::common;
using orvel::testing::FromHex;
using orvel::testing::ReadGolden;
using orvel::testing::ToHex;

namespace {
const std::string kNihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語 in UTF-8
const std::string kNihongoSjis = "\x93\xFA\x96\x7B\x8C\xEA";
}  // namespace

TEST(CodePageText, MatchesPythonCodecs) {
  for (const auto& row : ReadGolden("codepage.tsv")) {
    const unsigned cp = static_cast<unsigned>(std::stoul(row[1]));
    const std::string utf8 = FromHex(row[2]), bytes = FromHex(row[3]);
    std::string out;
    if (row[0] == "to") {
      EXPECT_EQ(Utf8ToCodePage(cp, utf8, out, 4096), static_cast<int>(bytes.size() + 1)) << row[2];
      EXPECT_EQ(ToHex(out), row[3]);
    } else {
      EXPECT_EQ(CodePageToUtf8(cp, bytes, out, 4096), static_cast<int>(utf8.size() + 1)) << row[3];
      EXPECT_EQ(out, utf8);
    }
  }
}

// Result conventions: length + 1 when it fits, the needed size + 1 for an
// output size of 0, the bytes kept when cut, 0 on failure.
TEST(CodePageText, ResultsAndSizes) {
  std::string out = "junk";
  EXPECT_EQ(Utf8ToAcp(kNihongo, out, 100), 7);
  EXPECT_EQ(out, kNihongoSjis);
  EXPECT_EQ(Utf8ToAcp(kNihongo, out, 0), 8);
  EXPECT_EQ(Utf8ToAcp(kNihongo, out, 7), 6);  // fits exactly without its zero
  EXPECT_EQ(out, kNihongoSjis);
  EXPECT_EQ(AcpToUtf8("", out, 10), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(AcpToUtf8("", out, 0), 2);
  // The text ends at its first zero byte.
  EXPECT_EQ(AcpToUtf8(std::string("ab\0cd", 5), out, 10), 3);
  EXPECT_EQ(out, "ab");
  // Failures leave nothing.
  EXPECT_EQ(Utf8ToAcp("bad \xC3", out, 100), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(CodePageToUtf8(12345, "abc", out, 100), 0);
  EXPECT_EQ(Utf8ToCodePage(12345, "abc", out, 100), 0);
  EXPECT_EQ(CodePageToUtf8(720, "abc", out, 100), 0);
  // Code page 0 is the local code page.
  EXPECT_EQ(CodePageToUtf8(0, kNihongoSjis, out, 100), 10);
  EXPECT_EQ(out, kNihongo);
}

// A result too long for the output is cut between characters, and a
// stateful code is closed where it is cut.
TEST(CodePageText, CutsBetweenCharacters) {
  std::string out;
  EXPECT_EQ(AcpToUtf8(kNihongoSjis, out, 6), 3);  // room for 5: one character of 3 bytes
  EXPECT_EQ(out, kNihongo.substr(0, 3));
  EXPECT_EQ(Utf8ToAcp(kNihongo, out, 4), 2);
  EXPECT_EQ(out, kNihongoSjis.substr(0, 2));
  // ESC $ B, two characters (4 bytes), ESC ( B = 10 bytes fit in 11.
  EXPECT_EQ(Utf8ToCodePage(50220, kNihongo, out, 12), 10);
  EXPECT_EQ(out, "\x1B$BF|K\\\x1B(B");
  EXPECT_EQ(Utf8ToCodePage(50220, "ab" + kNihongo, out, 3), 2);
  EXPECT_EQ(out, "ab");
}

// UTF-7 both ways; what code page 65000 writes reads back.
TEST(CodePageText, Utf7RoundTrip) {
  for (const std::string& acp : {kNihongoSjis + " + mail!", std::string("a\"b#c"), std::string("x~y")}) {
    std::string utf7, back;
    ASSERT_GT(AcpToUtf7(acp, utf7, 1000), 0);
    EXPECT_EQ(
        utf7.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:? +"),
        std::string::npos)
        << utf7;
    ASSERT_GT(Utf7ToAcp(utf7, back, 1000), 0);
    EXPECT_EQ(back, acp);
  }
}
