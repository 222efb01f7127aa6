// The whole state of one conversion call: options, the three 64 KiB buffers,
// the detected code and, in file mode, the open files. Created at the start of
// a call and destroyed at its end; nothing is shared between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::kanji {

inline constexpr std::size_t kBufferSize = 65536;

// Outcome of detection.
enum class KanjiCode { kShiftJis, kEucJp, kJis, kNoKanji, kUndecided, kBinary };

// kNone, kCopyLower ("h") and kCopyUpper ("H") leave the code unchanged;
// kNone counts as the same as every input code, the other two as different.
enum class OutputCode { kShiftJis, kEucJp, kJis, kNone, kCopyLower, kCopyUpper };

enum class InputCode { kAuto, kShiftJis, kEucJp, kJis };

// Wanted or detected line end; kKeep also stands for "none found".
enum class LineEnd { kKeep, kCrLf, kLf, kCr };

// ESC followed by one or two bytes; second == 0 means a one-byte sequence.
struct EscapeSequence {
  std::uint8_t first;
  std::uint8_t second;
};

struct ConverterState {
  // Options.
  OutputCode output = OutputCode::kEucJp;
  EscapeSequence kanji_in{'$', 'B'};
  EscapeSequence kanji_out{'(', 'J'};
  InputCode input = InputCode::kAuto;
  LineEnd wanted_line_end = LineEnd::kKeep;
  bool SevenBitKana = false;
  bool AlwaysLineEnd = false;
  bool ToStdout = false;
  bool FromStdin = false;
  bool StripCtrlZ = false;
  bool Rot = false;
  bool nkf_mode = false;

  // Input buffer: read position, end of valid data, end of input seen.
  std::vector<std::uint8_t> in_buf;
  std::size_t in_pos = 0;
  std::size_t in_end = 0;
  bool in_eof = false;
  int pushed_back = -1;  // a byte to look at again, or -1

  // Output buffer and the line-end buffer (only when a line end is wanted).
  std::vector<std::uint8_t> out_buf;
  std::size_t out_pos = 0;
  std::vector<std::uint8_t> line_end_buf;
  bool pending_cr = false;

  KanjiCode detected = KanjiCode::kNoKanji;
  LineEnd line_end_mode = LineEnd::kKeep;

  // File mode only; both stay -1 in string mode.
  int in_fd = -1;
  int out_fd = -1;
  std::uint64_t bytes_written = 0;
  int last_written = -1;

  // The first failure; once set, input reads as ended and output is dropped.
  bool failed = false;
  std::string error;

  [[nodiscard]] bool StringMode() const { return out_fd < 0; }
  void Fail(std::string message);
  // Resets the per-input fields before the next file or text.
  void ResetForInput();
};

// Allocates the input and output buffers, and the line-end buffer when a line
// end other than keep is wanted. Fails with "CodeConvertor: Out of memory".
bool AllocateBuffers(ConverterState& st);

}  // namespace orvel::kanji
