// Deciding whether a text is to be converted, and converting it from the
// input buffer into the output buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kanji/converter_state.h"

namespace orvel::kanji {

// Judges `bytes` (the whole text, or the first block of a file) and fills the
// detected code and line-end mode. Returns true when the text is to be
// converted, false when it is to be left as it is.
bool PrepareConversion(ConverterState& st, const std::uint8_t* bytes, std::size_t len);

// Converts the input (from the read position to its end) into the output by
// the routine that the detected code and the output code choose.
void RunConversion(ConverterState& st);

// The conversion routines, by input and output code.
void SjisToSjis(ConverterState& st);
void SjisToEuc(ConverterState& st);
void SjisToJis(ConverterState& st);
void EucToSjis(ConverterState& st);
void EucToEuc(ConverterState& st);
void EucToJis(ConverterState& st);
void JisToSjis(ConverterState& st);
void JisToEuc(ConverterState& st);
void JisToJis(ConverterState& st);

}  // namespace orvel::kanji
