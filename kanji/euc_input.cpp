// Conversion of EUC-JP input.
#include "kanji/buffer_io.h"
#include "kanji/conversion.h"
#include "kanji/jis_arithmetic.h"
#include "kanji/jis_output.h"

namespace orvel::kanji {

namespace {

// Each pass takes a lead byte and then the bytes it calls for. `out` is used only when writing
// JIS, where a mode change has to go out before the bytes that depend on it.
void FromEuc(ConverterState& st, OutputCode to) {
  const bool jis = to == OutputCode::kJis;
  const bool euc = to == OutputCode::kEucJp;
  JisOutput out(st);
  for (int b = NextInputByte(st); b >= 0; b = NextInputByte(st)) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (b < 0x80) {
      if (jis) out.Close();
      PutOutputByte(st, st.Rot ? Rot13(byte) : byte);
    } else if (IsEucByte(b)) {
      const int t = NextInputByte(st);
      if (t < 0) {
        if (jis) out.Close();
        PutOutputByte(st, byte);
        return;
      }
      if (jis) out.OpenKanji();
      const auto trail = static_cast<std::uint8_t>(t);
      if (!IsEucByte(t)) {
        PutOutputByte(st, byte);
        PutOutputByte(st, trail);
        continue;
      }
      // Without their high bits the two bytes are the JIS pair from which each output is built: A4
      // A2 becomes 24 22, which leaves as 82 A0 in Shift-JIS and as A4 A2 again in EUC-JP.
      auto j1 = static_cast<std::uint8_t>(byte & 0x7F);
      auto j2 = static_cast<std::uint8_t>(trail & 0x7F);
      if (st.Rot) {
        // Both bytes lie in 21 to 7E here and ROT47 keeps them there, so the result can still be
        // converted as a pair.
        j1 = Rot47(j1);
        j2 = Rot47(j2);
      }
      if (jis) {
        PutOutputByte(st, j1);
        PutOutputByte(st, j2);
      } else if (euc) {
        PutOutputByte(st, static_cast<std::uint8_t>(j1 | 0x80));
        PutOutputByte(st, static_cast<std::uint8_t>(j2 | 0x80));
      } else {
        std::uint8_t s1, s2;
        JisToSjisPair(j1, j2, s1, s2);
        PutOutputByte(st, s1);
        PutOutputByte(st, s2);
      }
    } else if (b == kSs2) {
      // Half-width katakana.
      if (euc) PutOutputByte(st, kSs2);
      const int t = NextInputByte(st);
      // The input ended right after SS2: EUC-JP output has already received that byte, the other
      // outputs get nothing for it.
      if (t < 0) {
        if (jis) out.Close();
        return;
      }
      const auto kana = static_cast<std::uint8_t>(t);
      if (jis) {
        // Leaves double-byte mode but not an open SO shift, so that a run of katakana shares one
        // SO: 8E B1 8E B2 becomes SO 31 32 in 7-bit form.
        out.LeaveDoubleByte();
        if (st.SevenBitKana) {
          out.PutSevenBitKana(kana);
        } else {
          PutOutputByte(st, kana);
        }
      } else {
        PutOutputByte(st, kana);
      }
    } else if (b == kSs3) {
      // JIS X 0212: Shift-JIS has no room for it, so its two bytes pass as
      // they are; EUC-JP output keeps the whole sequence.
      const int t1 = NextInputByte(st);
      // A missing first byte also counts as a missing second one, so the input is not read again
      // after its end.
      const int t2 = t1 < 0 ? -1 : NextInputByte(st);
      if (t2 < 0 && jis) out.Close();
      if (t2 >= 0 && jis) out.OpenKanji();
      if (euc) PutOutputByte(st, kSs3);
      if (t1 >= 0) PutOutputByte(st, static_cast<std::uint8_t>(t1));
      if (t2 < 0) return;
      PutOutputByte(st, static_cast<std::uint8_t>(t2));
    } else {
      if (jis) out.Close();
      PutOutputByte(st, byte);
    }
  }
  // Text that ends in kanji or shifted katakana must still finish in single-byte mode.
  if (jis) out.Close();
}

}  // namespace

void EucToSjis(ConverterState& st) { FromEuc(st, OutputCode::kShiftJis); }
void EucToEuc(ConverterState& st) { FromEuc(st, OutputCode::kEucJp); }
void EucToJis(ConverterState& st) { FromEuc(st, OutputCode::kJis); }

}  // namespace orvel::kanji
