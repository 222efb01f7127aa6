// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) as AUTH, the
// content filter, encoded words, IdCache file names and stored credentials
// use it. The decoder is tolerant on purpose: it skips whatever is not in the
// alphabet and stops at the first padding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::common {

// 0..63 for an alphabet character, -1 for "=", -2 for anything else.
int Base64CharValue(char c);

// Decodes text into out as a caller's buffer of outSize bytes would hold it:
// only the first (outSize - 1) characters are read when the text is longer,
// so the bytes always fit with room for a terminating zero. Characters
// outside the alphabet are skipped; an "=" in the first or second place of a
// group counts as 63; an "=" in the third or fourth place ends the decoding
// after the group's first or second byte; a trailing group of fewer than four
// characters is ignored. Returns the number of bytes decoded (out.size()).
int Base64Decode(std::string_view text, std::string& out, std::size_t outSize);

// The Base64 text of bytes.
std::string Base64Encode(std::string_view bytes);

// The file-name-safe form (RFC 4648 section 5): "-" and "_" in place of
// "+" and "/", so the text can stand in a file name; padding as above.
std::string Base64FileNameEncode(std::string_view bytes);
// Decodes the file-name-safe form as Base64Decode decodes the standard one.
int Base64FileNameDecode(std::string_view text, std::string& out, std::size_t outSize);

// 1 when the text may be Base64: not empty, of a length that is a multiple
// of 4 or at least 40, and made only of alphabet characters and "=".
int IsBase64Text(std::string_view text);

}  // namespace orvel::common
