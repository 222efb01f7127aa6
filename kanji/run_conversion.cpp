/*
 * Picks one routine by the detected and the output code and lets it run over the whole input. The
 * routines take nothing but the state, so PrepareConversion must have set `detected` before
 * RunConversion is called.
 */
#include "kanji/buffer_io.h"
#include "kanji/conversion.h"

namespace orvel::kanji {

namespace {

void Copy(ConverterState& st) {
  for (int b = NextInputByte(st); b >= 0; b = NextInputByte(st)) {
    PutOutputByte(st, static_cast<std::uint8_t>(b));
  }
}

using Routine = void (*)(ConverterState&);

Routine Choose(KanjiCode detected, OutputCode output, bool rot) {
  const int column = output == OutputCode::kShiftJis ? 0
                     : output == OutputCode::kEucJp  ? 1
                     : output == OutputCode::kJis    ? 2
                                                     : -1;
  // An output without a column is copied here, before -1 could index the table.
  if (column < 0) return Copy;
  // Rows follow the detected code, columns the output code.
  static constexpr Routine kTable[3][3] = {
      {SjisToSjis, SjisToEuc, SjisToJis},
      {EucToSjis, EucToEuc, EucToJis},
      {JisToSjis, JisToEuc, JisToJis},
  };
  switch (detected) {
    case KanjiCode::kShiftJis:
      // Without Rot the round trip through JIS gives back every byte.
      return column == 0 && !rot ? Copy : kTable[0][column];
    case KanjiCode::kEucJp:
      return column == 1 && !rot ? Copy : kTable[1][column];
    case KanjiCode::kJis:
      return kTable[2][column];
    default:
      return Copy;
  }
}

}  // namespace

void RunConversion(ConverterState& st) {
  st.pending_cr = false;
  Choose(st.detected, st.output, st.Rot)(st);
}

}  // namespace orvel::kanji
