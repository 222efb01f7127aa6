// The JIS X 0208 <-> Shift-JIS arithmetic over the whole code space.
#include <gtest/gtest.h>

#include "kanji/jis_arithmetic.h"

using namespace orvel::kanji;

TEST(JisArithmetic, EveryJisCodeMapsToAValidSjisPairAndBack) {
  int checked = 0;
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      std::uint8_t s1, s2, b1, b2;
      // The bytes go in without any escape sequence around them: 0x30 0x21 becomes 0x88 0x9F,
      // which the reverse call must turn back into 0x30 0x21.
      JisToSjisPair(static_cast<std::uint8_t>(j1), static_cast<std::uint8_t>(j2), s1, s2);
      ASSERT_TRUE(IsSjisLead(s1)) << std::hex << j1 << ' ' << j2;
      ASSERT_TRUE(IsSjisTrail(s2)) << std::hex << j1 << ' ' << j2;
      SjisToJisPair(s1, s2, b1, b2);
      ASSERT_EQ(b1, j1);
      ASSERT_EQ(b2, j2);
      ++checked;
    }
  }
  // A failed ASSERT leaves the test before this line, so the count guards the loop bounds: 94 rows
  // by 94 cells.
  EXPECT_EQ(checked, 94 * 94);
}

TEST(JisArithmetic, EverySjisPairSurvivesTheRoundTripThroughJis) {
  // The Shift-JIS to Shift-JIS routine relies on this for every lead and
  // trail byte, user-defined rows included.
  for (int s1 = 0x81; s1 <= 0xFC; ++s1) {
    if (!IsSjisLead(s1)) continue;
    for (int s2 = 0x40; s2 <= 0xFC; ++s2) {
      if (!IsSjisTrail(s2)) continue;
      std::uint8_t j1, j2, b1, b2;
      SjisToJisPair(static_cast<std::uint8_t>(s1), static_cast<std::uint8_t>(s2), j1, j2);
      JisToSjisPair(j1, j2, b1, b2);
      ASSERT_EQ(b1, s1) << std::hex << s1 << ' ' << s2;
      ASSERT_EQ(b2, s2) << std::hex << s1 << ' ' << s2;
    }
  }
}

TEST(JisArithmetic, RotationsAreTheirOwnInverse) {
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(Rot13(Rot13(byte)), byte);
    EXPECT_EQ(Rot47(Rot47(byte)), byte);
  }
  EXPECT_EQ(Rot13('a'), 'n');
  EXPECT_EQ(Rot13('5'), '5');
  // '!' is 0x21, and 47 more gives 0x50, 'P'; 0x7F is past the printable range and stays.
  EXPECT_EQ(Rot47('!'), 'P');
  EXPECT_EQ(Rot47(0x7F), 0x7F);
}
