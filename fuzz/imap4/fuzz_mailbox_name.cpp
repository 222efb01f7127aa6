// Folder names as clients send them. Besides "no crash": a name taken is
// printable US-ASCII without wildcards, and each of its shifted runs
// decodes to whole UTF-16 units that, encoded again, give back the same
// digits: the check and an encoder written apart agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "imap4/mailbox_name.h"

namespace {

constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

std::string Encode(const std::vector<std::uint16_t>& units) {
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (const std::uint16_t u : units) {
    bits = (bits << 16) | u;
    held += 16;
    while (held >= 6) {
      held -= 6;
      out += kDigits[(bits >> held) & 63u];
    }
  }
  if (held > 0) out += kDigits[(bits << (6 - held)) & 63u];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  if (!orvel::imap4::IsModifiedUtf7Name(name)) return 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c < 0x20 || c > 0x7E || c == '*' || c == '%') std::abort();
    if (c != '&') continue;
    const std::size_t end = name.find('-', i + 1);
    if (end == std::string_view::npos) std::abort();
    const std::string_view run = name.substr(i + 1, end - i - 1);
    std::vector<std::uint16_t> units;
    std::uint32_t bits = 0;
    int held = 0;
    for (const char d : run) {
      const std::size_t value = kDigits.find(d);
      if (value == std::string_view::npos) std::abort();
      bits = (bits << 6) | static_cast<std::uint32_t>(value);
      held += 6;
      if (held >= 16) {
        held -= 16;
        units.push_back(static_cast<std::uint16_t>(bits >> held));
      }
    }
    if (Encode(units) != run) std::abort();
    i = end;
  }
  return 0;
}
