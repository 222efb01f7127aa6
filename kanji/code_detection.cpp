/*
 * Judges raw bytes for binary content, line ends and Japanese encoding, keeping nothing between
 * calls. DetectKanjiCode walks the text until some byte pair fits only one encoding, and merely
 * notes pairs that fit several. When it meets two bytes in the half-width kana range, it hands the
 * rest to ResolveKanaPairs, whose answer is final. The marks decide only if the text ends first.
 */
#include "kanji/code_detection.h"

#include <algorithm>

#include "kanji/jis_arithmetic.h"

namespace orvel::kanji {

namespace {

// Bounds IsBinaryText and ResolveKanaPairs, the latter counted from where it takes over.
// DetectKanjiCode itself may read to the end.
constexpr std::size_t kJudgeLimit = 1024;

// A cursor over the bytes being judged: Take() yields the next byte or -1,
// Back() makes the byte just taken the current one again.
class Scan {
 public:
  Scan(const std::uint8_t* bytes, std::size_t len) : bytes_(bytes), len_(len) {}
  // The position does not move at the end, so Back() is valid only after a Take() that returned a
  // byte; callers test for a negative result first.
  int Take() { return pos_ < len_ ? bytes_[pos_++] : -1; }
  void Back() { --pos_; }
  [[nodiscard]] const std::uint8_t* Rest() const { return bytes_ + pos_; }
  [[nodiscard]] std::size_t RestLen() const { return len_ - pos_; }

 private:
  const std::uint8_t* bytes_;
  std::size_t len_;
  std::size_t pos_ = 0;
};

enum class EscapeOutcome { kJis, kOther, kEnd };

// After ESC: "K", "$B" and "$@" mark JIS. Anything else is looked at again.
EscapeOutcome JudgeEscape(Scan& s) {
  const int n = s.Take();
  if (n < 0) return EscapeOutcome::kEnd;
  if (n == 'K') return EscapeOutcome::kJis;
  if (n != '$') {
    s.Back();
    return EscapeOutcome::kOther;
  }
  const int m = s.Take();
  if (m < 0) return EscapeOutcome::kEnd;
  if (m == 'B' || m == '@') return EscapeOutcome::kJis;
  // Only the byte after '$' is given back; the '$' itself stays consumed.
  s.Back();
  return EscapeOutcome::kOther;
}

// Tab, LF, CR and ESC fall outside these ranges, so ordinary text and JIS escape sequences do not
// count towards binary.
bool IsCountedControl(std::uint8_t b) {
  return b <= 0x06 || b == 0x0B || (b >= 0x10 && b <= 0x19) || (b >= 0x1C && b <= 0x1F);
}

}  // namespace

bool IsBinaryText(const std::uint8_t* bytes, std::size_t len) {
  const std::size_t n = std::min(len, kJudgeLimit);
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (IsCountedControl(bytes[i])) ++count;
  }
  // Binary means more than one counted byte in 32. Of 1024 bytes, 32 are still text (1024 < 1024
  // fails) and 33 are binary (1024 < 1056). Empty input is not binary.
  return n < 32 * count;
}

LineEnd DetectLineEnd(const std::uint8_t* bytes, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    if (bytes[i] == '\n') return LineEnd::kLf;
    if (bytes[i] == '\r') {
      // A CR as the very last byte could be half of a CR LF, so no mode is chosen.
      if (i + 1 >= len) return LineEnd::kKeep;
      return bytes[i + 1] == '\n' ? LineEnd::kCrLf : LineEnd::kCr;
    }
  }
  return LineEnd::kKeep;
}

KanjiCode ResolveKanaPairs(const std::uint8_t* bytes, std::size_t len) {
  Scan s(bytes, std::min(len, kJudgeLimit));
  for (;;) {
    const int b = s.Take();
    if (b < 0) return KanjiCode::kEucJp;
    if (b == kEsc) {
      if (JudgeEscape(s) == EscapeOutcome::kJis) return KanjiCode::kJis;
    } else if (b == kSs2) {
      // In EUC-JP this byte introduces one half-width kana, which is skipped so that it is not
      // taken for a lead byte. The test must precede the 0x81 to 0x9F range, which contains it.
      s.Take();
    } else if (b >= 0x81 && b <= 0x9F) {
      const int t = s.Take();
      if (t < 0) return KanjiCode::kEucJp;
      if (IsSjisTrail(t)) return KanjiCode::kShiftJis;
      s.Back();
    } else if (b >= 0xA1 && b <= 0xDF) {
      const int t = s.Take();
      if (t < 0) return KanjiCode::kEucJp;
      if (t >= 0xE0 && t <= 0xFE) return KanjiCode::kEucJp;
      // Giving the second byte back tests pairs at every offset: in B1 B2 E0 the pair B1 B2
      // settles nothing, then B2 E0 gives EUC-JP.
      s.Back();
    } else if (b >= 0xE0) {
      return KanjiCode::kEucJp;
    }
  }
}

KanjiCode DetectKanjiCode(const std::uint8_t* bytes, std::size_t len, bool to_stdout) {
  if (len == 0) return KanjiCode::kNoKanji;
  Scan s(bytes, len);
  bool mark_8e = false;
  bool mark_e0 = false;
  for (;;) {
    const int b = s.Take();
    if (b < 0) break;
    if (b == kEsc) {
      const EscapeOutcome e = JudgeEscape(s);
      if (e == EscapeOutcome::kJis) return KanjiCode::kJis;
      if (e == EscapeOutcome::kEnd) break;
    } else if (b == kSs2) {
      const int t = s.Take();
      if (t < 0) break;
      // Kana is tested first because these values are also valid second bytes in Shift_JIS; the
      // pair is therefore only marked.
      if (IsHalfWidthKana(t)) {
        mark_8e = true;
      } else if (IsSjisTrail(t)) {
        return KanjiCode::kShiftJis;
      } else {
        s.Back();
      }
    } else if (b >= 0x81 && b <= 0x9F) {
      const int t = s.Take();
      if (t < 0) break;
      if (IsSjisTrail(t)) return KanjiCode::kShiftJis;
      s.Back();
    } else if ((b >= 0xA1 && b <= 0xDF) || b == 0xFD || b == 0xFE) {
      const int t = s.Take();
      if (t < 0) break;
      if (t >= 0xE0 && t <= 0xFE) return KanjiCode::kEucJp;
      if (t >= 0xA1 && t <= 0xDF) return ResolveKanaPairs(s.Rest(), s.RestLen());
      s.Back();
    } else if (b >= 0xE0 && b <= 0xFC) {
      const int t = s.Take();
      if (t < 0) break;
      // These second bytes occur in Shift_JIS but not in EUC-JP, so E0 40 decides at once, while
      // E0 A1 fits both and is only marked.
      if (t >= 0x40 && t <= 0xA0 && t != 0x7F) return KanjiCode::kShiftJis;
      if (t >= 0xA1 && t <= 0xFC) {
        mark_e0 = true;
      } else if (t == 0xFD || t == 0xFE) {
        return KanjiCode::kEucJp;
      } else {
        s.Back();
      }
    }
  }
  // This mark outranks the other one. An undecided result is reported only when the output does
  // not go to stdout; there Shift_JIS is assumed.
  if (mark_e0) return to_stdout ? KanjiCode::kShiftJis : KanjiCode::kUndecided;
  if (mark_8e) return KanjiCode::kShiftJis;
  return KanjiCode::kNoKanji;
}

}  // namespace orvel::kanji
