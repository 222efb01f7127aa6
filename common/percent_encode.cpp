#include "common/percent_encode.h"

namespace orvel::common {

std::string PercentEncode(std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += {'%', kHex[b >> 4], kHex[b & 0x0F]};
  }
  return out;
}

}  // namespace orvel::common
