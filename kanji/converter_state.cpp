/*
 * Holds the parts of a conversion's state that need more than a plain assignment: it records the
 * first failure, rewinds for the next input and sets up the buffers. Options, file descriptors and
 * a recorded failure survive the rewind.
 */
#include "kanji/converter_state.h"

#include <new>

namespace orvel::kanji {

void ConverterState::Fail(std::string message) {
  if (failed) return;  // the first failure is the one reported
  failed = true;
  error = std::move(message);
}

void ConverterState::ResetForInput() {
  in_pos = in_end = 0;
  in_eof = false;
  pushed_back = -1;
  out_pos = 0;
  pending_cr = false;
  bytes_written = 0;
  last_written = -1;
  detected = KanjiCode::kNoKanji;
  line_end_mode = LineEnd::kKeep;
}

bool AllocateBuffers(ConverterState& st) {
  try {
    st.in_buf.assign(kBufferSize, 0);
    st.out_buf.assign(kBufferSize, 0);
    // The options must be parsed before this call, since the wanted line end decides whether the
    // third buffer exists.
    if (st.wanted_line_end != LineEnd::kKeep) st.line_end_buf.assign(kBufferSize, 0);
  } catch (const std::bad_alloc&) {
    st.Fail("CodeConvertor: Out of memory");
    return false;
  }
  return true;
}

}  // namespace orvel::kanji
