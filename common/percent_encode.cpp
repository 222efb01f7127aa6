/*
 * Percent-encodes bytes in one shared loop, whose flag decides whether unreserved characters stay
 * as they are.
 */
#include "common/percent_encode.h"

namespace orvel::common {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string Encode(std::string_view bytes, bool keep_unreserved) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    // The unsigned value keeps both hex indexes within 0 to 15: byte 0xE9 gives "%E9", whereas a
    // negative char would shift to a negative index.
    auto b = static_cast<unsigned char>(c);
    if (keep_unreserved && IsUnreserved(b)) {
      out += c;
    } else {
      out += {'%', kHex[b >> 4], kHex[b & 0x0F]};
    }
  }
  return out;
}

}  // namespace

std::string PercentEncode(std::string_view bytes) { return Encode(bytes, false); }

std::string PercentEncodeValue(std::string_view bytes) { return Encode(bytes, true); }

}  // namespace orvel::common
