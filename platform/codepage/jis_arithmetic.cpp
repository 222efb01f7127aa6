/*
 * Converts between the two encodings by pairing rows: two consecutive JIS rows share one Shift-JIS
 * lead byte, the odd row taking trail bytes below 9F and the even row those from 9F up.
 */
#include "platform/codepage/jis_arithmetic.h"

namespace orvel::platform {

void JisToSjisPair(std::uint8_t j1, std::uint8_t j2, std::uint8_t& s1, std::uint8_t& s2) {
  if (j1 & 1) {
    s1 = static_cast<std::uint8_t>((j1 >> 1) + 0x71);
    s2 = static_cast<std::uint8_t>(j2 + 0x1F);
    if (s2 >= 0x7F) s2 = static_cast<std::uint8_t>(s2 + 1);
  } else {
    // Hex 24 22 gives 12 + 70 = 82 and 22 + 7E = A0.
    s1 = static_cast<std::uint8_t>((j1 >> 1) + 0x70);
    s2 = static_cast<std::uint8_t>(j2 + 0x7E);
  }
  if (s1 > 0x9F) s1 = static_cast<std::uint8_t>(s1 + 0x40);
}

void SjisToJisPair(std::uint8_t s1, std::uint8_t s2, std::uint8_t& j1, std::uint8_t& j2) {
  j1 = static_cast<std::uint8_t>(s1 <= 0x9F ? (s1 - 0x70) * 2 : (s1 - 0xB0) * 2);
  if (s2 < 0x9F) {
    j2 = static_cast<std::uint8_t>(s2 >= 0x7F ? s2 - 0x20 : s2 - 0x1F);
    j1 = static_cast<std::uint8_t>(j1 - 1);
  } else {
    j2 = static_cast<std::uint8_t>(s2 - 0x7E);
  }
}

}  // namespace orvel::platform
