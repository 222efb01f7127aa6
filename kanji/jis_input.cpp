// Conversion of 7-bit JIS input (escape sequences, SO/SI katakana shift).
#include <initializer_list>

#include "kanji/buffer_io.h"
#include "kanji/conversion.h"
#include "kanji/jis_arithmetic.h"
#include "kanji/jis_output.h"

namespace orvel::kanji {

namespace {

// Space (20) counts as a control too, so in JIS output it is written outside double-byte mode.
bool IsControl(int b) { return b < 0x21 || b == 0x7F; }

// Keeps the shift state of the input apart from that of the output. Escapes read from the input
// only set `double_byte_`; `out_` writes its own when a character needs another mode, so repeated
// input escapes collapse and the sequences chosen in the options replace the original ones.
class FromJis {
 public:
  FromJis(ConverterState& st, OutputCode to) : st_(st), to_(to), jis_(to == OutputCode::kJis), out_(st) {}

  void Run() {
    for (int b = NextInputByte(st_); b >= 0; b = NextInputByte(st_)) {
      if (b == kEsc) {
        if (!Escape()) return;
      } else if (IsControl(b)) {
        Control(static_cast<std::uint8_t>(b));
      } else if (!double_byte_) {
        SingleByte(static_cast<std::uint8_t>(b));
      } else if (!DoubleByte(static_cast<std::uint8_t>(b))) {
        return;
      }
    }
    if (jis_) out_.Close();
  }

 private:
  void Put(std::uint8_t b) { PutOutputByte(st_, b); }

  // Writes an escape that is not one of ours, as it came.
  void PutForeign(std::initializer_list<std::uint8_t> bytes) {
    if (jis_) out_.LeaveDoubleByte();
    for (std::uint8_t b : bytes) Put(b);
  }

  // Returns false when the input ended inside the sequence.
  bool Escape() {
    const int n = NextInputByte(st_);
    if (n < 0) {
      if (jis_) out_.Close();
      Put(kEsc);
      return false;
    }
    if (n == '$' || n == '(') {
      const int m = NextInputByte(st_);
      if (m < 0) {
        if (jis_) out_.Close();
        Put(kEsc);
        Put(static_cast<std::uint8_t>(n));
        return false;
      }
      // The kanji-in escape is consumed here, not copied. OpenKanji() writes the output's own form
      // once a double-byte character follows.
      if (n == '$' && (m == 'B' || m == '@')) {
        double_byte_ = true;
      } else if (n == '(' && (m == 'J' || m == 'B' || m == 'H')) {
        double_byte_ = false;
      } else {
        PutForeign({kEsc, static_cast<std::uint8_t>(n)});
        // Only ESC and the byte after it are written. The third byte goes back to Run(), because
        // it may itself be an ESC, a control or the start of a character.
        LookAgain(st_, m);
      }
    } else if (n == 'K') {
      double_byte_ = true;
    } else if (n == 'H') {
      double_byte_ = false;
    } else {
      PutForeign({kEsc});
      LookAgain(st_, n);
    }
    return true;
  }

  void Control(std::uint8_t b) {
    // With Shift-JIS or EUC-JP output and 7-bit katakana off, SO and SI are not treated as shifts
    // but are written like other controls.
    if ((b == kSo || b == kSi) && (jis_ || st_.SevenBitKana)) {
      kana_shift_ = b == kSo;
      return;
    }
    if (jis_) out_.Close();
    Put(b);
  }

  void SingleByte(std::uint8_t b) {
    // Inside SO the 7-bit katakana get their high bit back: 31 becomes B1, which EUC-JP output
    // writes as 8E B1.
    if (kana_shift_) b = static_cast<std::uint8_t>(b | 0x80);
    if (jis_) {
      out_.LeaveDoubleByte();
      if (IsHalfWidthKana(b) && st_.SevenBitKana) {
        out_.PutSevenBitKana(b);
        return;
      }
      // Reached by anything not written as 7-bit katakana, so an SO shift left open by earlier
      // katakana must end before this byte.
      out_.CloseKanaShift();
    } else if (to_ == OutputCode::kEucJp && IsHalfWidthKana(b)) {
      Put(kSs2);
    }
    Put(st_.Rot ? Rot13(b) : b);
  }

  // Returns false when the input ended after the first byte.
  bool DoubleByte(std::uint8_t b) {
    const int t = NextInputByte(st_);
    if (t < 0) {
      if (jis_) out_.Close();
      Put(b);
      return false;
    }
    // A control in second place breaks the pair. The first byte goes out alone and the control
    // returns to Run(), so that an ESC or a line end there still has its usual effect.
    const bool control = to_ == OutputCode::kShiftJis ? t < 0x21 : IsControl(t);
    if (control) {
      if (jis_) out_.LeaveDoubleByte();
      Put(b);
      LookAgain(st_, t);
      return true;
    }
    auto j1 = b;
    auto j2 = static_cast<std::uint8_t>(t);
    // Run() has already kept controls out of the first byte. A pair with a high bit set is not
    // 7-bit JIS, so it skips ROT47 and the Shift-JIS arithmetic.
    const bool jis_pair = j1 < 0x80 && j2 >= 0x21 && j2 <= 0x7F;
    if (jis_pair && st_.Rot) {
      j1 = Rot47(j1);
      j2 = Rot47(j2);
    }
    if (to_ == OutputCode::kShiftJis) {
      if (jis_pair) {
        std::uint8_t s1, s2;
        // For example, 30 21 becomes 88 9F; the EUC-JP branch below turns the same pair into B0
        // A1.
        JisToSjisPair(j1, j2, s1, s2);
        j1 = s1;
        j2 = s2;
      }
      Put(j1);
      Put(j2);
    } else if (to_ == OutputCode::kEucJp) {
      Put(static_cast<std::uint8_t>(j1 | 0x80));
      Put(static_cast<std::uint8_t>(j2 | 0x80));
    } else {
      out_.OpenKanji();
      Put(j1);
      Put(j2);
    }
    return true;
  }

  ConverterState& st_;
  OutputCode to_;
  bool jis_;
  JisOutput out_;
  // Shift state of the input, which persists across characters until an escape or SO/SI changes
  // it.
  bool double_byte_ = false;
  bool kana_shift_ = false;
};

}  // namespace

void JisToSjis(ConverterState& st) { FromJis(st, OutputCode::kShiftJis).Run(); }
void JisToEuc(ConverterState& st) { FromJis(st, OutputCode::kEucJp).Run(); }
void JisToJis(ConverterState& st) { FromJis(st, OutputCode::kJis).Run(); }

}  // namespace orvel::kanji
