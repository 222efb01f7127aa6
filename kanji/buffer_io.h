// Moving bytes through the converter's buffers: reading the input (from a
// file in blocks, or the text already in the buffer), writing output bytes,
// and flushing the output to a file with the chosen line ends.
#pragma once

#include "kanji/converter_state.h"

namespace orvel::kanji {

// File mode: reads the next block into the input buffer from its start.
// Returns false at the end of input (or after a read error, which fails the
// state with "CodeConvertor: Read error"). String mode: always false.
bool RefillInput(ConverterState& st);

// The next input byte, or -1 at the end of input or after a failure.
int NextInputByte(ConverterState& st);

// Makes `b` the next byte that NextInputByte returns (look at it again).
void LookAgain(ConverterState& st, int b);

// Stores one output byte. File mode flushes a full buffer first; string mode
// fails with "CodeConvertor: Write error" when no room is left for the result
// and its terminating zero.
void PutOutputByte(ConverterState& st, std::uint8_t b);

// File mode: writes the output buffer with the line-end mode applied and
// empties it.
void FlushOutput(ConverterState& st);

}  // namespace orvel::kanji
