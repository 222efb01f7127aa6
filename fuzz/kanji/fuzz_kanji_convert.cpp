// Detection and conversion over arbitrary bytes and option sets, in memory
// (string mode) and through the file engine with its line-end buffer.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kanji/buffer_io.h"
#include "kanji/code_detection.h"
#include "kanji/conversion.h"
#include "kanji/kanji.h"
#include "kanji/options.h"

namespace {

using namespace orvel::kanji;

// The input's first byte picks an entry modulo the table size, so adding or removing one changes
// which options a saved input runs with. With 22 entries, byte 23 selects {"-e"}.
const std::vector<std::vector<const char*>> kOptionSets = {
    {"-s"},
    {"-e"},
    {"-j"},
    {"-bj"},
    {"-nj"},
    {"-oj"},
    {"-7j"},
    {"-7s"},
    {"-7e"},
    {"-h"},
    {"-O", "-e"},
    {"-O", "-s"},
    {"-ij", "-bj"},
    {"-is", "-j"},
    {"-ie", "-7j"},
    {"-sm"},
    {"-jl", "-u"},
    {"-nkf"},
    {"-nkf", "-r"},
    {"-nkf", "-r", "-s"},
    {"-nkf", "-e", "-r"},
    {"-nkf", "-t"},
};

const std::vector<const char*> kLineEnds = {"-n", "-m", "-u", "-ma", "-ml", "-ul", "-mal"};

// The descriptor is created once and shared by all runs, so each user must clear and rewind it
// first.
int MemoryFile() {
  static const int fd = memfd_create("fuzz_kanji", 0);
  return fd;
}

int NullOutput() {
  static const int fd = open("/dev/null", O_WRONLY);
  return fd;
}

void StringMode(const std::vector<const char*>& options, const std::string& text) {
  std::vector<const char*> argv{""};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(text.c_str());
  std::vector<char> out(70000);
  std::string message;
  CodeConvertString(static_cast<int>(argv.size()), argv.data(), out.data(), out.size(), message);

  // This overload takes a single option, so only the one-entry sets reach it.
  if (options.size() == 1) {
    std::string copy(text);
    CodeConvertString(options[0], copy, message);
  }
}

// The file engine over the input repeated past one block, written to
// /dev/null with the chosen line ends.
void FileEngine(const std::vector<const char*>& options, const char* line_end, const std::uint8_t* data,
                std::size_t size) {
  const int in = MemoryFile();
  const int out = NullOutput();
  // An empty input has to stop here: the loop below appends `size` bytes at a time and would never
  // reach 66000.
  if (in < 0 || out < 0 || size == 0) return;
  // Without the truncation, a longer body from an earlier run would leave its tail behind this
  // one.
  ftruncate(in, 0);
  lseek(in, 0, SEEK_SET);
  std::string body;
  // Whole copies are appended, so the body ends below 66000 + size: 5000 bytes are repeated 14
  // times, giving 70000.
  body.reserve(66000 + size);
  while (body.size() < 66000) body.append(reinterpret_cast<const char*>(data), size);
  if (write(in, body.data(), body.size()) != static_cast<ssize_t>(body.size())) return;
  // Writing moved the shared file offset to the end; without this rewind the engine would read
  // nothing.
  lseek(in, 0, SEEK_SET);

  std::vector<const char*> argv{""};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(line_end);
  argv.push_back("-O-");
  ConverterState st;
  std::vector<std::string_view> operands;
  if (!ParseArguments(st, static_cast<int>(argv.size()), argv.data(), true, operands)) return;
  if (!AllocateBuffers(st)) return;
  st.in_fd = in;
  st.out_fd = out;
  if (!RefillInput(st)) return;
  // Preparation looks at the first block, so the refill has to come before it.
  if (!PrepareConversion(st, st.in_buf.data(), st.in_end)) return;
  RunConversion(st);
  FlushOutput(st);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto& options = kOptionSets[data[0] % kOptionSets.size()];
  // The file engine is slow under the sanitizers: one input in eight takes it.
  const bool file_engine = (data[1] & 0x07) == 0;
  // The low three bits already decided on the file engine, so the upper five choose here: 0x48
  // runs the engine with 9 % 7 = 2, "-u".
  const char* line_end = kLineEnds[(data[1] >> 3) % kLineEnds.size()];
  data += 2;
  size -= 2;

  for (bool to_stdout : {false, true}) DetectKanjiCode(data, size, to_stdout);
  ResolveKanaPairs(data, size);
  IsBinaryText(data, size);
  DetectLineEnd(data, size);

  // String mode takes a zero-terminated text.
  std::string text(reinterpret_cast<const char*>(data), size);
  // Without a zero byte, find gives npos and the whole text stays. The file engine still gets the
  // uncut bytes.
  text = text.substr(0, text.find('\0'));
  StringMode(options, text);

  if (file_engine) FileEngine(options, line_end, data, size);
  return 0;
}
