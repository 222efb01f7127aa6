#include "usercgi/template_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel::usercgi {
namespace {

TEST(TemplateFormatTest, Conversions) {
  const std::vector<FormatArg> text{FormatArg::Text("ab<c")};
  const std::vector<FormatArg> number{FormatArg::Int32(-42)};
  const std::vector<FormatArg> big{FormatArg::Int64(9000000000LL)};
  const std::vector<FormatArg> pair{FormatArg::Int32(20), FormatArg::Text("kim")};
  const std::vector<FormatArg> none{};
  struct Case {
    const char* format;
    const std::vector<FormatArg>* args;
    const char* expected;
  } const cases[] = {
      {"<INPUT VALUE=\"%s\"><!--id-->", &text, "<INPUT VALUE=\"ab<c\"><!--id-->"},
      {"100%% done", &none, "100% done"},
      {"a lone % at the end %", &none, "a lone % at the end %"},
      {"[%5s][%-5s][%.2s]", &text, "[ ab<c][%-5s][%.2s]"},  // one value: the rest as written
      {"[%d][%5d][%-5d][%05d][%+d]", &number, "[-42][%5d][%-5d][%05d][%+d]"},
      {"[%05d]", &number, "[-0042]"},
      {"[%+6d]", &number, "[   -42]"},
      {"[%u]", &number, "[4294967254]"},
      {"[%x][%X]", &number, "[ffffffd6][%X]"},
      {"[%#x]", &number, "[0xffffffd6]"},
      {"[%ld]", &number, "[-42]"},
      {"[%lld]", &big, "[9000000000]"},
      {"[%I64d]", &big, "[9000000000]"},
      {"[%d]", &big, "[410065408]"},  // without a 64-bit length: the low 32 bits
      {"[%.5d]", &number, "[-00042]"},
      {"[%s]", &number, "[-42]"},  // a number for a text prints its digits
      {"[%d]", &text, "[%d]"},     // a text for a number is not read as one
      {"%d of %s", &pair, "20 of kim"},
      {"%s %s %s", &pair, "20 kim %s"},  // a missing value: printed as written
      {"%n%s", &text, "%nab<c"},         // %n writes nothing and takes nothing
      {"%p %f %c %e %S", &text, "%p %f %c %e %S"},
      {"%*d %s", &text, "%*d ab<c"},
      {"%99999999d|%s", &text, "%99999999d|ab<c"},  // no width beyond the limit
      {"%1025s|%s", &text, "%1025s|ab<c"},
      {"%hs %hd", &pair, "20 %hd"},
      {"%%s %s", &text, "%s ab<c"},
      {"%05%%s", &text, "%05%s"},  // a "%" ends the broken conversion before it
  };
  for (const Case& c : cases) {
    std::string out;
    FormatTemplateLine(c.format, *c.args, out);
    EXPECT_EQ(out, c.expected) << c.format;
  }
}

TEST(TemplateFormatTest, ShiftJisTextPassesWhole) {
  // "表" in Shift_JIS is 0x95 0x5C: the trail byte is a backslash, never a
  // percent sign, so multi-byte text is copied as it is.
  const std::string sjis = "\x95\x5c\x82\xa0";
  std::string out;
  FormatTemplateLine(sjis + "%s", std::vector<FormatArg>{FormatArg::Text(sjis)}, out);
  EXPECT_EQ(out, sjis + sjis);
}

}  // namespace
}  // namespace orvel::usercgi
