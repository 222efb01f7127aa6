// Test driver: runs the converter as a command so that tests can feed it
// arbitrary bytes and compare with python's codecs.
//   kanji_tool string OPTION... TEXT   converted text on standard output
//   kanji_tool files OPTION... FILE... file mode, as the converter does it
// A failure prints the converter's message on standard error and exits 1.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kanji/kanji.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kanji_tool string|files ARGS...\n");
    return 2;
  }
  // argv[1] takes the place of the ignored element 0.
  std::vector<const char*> args(argv + 1, argv + argc);
  args[0] = "";
  std::string message;
  bool ok;
  if (std::strcmp(argv[1], "string") == 0) {
    std::vector<char> out(70000);
    ok = orvel::kanji::CodeConvertString(static_cast<int>(args.size()), args.data(), out.data(), out.size(),
                                         message);
    if (ok) std::fwrite(out.data(), 1, std::strlen(out.data()), stdout);
  } else {
    ok = orvel::kanji::CodeConvertFiles(static_cast<int>(args.size()), args.data(), message);
  }
  if (!ok) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  return 0;
}
