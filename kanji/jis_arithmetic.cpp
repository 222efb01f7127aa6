/*
 * Scrambles bytes by rotating them half way round their range, 13 of 26 letters or 47 of 94 codes,
 * so applying either rotation twice restores the byte.
 */
#include "kanji/jis_arithmetic.h"

namespace orvel::kanji {

std::uint8_t Rot13(std::uint8_t b) {
  if (b >= 'A' && b <= 'Z') return static_cast<std::uint8_t>('A' + (b - 'A' + 13) % 26);
  if (b >= 'a' && b <= 'z') return static_cast<std::uint8_t>('a' + (b - 'a' + 13) % 26);
  return b;
}

std::uint8_t Rot47(std::uint8_t b) {
  if (b < 0x21 || b > 0x7E) return b;
  return static_cast<std::uint8_t>(0x21 + (b - 0x21 + 47) % 94);
}

}  // namespace orvel::kanji
