// Text conversions between the local code page (932), UTF-7, UTF-8 and any
// other code page, through UTF-16 (platform/codepage). The source is a
// zero-terminated text (it ends at its first zero byte).
//
// Results: the number of bytes stored counting a terminating zero (the text's
// length plus one) when the result fits in outSize - 1 bytes; the number of
// bytes kept when it had to be cut; 0 when the text cannot be converted
// (unknown code page, invalid input); -1 when memory runs out; with outSize
// 0, nothing is stored and the size needed is returned plus one. A result
// that does not fit is cut at a character boundary, never inside a
// character, and a stateful code (ISO-2022-JP, UTF-7) is closed properly.
// On 0 or -1, out is empty.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::common {

int ConvertAcpUtf7(bool toUtf7, std::string_view text, std::string& out, std::size_t outSize);
int ConvertAcpUtf8(bool toUtf8, std::string_view text, std::string& out, std::size_t outSize);
int ConvertCodePageUtf8(bool toUtf8, unsigned codePage, std::string_view text, std::string& out,
                        std::size_t outSize);

int AcpToUtf7(std::string_view text, std::string& out, std::size_t outSize);
int Utf7ToAcp(std::string_view text, std::string& out, std::size_t outSize);
int AcpToUtf8(std::string_view text, std::string& out, std::size_t outSize);
int Utf8ToAcp(std::string_view text, std::string& out, std::size_t outSize);
int CodePageToUtf8(unsigned codePage, std::string_view text, std::string& out, std::size_t outSize);
int Utf8ToCodePage(unsigned codePage, std::string_view text, std::string& out, std::size_t outSize);

}  // namespace orvel::common
