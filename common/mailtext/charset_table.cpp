/*
 * Finds the code page for a MIME charset name by searching a fixed table from the top, where the
 * first matching row decides. The look-up can also change the caller's decoded text: for
 * ISO-2022-KR it puts the designator in front, so that the text is ready to be converted with the
 * code page returned.
 */
#include "common/mailtext/charset_table.h"

#include "common/mailtext/match.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

// One row per accepted spelling; several names may share a code page.
struct CharsetEntry {
  unsigned codePage;
  const char* name;
};

// Names are compared without regard to case, so a spelling that differs only in case needs no row
// of its own, and a second row for the same name would never be reached. Close names can differ in
// result: "us-ascii" gives 20127 but "cp367" gives 28591, and "iso-8859-8i" gives 1255 but
// "iso-8859-8" gives 28598.
constexpr CharsetEntry kCharsets[] = {
    {20127, "us-ascii"},
    {20127, "ascii"},
    {1250, "Windows-1250"},
    {1250, "x-cp1250"},
    {1251, "Windows-1251"},
    {1251, "x-cp1251"},
    {1253, "Windows-1253"},
    {1254, "Windows-1254"},
    {1257, "Windows-1257"},
    {28592, "iso8859-2"},
    {28592, "iso-8859-2"},
    {28592, "iso_8859-2"},
    {28592, "latin2"},
    {28592, "iso_8859-2:1987"},
    {28592, "iso-ir-101"},
    {28592, "l2"},
    {28592, "csISOLatin2"},
    {28591, "iso8859-1"},
    {28591, "iso_8859-1"},
    {28591, "iso-8859-1"},
    {28591, "ansi_x3.4-1968"},
    {28591, "iso-ir-6"},
    {28591, "ansi_x3.4-1986"},
    {28591, "iso_646"},
    {28591, "irv:1991"},
    {28591, "iso646-us"},
    {28591, "us"},
    {28591, "ibm367"},
    {28591, "cp367"},
    {28591, "csascii"},
    {28591, "latin1"},
    {28591, "iso_8859-1:1987"},
    {28591, "iso-ir-100"},
    {28591, "ibm819"},
    {28591, "cp819"},
    {28591, "windows-1252"},
    {28594, "iso_8859-4:1988"},
    {28594, "iso-ir-110"},
    {28594, "iso_8859-4"},
    {28594, "iso-8859-4"},
    {28594, "latin4"},
    {28594, "l4"},
    {28594, "csisolatin4"},
    {28595, "iso_8859-5:1988"},
    {28595, "iso-ir-144"},
    {28595, "iso_8859-5"},
    {28595, "iso-8859-5"},
    {28595, "cyrillic"},
    {28595, "csisolatincyrillic"},
    {28597, "iso_8859-7:1987"},
    {28597, "iso-ir-126"},
    {28597, "iso_8859-7"},
    {28597, "iso-8859-7"},
    {28597, "elot_928"},
    {28597, "ecma-118"},
    {28597, "greek"},
    {28597, "greek8"},
    {28597, "csisolatingreek"},
    {28599, "iso_8859-9:1989"},
    {28599, "iso-ir-148"},
    {28599, "iso_8859-9"},
    {28599, "iso-8859-9"},
    {28599, "latin5"},
    {28599, "l5"},
    {28599, "csisolatin5"},
    {1255, "iso-8859-8i"},
    {1255, "Windows-1255"},
    {28598, "iso-8859-8 visual"},
    {28598, "iso-8859-8"},
    {28598, "iso_8859-8"},
    {28598, "visual"},
    {862, "dos-862"},
    {1256, "windows-1256"},
    {720, "dos-720"},
    {874, "windows-874"},
    {1258, "Windows-1258"},
    {65000, "utf-7"},
    {65000, "unicode-1-1-utf-7"},
    {65000, "csunicode11utf7"},
    {65001, "utf-8"},
    {65001, "unicode-1-1-utf-8"},
    {65001, "unicode-2-0-utf-8"},
    {932, "shift_jis"},
    {932, "x-sjis"},
    {932, "ms_kanji"},
    {932, "csshiftjis"},
    {932, "x-ms-cp932"},
    {50220, "iso-2022-jp"},
    {50220, "csiso2022jp"},
    {20932, "x-euc"},
    {20932, "x-euc-jp"},
    {20932, "euc-jp"},
    {20932, "extended_unix_code_packed_format_for_japanese"},
    {50225, "iso-2022-kr"},
    {50225, "csISO2022KR"},
    {51949, "euc-kr"},
    {51949, "ks_c_5601"},
    {51949, "ks_c_5601-1987"},
    {51949, "korean"},
    {51949, "csksc56011987"},
    {950, "big5"},
    {950, "csbig5"},
    {950, "x-x-big5"},
    {936, "gb2312"},
    {936, "gb_2312-80"},
    {936, "iso-ir-58"},
    {936, "chinese"},
    {936, "csiso58gb231280"},
    {936, "csgb231280"},
    {20866, "csKOI8R"},
    {20866, "koi8-r"},
};

// Must equal the number in the "iso-2022-kr" and "csISO2022KR" rows, or the designator would no
// longer be added for them.
constexpr unsigned kIso2022Kr = 50225;
// Four bytes: the hex escape ends at "$", which is not a hex digit.
constexpr std::string_view kKrDesignator = "\x1B$)C";

}  // namespace

unsigned CharsetToCodePage(std::string_view charset, std::string& decoded) {
  for (const auto& entry : kCharsets) {
    if (!platform::EqualNoCase(charset, entry.name)) continue;
    // The test keeps a second call on the same text from adding the designator twice. An empty
    // text becomes the designator alone. The other Korean rows, with 51949, leave the text as it
    // is.
    if (entry.codePage == kIso2022Kr && !decoded.starts_with(kKrDesignator)) decoded.insert(0, kKrDesignator);
    return entry.codePage;
  }
  // No row holds 0, so it can't be confused with a match; decoded is unchanged.
  return 0;
}

}  // namespace orvel::common
