// The virus heuristics over a message from outside (written to a scratch
// file, as the receiver reads its temp message). Property: the work file of
// an attachment never stays behind, whatever the message holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "receiver/virus_heuristics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  static const fs::path folder = [] {
    const fs::path f = fs::temp_directory_path() / ("fuzz-heuristics-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  const fs::path message = folder / "B0000000001.MSG";
  const fs::path work = folder / "B0000000001.obj";
  {
    std::ofstream out(message, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  orvel::receiver::IsSuspectMessage(message, work, orvel::receiver::BuiltInSuspiciousWords());
  if (fs::exists(work)) std::abort();
  return 0;
}
