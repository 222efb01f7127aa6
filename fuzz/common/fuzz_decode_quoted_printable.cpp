// Quoted-printable text of encoded words and mail bodies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/mailtext/quoted_printable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out = orvel::common::DecodeQuotedPrintable(text);
  // Decoding may only shrink or keep the length: "=41" is three bytes for one, and a plain
  // character stays one.
  if (out.size() > text.size()) __builtin_trap();
  return 0;
}
