// Envelope lines come from the receiver and from other programs' spool
// files: the line parsers, the retry folder names built from their domains
// and the unit found again from a folder name must take anything.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "delivery/retry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\n');
  const std::string_view first = text.substr(0, cut);
  const std::string_view rest = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  orvel::common::ParseEnvelopeHead(first, rest);
  const orvel::common::ParsedRecipient r = orvel::common::ParseRecipientLine(text);
  const std::string folder = orvel::delivery::RetryFolderDomain(r.domain);
  for (char c : folder) {
    if (c == '/' || static_cast<unsigned char>(c) < 0x20) __builtin_trap();
  }
  if (folder.empty()) __builtin_trap();
  orvel::common::UnitOfRetryFolder(text);
  orvel::common::RetryUnitName(text, "", 1);
  return 0;
}
