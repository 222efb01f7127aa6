// Conversion of Shift-JIS input.
#include "kanji/buffer_io.h"
#include "kanji/conversion.h"
#include "kanji/jis_arithmetic.h"
#include "kanji/jis_output.h"

namespace orvel::kanji {

namespace {

// Kanji pairs pass through JIS for each output code, because Rot47 works on JIS bytes. `out` is
// used only when the output is JIS.
void FromSjis(ConverterState& st, OutputCode to) {
  const bool jis = to == OutputCode::kJis;
  JisOutput out(st);
  for (int b = NextInputByte(st); b >= 0; b = NextInputByte(st)) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (b < 0x80) {
      // JIS text must be back in its single-byte mode here, or a reader would take this byte as
      // half of a kanji.
      if (jis) out.Close();
      PutOutputByte(st, st.Rot ? Rot13(byte) : byte);
    } else if (IsSjisLead(b)) {
      const int t = NextInputByte(st);
      // A lead byte that ends the input has no partner and is written alone; JIS output is closed
      // here because the return skips the Close after the loop.
      if (t < 0) {
        if (jis) out.Close();
        PutOutputByte(st, byte);
        return;
      }
      if (jis) out.OpenKanji();
      const auto trail = static_cast<std::uint8_t>(t);
      if (!IsSjisTrail(t)) {
        PutOutputByte(st, byte);
        PutOutputByte(st, trail);
        continue;
      }
      std::uint8_t j1, j2;
      SjisToJisPair(byte, trail, j1, j2);
      if (st.Rot) {
        j1 = Rot47(j1);
        j2 = Rot47(j2);
      }
      if (jis) {
        PutOutputByte(st, j1);
        PutOutputByte(st, j2);
      } else if (to == OutputCode::kEucJp) {
        // EUC is the JIS pair with both high bits set: 0x82 0xA0 gives JIS 0x24 0x22, then 0xA4
        // 0xA2.
        PutOutputByte(st, static_cast<std::uint8_t>(j1 | 0x80));
        PutOutputByte(st, static_cast<std::uint8_t>(j2 | 0x80));
      } else {
        std::uint8_t s1, s2;
        JisToSjisPair(j1, j2, s1, s2);
        PutOutputByte(st, s1);
        PutOutputByte(st, s2);
      }
    } else if (IsHalfWidthKana(b)) {
      if (to == OutputCode::kEucJp) {
        // EUC marks half-width kana with a prefix byte, so one input byte becomes two.
        PutOutputByte(st, kSs2);
        PutOutputByte(st, byte);
      } else if (jis) {
        out.LeaveDoubleByte();
        if (st.SevenBitKana) {
          out.PutSevenBitKana(byte);
        } else {
          PutOutputByte(st, byte);
        }
      } else {
        PutOutputByte(st, byte);
      }
    } else {
      if (jis) out.Close();
      PutOutputByte(st, byte);
    }
  }
  if (jis) out.Close();
}

}  // namespace

void SjisToSjis(ConverterState& st) { FromSjis(st, OutputCode::kShiftJis); }
void SjisToEuc(ConverterState& st) { FromSjis(st, OutputCode::kEucJp); }
void SjisToJis(ConverterState& st) { FromSjis(st, OutputCode::kJis); }

}  // namespace orvel::kanji
