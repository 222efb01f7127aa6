/*
 * Turns bytes into %XX text through one helper, AppendEncoded, either for the whole input or only
 * for the bytes that may not stand as they are.
 */
#include "common/mailtext/percent_encode.h"

namespace orvel::common {

namespace {

void AppendEncoded(std::string& out, char c) {
  constexpr char kHex[] = "0123456789ABCDEF";
  // The shift needs an unsigned value: byte 0xE9 gives indexes 14 and 9, so "%E9"; a negative char
  // would index before the table.
  const auto b = static_cast<unsigned char>(c);
  out += {'%', kHex[b >> 4], kHex[b & 0x0F]};
}

bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) AppendEncoded(out, c);
  return out;
}

std::string PercentEncodeUriPart(std::string_view bytes, std::string_view keep) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    // A NUL is encoded even when keep holds one.
    if (Unreserved(c) || (c != '\0' && keep.find(c) != std::string_view::npos)) {
      out += c;
    } else {
      AppendEncoded(out, c);
    }
  }
  return out;
}

}  // namespace orvel::common
