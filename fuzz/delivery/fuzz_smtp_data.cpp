// A message file as the SMTP client puts it on the wire after DATA: the
// wire form must not depend on how the file is read in pieces, must hold
// only CR LF line ends, and must end the data exactly once, at its end (a
// "." line nowhere else, so no text of the file is ever read by the server
// as the end or as a command).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "delivery/smtp_data.h"

namespace {

std::string Encode(std::string_view file, std::size_t piece) {
  orvel::delivery::DataEncoder encoder;
  std::string out;
  for (std::size_t at = 0; at < file.size(); at += piece) {
    if (!encoder.Add(file.substr(at, piece), out)) break;
  }
  encoder.Finish(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 32;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string wire = Encode(file, file.size() + 1);
  if (Encode(file, piece) != wire) std::abort();
  // Line ends: every CR is followed by LF and every LF follows a CR.
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\r' && (i + 1 >= wire.size() || wire[i + 1] != '\n')) std::abort();
    if (wire[i] == '\n' && (i == 0 || wire[i - 1] != '\r')) std::abort();
  }
  // The end line comes once, last.
  const std::string end = ".\r\n";
  if (wire.size() < end.size() || wire.compare(wire.size() - end.size(), end.size(), end) != 0) std::abort();
  if (wire.size() >= 5 && wire.compare(wire.size() - 5, 2, "\r\n") != 0) std::abort();
  std::size_t line = 0;
  while (line < wire.size() - end.size()) {
    const std::size_t next = wire.find("\r\n", line);
    if (wire.compare(line, next - line, ".") == 0) std::abort();
    line = next + 2;
  }
  return 0;
}
