// Header values of received mail, decoded to the local code page and to
// ISO-2022-JP with any output size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/mailtext/mime_header.h"

namespace {

bool HasLineBreakOrNul(const std::string& s) {
  // The length 3 is needed: without it the string would end at the NUL and the search would miss
  // that byte.
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // First bytes 0 to 127 are the size itself, so tiny buffers get tried; 0x80 and above give 1024.
  const std::size_t outSize = data[0] < 0x80 ? data[0] : 1024;
  std::string_view value(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string out, prefix;
  orvel::common::DecodeMimeHeader(out, outSize, value, prefix);
  // The result must stay below the size: at most 15 bytes for 16. Size 0 is exempt, as no length
  // is below it.
  if (outSize > 0 && out.size() >= outSize) __builtin_trap();
  if (HasLineBreakOrNul(out) || HasLineBreakOrNul(prefix)) __builtin_trap();
  orvel::common::DecodeMimeHeaderToJis(out, outSize, value, prefix);
  if (outSize > 0 && out.size() >= outSize) __builtin_trap();
  if (HasLineBreakOrNul(out) || HasLineBreakOrNul(prefix)) __builtin_trap();
  return 0;
}
