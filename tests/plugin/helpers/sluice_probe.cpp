// A program for the plug-in tests to run. It records the arguments it got,
// one per line, in the file that SLUICE_PROBE_ARGS names (when set), and
// ends with the status that SLUICE_PROBE_EXIT gives (default 0).
//
//   sluice_probe -a TARGET [FILE...]   appends each FILE (or standard input
//                                      when none is given) to TARGET
//   sluice_probe -p FILE               copies FILE to standard output
//   sluice_probe ...                   only records
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

namespace {

bool Append(std::ofstream& out, std::istream& in) {
  out << in.rdbuf();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* record = std::getenv("SLUICE_PROBE_ARGS")) {
    std::ofstream args(record, std::ios::binary | std::ios::app);
    for (int i = 1; i < argc; ++i) args << argv[i] << '\n';
    args << "--\n";
  }
  if (argc >= 3 && std::strcmp(argv[1], "-a") == 0) {
    std::ofstream out(argv[2], std::ios::binary | std::ios::app);
    if (!out) return 2;
    if (argc == 3) {
      if (!Append(out, std::cin)) return 2;
    }
    for (int i = 3; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in || !Append(out, in)) return 2;
    }
  } else if (argc >= 3 && std::strcmp(argv[1], "-p") == 0) {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) return 2;
    std::cout << in.rdbuf();
  }
  const char* status = std::getenv("SLUICE_PROBE_EXIT");
  return status != nullptr ? std::atoi(status) : 0;
}
