// Base64 text from AUTH answers, mail bodies and encoded words: any bytes,
// any output size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/mailtext/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the output size, small sizes included.
  const std::size_t outSize = data[0] < 0x80 ? data[0] : 4096;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string out;
  int n = orvel::common::Base64Decode(text, out, outSize);
  if (n < 0 || static_cast<std::size_t>(n) != out.size()) __builtin_trap();
  if (outSize > 0 && out.size() >= outSize) __builtin_trap();
  // What the encoder writes decodes back to the same bytes.
  std::string again;
  orvel::common::Base64Decode(orvel::common::Base64Encode(text), again, text.size() * 2 + 8);
  if (again != text) __builtin_trap();
  orvel::common::IsBase64Text(text);
  return 0;
}
