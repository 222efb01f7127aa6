// The ISO-2022-JP code pages (50220, 50221, 50222), converted through code
// page 932. iconv's ISO-2022-JP knows only JIS X 0208, so text in 932 that
// holds NEC row 13 (circled digits, roman numerals), IBM extensions or
// half-width katakana would not survive it; here a 932 double-byte code
// becomes JIS by the Shift-JIS/JIS arithmetic, and half-width katakana are
// widened to full width (50220), designated with ESC ( I (50221) or shifted
// with SO/SI (50222).
#pragma once

#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "platform/codepage/jis_arithmetic.h"

namespace orvel::platform {

// UTF-16 to ISO-2022-JP in the form of code page 50220, 50221 or 50222.
ConvertStatus EncodeIso2022Jp(unsigned codePage, std::u16string_view text, std::string& out);

// ISO-2022-JP (any of the three forms, also JIS X 0212 and half-width
// katakana designations) to UTF-16.
ConvertStatus DecodeIso2022Jp(std::string_view bytes, std::u16string& out);

}  // namespace orvel::platform
