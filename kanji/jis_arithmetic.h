// Byte classes of the three Japanese codes and the ROT13/ROT47 scrambles.
// The Shift-JIS classes and the JIS/Shift-JIS arithmetic are the code-page
// layer's, named here for the converter's files.
#pragma once

#include <cstdint>

#include "platform/codepage/jis_arithmetic.h"

namespace orvel::kanji {

inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kSo = 0x0E;
inline constexpr std::uint8_t kSi = 0x0F;
inline constexpr std::uint8_t kSs2 = 0x8E;
inline constexpr std::uint8_t kSs3 = 0x8F;

using platform::IsSjisLead;
using platform::IsSjisTrail;
using platform::JisToSjisPair;
using platform::SjisToJisPair;

constexpr bool IsHalfWidthKana(int b) { return b >= 0xA0 && b <= 0xDF; }
constexpr bool IsEucByte(int b) { return b >= 0xA1 && b <= 0xFE; }

// ROT13 on ASCII letters; every other byte is returned unchanged.
std::uint8_t Rot13(std::uint8_t b);

// ROT47 on the bytes 21 to 7E; every other byte is returned unchanged.
std::uint8_t Rot47(std::uint8_t b);

}  // namespace orvel::kanji
