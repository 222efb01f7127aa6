#include <gtest/gtest.h>

#include "common/mailtext/charset_table.h"
#include "platform/codepage/codepage.h"

using namespace orvel::common;

TEST(Charset, NamesToCodePages) {
  struct Case {
    const char* name;
    unsigned cp;
  } cases[] = {
      {"SHIFT_JIS", 932},     {"shift_jis", 932},      {"x-sjis", 932},       {"UTF-8", 65001},
      {"utf-7", 65000},       {"ISO-2022-JP", 50220},  {"euc-jp", 20932},     {"us-ascii", 20127},
      {"us", 28591},          {"windows-1252", 28591}, {"ISO-8859-1", 28591}, {"KOI8-R", 20866},
      {"big5", 950},          {"GB2312", 936},         {"euc-kr", 51949},     {"iso-8859-8 visual", 28598},
      {"Windows-1255", 1255}, {"utf-16", 0},           {"shift_jis2", 0},     {"", 0},
  };
  for (const auto& c : cases) {
    std::string text = "x";
    EXPECT_EQ(CharsetToCodePage(c.name, text), c.cp) << c.name;
    EXPECT_EQ(text, "x");
  }
}

// The designator of ISO-2022-KR is put in front of the text once.
TEST(Charset, Iso2022KrDesignator) {
  std::string text = "\x0E\x21\x21\x0F";
  EXPECT_EQ(CharsetToCodePage("csISO2022KR", text), 50225u);
  EXPECT_EQ(text, "\x1B$)C\x0E\x21\x21\x0F");
  EXPECT_EQ(CharsetToCodePage("iso-2022-kr", text), 50225u);
  EXPECT_EQ(text, "\x1B$)C\x0E\x21\x21\x0F");
}

// Every code page the charset table can name has a converter behind it
// (except DOS-720, which the C library does not have: its words are kept
// undecoded rather than guessed).
TEST(Charset, EveryCodePageOfTheTableConverts) {
  const char* names[] = {"us-ascii",     "Windows-1250", "Windows-1251", "Windows-1253", "Windows-1254",
                         "Windows-1257", "latin2",       "latin1",       "latin4",       "cyrillic",
                         "greek",        "latin5",       "iso-8859-8i",  "visual",       "dos-862",
                         "windows-1256", "windows-874",  "Windows-1258", "utf-7",        "utf-8",
                         "ms_kanji",     "csiso2022jp",  "x-euc",        "iso-2022-kr",  "korean",
                         "csbig5",       "chinese",      "koi8-r"};
  for (const char* name : names) {
    std::string text;
    unsigned cp = CharsetToCodePage(name, text);
    ASSERT_NE(cp, 0u) << name;
    EXPECT_NE(orvel::platform::CodePageIconvName(cp), nullptr) << name;
  }
  std::string text;
  EXPECT_EQ(orvel::platform::CodePageIconvName(CharsetToCodePage("dos-720", text)), nullptr);
}
