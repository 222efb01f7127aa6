// The Shift-JIS byte classes and the arithmetic that maps a JIS X 0208
// double-byte code (row and cell bytes 21-7E) to its Shift-JIS form and
// back. One implementation for the code-page conversions and the Kanji
// converter. The arithmetic is done in 8 bits throughout, so a pair outside
// the JIS plane gives the same bytes wherever it is converted.
#pragma once

#include <cstdint>

namespace orvel::platform {

constexpr bool IsSjisLead(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool IsSjisTrail(int b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
// A row or cell byte of the 94 x 94 JIS plane.
constexpr bool IsJisByte(int b) { return b >= 0x21 && b <= 0x7E; }

// JIS (j1, j2) to Shift-JIS (s1, s2).
void JisToSjisPair(std::uint8_t j1, std::uint8_t j2, std::uint8_t& s1, std::uint8_t& s2);

// Shift-JIS (s1, s2) to JIS (j1, j2).
void SjisToJisPair(std::uint8_t s1, std::uint8_t s2, std::uint8_t& j1, std::uint8_t& j2);

}  // namespace orvel::platform
