// The shift states of JIS output: double-byte mode (entered with the kanji-in
// sequence, left with the kanji-out sequence) and the 7-bit katakana shift
// (SO ... SI).
#pragma once

#include <cstdint>

#include "kanji/buffer_io.h"
#include "kanji/jis_arithmetic.h"

namespace orvel::kanji {

class JisOutput {
 public:
  explicit JisOutput(ConverterState& st) : st_(st) {}

  // Enters double-byte mode, closing an open katakana shift first.
  void OpenKanji() {
    if (double_byte_) return;
    CloseKanaShift();
    PutEscape(st_.kanji_in);
    double_byte_ = true;
  }

  // Leaves double-byte mode, or else closes an open katakana shift.
  void Close() {
    if (double_byte_) {
      LeaveDoubleByte();
    } else {
      CloseKanaShift();
    }
  }

  void LeaveDoubleByte() {
    if (!double_byte_) return;
    PutEscape(st_.kanji_out);
    double_byte_ = false;
  }

  void CloseKanaShift() {
    if (!kana_shift_) return;
    PutOutputByte(st_, kSi);
    kana_shift_ = false;
  }

  // A half-width katakana byte as SO and its 7-bit form.
  void PutSevenBitKana(std::uint8_t b) {
    if (!kana_shift_) {
      PutOutputByte(st_, kSo);
      kana_shift_ = true;
    }
    PutOutputByte(st_, static_cast<std::uint8_t>(b & 0x7F));
  }

 private:
  void PutEscape(EscapeSequence seq) {
    PutOutputByte(st_, kEsc);
    PutOutputByte(st_, seq.first);
    if (seq.second != 0) PutOutputByte(st_, seq.second);
  }

  ConverterState& st_;
  bool double_byte_ = false;
  bool kana_shift_ = false;
};

}  // namespace orvel::kanji
