#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage/iso2022jp.h"
#include "tests/common/golden.h"

using namespace orvel::platform;
using orvel::testing::FromHex;
using orvel::testing::ReadGolden;
using orvel::testing::ToHex;

namespace {

std::u16string Wide(const std::string& utf8) {
  std::u16string w;
  EXPECT_EQ(MultiByteToWideChar(kCodePageUtf8, utf8, w), ConvertStatus::kOk);
  return w;
}

std::string Utf8(const std::u16string& w) {
  std::string s;
  EXPECT_EQ(WideCharToMultiByte(kCodePageUtf8, w, s), ConvertStatus::kOk);
  return s;
}

}  // namespace

// Both directions against Python's codecs (tests/common/golden/codepage.tsv):
// 932, EUC-JP, ISO-2022-JP (50220 keeps circled digits, IBM extensions,
// U+FF5E and widened half-width katakana; 50221 uses ESC ( I), UTF-7 and
// single-byte code pages.
TEST(CodePage, MatchesPythonCodecs) {
  auto rows = ReadGolden("codepage.tsv");
  ASSERT_GT(rows.size(), 50u);
  for (const auto& row : rows) {
    const unsigned cp = static_cast<unsigned>(std::stoul(row[1]));
    const std::string utf8 = FromHex(row[2]);
    const std::string bytes = FromHex(row[3]);
    SCOPED_TRACE(row[0] + " " + row[1] + " " + utf8);
    if (row[0] == "to") {
      std::string out;
      ASSERT_EQ(WideCharToMultiByte(cp, Wide(utf8), out), ConvertStatus::kOk);
      EXPECT_EQ(ToHex(out), ToHex(bytes));
    } else {
      std::u16string w;
      ASSERT_EQ(MultiByteToWideChar(cp, bytes, w), ConvertStatus::kOk);
      EXPECT_EQ(Utf8(w), utf8);
    }
  }
}

TEST(CodePage, LocalCodePageIs932) {
  EXPECT_STREQ(CodePageIconvName(kCodePageLocal), "CP932");
  std::string sjis;
  ASSERT_EQ(WideCharToMultiByte(kCodePageLocal, u"\u65E5\u672C", sjis), ConvertStatus::kOk);
  EXPECT_EQ(sjis, "\x93\xFA\x96\x7B");
}

TEST(CodePage, FailuresAreReportedNotGuessed) {
  std::u16string w;
  std::string s;
  EXPECT_EQ(MultiByteToWideChar(12345, "abc", w), ConvertStatus::kUnsupported);
  EXPECT_EQ(WideCharToMultiByte(12345, u"abc", s), ConvertStatus::kUnsupported);
  EXPECT_EQ(CodePageIconvName(12345), nullptr);
  // Broken input in the source code page fails as a whole.
  EXPECT_EQ(MultiByteToWideChar(kCodePageUtf8, "ab\xC3", w), ConvertStatus::kInvalid);
  EXPECT_EQ(MultiByteToWideChar(kCodePageUtf8, "\xFF\xFE", w), ConvertStatus::kInvalid);
  EXPECT_EQ(MultiByteToWideChar(932, "ab\x93", w), ConvertStatus::kInvalid);
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(MultiByteToWideChar(50220, "\x1B$Bx", w), ConvertStatus::kInvalid);    // half a pair
  EXPECT_EQ(MultiByteToWideChar(50220, "\x1B(Zabc", w), ConvertStatus::kInvalid);  // unknown escape
  EXPECT_EQ(MultiByteToWideChar(50220, "caf\xE9", w), ConvertStatus::kInvalid);    // 8-bit byte
}

// What a code page lacks becomes '?', also an unpaired surrogate; stateful
// targets are closed before it.
TEST(CodePage, UnmappableCharactersBecomeQuestionMarks) {
  struct Case {
    unsigned cp;
    std::u16string text;
    std::string want;
  } cases[] = {
      {932, u"a\u00E9b", "a?b"},
      {932, u"x\U0001F600y", "x?y"},
      {932, std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
      {932, std::u16string(u"a") + char16_t(0xDC00), "a?"},
      {50220, u"\u65E5\u00E9\u672C", "\x1B$BF|\x1B(B?\x1B$BK\\\x1B(B"},
      {28591, u"\u65E5x", "?x"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_EQ(WideCharToMultiByte(c.cp, c.text, out), ConvertStatus::kOk);
    EXPECT_EQ(ToHex(out), ToHex(c.want)) << c.cp;
  }
}

// The Shift-JIS/JIS arithmetic is a bijection over the 94 x 94 JIS plane;
// spot values are the first cell, NEC row 13 and the NEC-selected rows.
TEST(CodePage, ShiftJisJisArithmetic) {
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      std::uint8_t s1, s2, r1, r2;
      JisToSjisPair(static_cast<std::uint8_t>(j1), static_cast<std::uint8_t>(j2), s1, s2);
      ASSERT_TRUE((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF)) << j1 << "," << j2;
      ASSERT_TRUE(s2 >= 0x40 && s2 <= 0xFC && s2 != 0x7F);
      SjisToJisPair(s1, s2, r1, r2);
      ASSERT_EQ(r1, j1);
      ASSERT_EQ(r2, j2);
    }
  }
  struct Spot {
    std::uint8_t s1, s2, j1, j2;
  } spots[] = {{0x81, 0x40, 0x21, 0x21}, {0x87, 0x40, 0x2D, 0x21}, {0x88, 0x9F, 0x30, 0x21},
               {0x9F, 0xFC, 0x5E, 0x7E}, {0xE0, 0x40, 0x5F, 0x21}, {0xED, 0x40, 0x79, 0x21}};
  for (const auto& s : spots) {
    std::uint8_t j1, j2;
    SjisToJisPair(s.s1, s.s2, j1, j2);
    EXPECT_EQ(j1, s.j1);
    EXPECT_EQ(j2, s.j2);
  }
}

// 50222 shifts half-width katakana with SO/SI inside ASCII; a kanji after
// them closes the shift first. All three forms read back to the same text
// (50220 widened the katakana).
TEST(CodePage, KatakanaFormsOfTheIso2022JpFamily) {
  const std::u16string text = u"a\uFF76\uFF80\u65E5b";  // a ｶﾀ 日 b
  std::string out;
  ASSERT_EQ(WideCharToMultiByte(50222, text, out), ConvertStatus::kOk);
  EXPECT_EQ(ToHex(out), ToHex(std::string("a\x0E\x36\x40\x0F\x1B$BF|\x1B(Bb")));
  std::u16string back;
  ASSERT_EQ(MultiByteToWideChar(50222, out, back), ConvertStatus::kOk);
  EXPECT_EQ(back, text);

  ASSERT_EQ(WideCharToMultiByte(50220, text, out), ConvertStatus::kOk);
  ASSERT_EQ(MultiByteToWideChar(50220, out, back), ConvertStatus::kOk);
  EXPECT_EQ(back, u"a\u30AB\u30BF\u65E5b");
}
