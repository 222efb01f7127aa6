// Deciding what a block of bytes is: binary or text, its first line end, and
// in which Japanese code it is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kanji/converter_state.h"

namespace orvel::kanji {

// More than one byte in 32 of the first 1,024 is a control byte other than
// BEL, BS, TAB, LF, FF, CR, SO, SI, SUB and ESC.
bool IsBinaryText(const std::uint8_t* bytes, std::size_t len);

// The first line end: kCrLf, kLf, kCr, or kKeep when none is found (also for
// a CR that is the last byte).
LineEnd DetectLineEnd(const std::uint8_t* bytes, std::size_t len);

// Never returns kBinary. With `to_stdout`, text that can only be told apart
// as Shift-JIS or EUC-JP counts as Shift-JIS instead of undecided.
KanjiCode DetectKanjiCode(const std::uint8_t* bytes, std::size_t len, bool to_stdout);

// Decides between two half-width katakana (Shift-JIS) and one EUC-JP
// double-byte code, looking at no more than the first 1,024 bytes.
KanjiCode ResolveKanaPairs(const std::uint8_t* bytes, std::size_t len);

}  // namespace orvel::kanji
