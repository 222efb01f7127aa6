// The parameters of Content-Type and Content-Disposition: quoted strings
// and comments anywhere, broken parameters that hide no other one, and
// RFC 2231 pieces joined, decoded and ranked against a plain value.
#include "common/mailtext/mime_parameters.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::common {
namespace {

// Types, quotes and comments of a whole value: mime_parts_test.cpp.
TEST(MimeParameters, BoundariesWhereverTheyStand) {
  struct Case {
    const char* value;
    const char* boundary;
  } const cases[] = {
      {"multipart/mixed; boundary=x", "x"},
      {"multipart/mixed; boundary=\"foo bar\"", "foo bar"},
      {"multipart/mixed;;junk; boundary = x", "x"},
      {"multipart/mixed (a; comment); (before) boundary=x (after)", "x"},
      {"multipart/mixed; other=\"a;boundary=no\"; boundary=yes", "yes"},
      {"multipart/mixed; boundary=\"unclosed", "unclosed"},
      {"multipart/mixed; boundary=", ""},
      {"multipart/mixed; BOUNDARY=upper", "upper"},
      // An invalid type still has its parameters for the readers that
      // look at them alone.
      {"bogus; boundary=b", "b"},
  };
  for (const Case& c : cases) EXPECT_EQ(ContentTypeBoundary(c.value), c.boundary) << c.value;

  const ContentDisposition d = ParseContentDisposition("Attachment ; filename=\"a b.txt\"; size=3");
  EXPECT_EQ(d.type, "attachment");
  EXPECT_EQ(FindParameter(d.parameters, "filename").value, "a b.txt");
  EXPECT_TRUE(ParseContentDisposition("; filename=x").type.empty());
}

TEST(MimeParameters, Rfc2231PiecesJoinedAndDecoded) {
  struct Case {
    const char* name;
    const char* parameters;
    bool found;
    const char* value;
    const char* charset;
  } const cases[] = {
      {"plain", "; name=a.txt", true, "a.txt", ""},
      {"encoded whole", "; name*=utf-8'en'%E2%82%AC.txt", true, "\xE2\x82\xAC.txt", "utf-8"},
      {"pieces in any order", "; name*1=\"b.txt\"; name*0*=us-ascii''a%20", true, "a b.txt", "us-ascii"},
      {"encoded later pieces", "; name*0*=utf-8''%E2; name*1*=%82%AC", true, "\xE2\x82\xAC", "utf-8"},
      {"a gap ends the pieces", "; name*0=a; name*2=c", true, "a", ""},
      {"no first piece: the plain value", "; name=plain; name*1=b", true, "plain", ""},
      {"the pieces win over the plain value", "; name=plain; name*0=x; name*1=y", true, "xy", ""},
      {"a broken escape stays", "; name*=utf-8''100%", true, "100%", "utf-8"},
      {"no charset quotes", "; name*=%41", true, "A", ""},
      {"another name", "; filename=x; names=y", false, "", ""},
  };
  for (const Case& c : cases) {
    const ParameterValue v = FindParameter(ParseMimeParameters(c.parameters), "name");
    EXPECT_EQ(v.found, c.found) << c.name;
    EXPECT_EQ(v.value, c.value) << c.name;
    EXPECT_EQ(v.charset, c.charset) << c.name;
  }
  // Split encoded words stay words when asked.
  const MimeParameters words = ParseMimeParameters("; f*0=\"=?utf-8?B?w6k=?=\"; f*1=\"=?utf-8?B?w6k=?=\"");
  EXPECT_EQ(FindParameter(words, "f").value, "=?utf-8?B?w6k=?==?utf-8?B?w6k=?=");
  EXPECT_EQ(FindParameter(words, "f", true).value, "=?utf-8?B?w6k=?= =?utf-8?B?w6k=?=");
}

}  // namespace
}  // namespace orvel::common
