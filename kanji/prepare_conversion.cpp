/*
 * Decides whether a text needs converting at all, and records in the state how RunConversion is to
 * do it: the line-end mode, then the detected code. False tells the caller to keep the text as it
 * is, as string mode does. The line-end mode is settled first because a needed line-end change is
 * reason enough for a run, even when the code already fits.
 */
#include "kanji/code_detection.h"
#include "kanji/conversion.h"

namespace orvel::kanji {

namespace {

KanjiCode ForcedCode(InputCode input) {
  switch (input) {
    case InputCode::kShiftJis:
      return KanjiCode::kShiftJis;
    case InputCode::kEucJp:
      return KanjiCode::kEucJp;
    default:
      return KanjiCode::kJis;
  }
}

bool IsSameCode(KanjiCode detected, OutputCode output) {
  // With output kNone each detected code counts as already right.
  return (detected == KanjiCode::kShiftJis && output == OutputCode::kShiftJis) ||
         (detected == KanjiCode::kEucJp && output == OutputCode::kEucJp) ||
         (detected == KanjiCode::kJis && output == OutputCode::kJis) || output == OutputCode::kNone;
}

}  // namespace

bool PrepareConversion(ConverterState& st, const std::uint8_t* bytes, std::size_t len) {
  const bool automatic = st.input == InputCode::kAuto;
  const bool binary = automatic && IsBinaryText(bytes, len);
  if (binary && !st.ToStdout) return false;

  if (st.AlwaysLineEnd) {
    st.line_end_mode = st.wanted_line_end;
  } else if (!binary && st.wanted_line_end != LineEnd::kKeep) {
    // When detection answers kKeep or the wanted line end, the mode becomes kKeep, so that line
    // ends alone cause no run.
    const LineEnd found = DetectLineEnd(bytes, len);
    st.line_end_mode =
        (found == LineEnd::kKeep || found == st.wanted_line_end) ? LineEnd::kKeep : st.wanted_line_end;
  } else {
    st.line_end_mode = LineEnd::kKeep;
  }

  if (binary) {
    st.detected = KanjiCode::kBinary;
  } else if (!automatic) {
    st.detected = ForcedCode(st.input);
  } else {
    st.detected = DetectKanjiCode(bytes, len, st.ToStdout);
  }

  const bool same = IsSameCode(st.detected, st.output);
  const bool nothing_to_do =
      st.detected == KanjiCode::kNoKanji || st.detected == KanjiCode::kUndecided || same;
  if (nothing_to_do && !st.ToStdout && st.line_end_mode == LineEnd::kKeep) {
    if (automatic) return false;
    // A forced JIS input with JIS output is still run through, which rewrites
    // its escape sequences to the wanted ones.
    if (same && st.output != OutputCode::kJis) return false;
  }
  return true;
}

}  // namespace orvel::kanji
