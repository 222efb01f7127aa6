// Byte classes of the three Japanese codes and the arithmetic that maps a
// JIS X 0208 double-byte code to its Shift-JIS form and back. Public so that
// other code-page helpers (ISO-2022-JP output from CP932 text) can reuse it.
#pragma once

#include <cstdint>

namespace orvel::kanji {

inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kSo = 0x0E;
inline constexpr std::uint8_t kSi = 0x0F;
inline constexpr std::uint8_t kSs2 = 0x8E;
inline constexpr std::uint8_t kSs3 = 0x8F;

constexpr bool IsSjisLead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool IsSjisTrail(int b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
constexpr bool IsHalfWidthKana(int b) { return b >= 0xA0 && b <= 0xDF; }
constexpr bool IsEucByte(int b) { return b >= 0xA1 && b <= 0xFE; }

// JIS (j1, j2) to Shift-JIS (s1, s2), 8-bit arithmetic throughout.
void JisToSjisPair(std::uint8_t j1, std::uint8_t j2, std::uint8_t& s1, std::uint8_t& s2);

// Shift-JIS (s1, s2) to JIS (j1, j2), 8-bit arithmetic throughout.
void SjisToJisPair(std::uint8_t s1, std::uint8_t s2, std::uint8_t& j1, std::uint8_t& j2);

// ROT13 on ASCII letters; every other byte is returned unchanged.
std::uint8_t Rot13(std::uint8_t b);

// ROT47 on the bytes 21 to 7E; every other byte is returned unchanged.
std::uint8_t Rot47(std::uint8_t b);

}  // namespace orvel::kanji
