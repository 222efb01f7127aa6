// Any message text: the MIME walk ends, gives the same tree whatever the
// piece size, keeps every entity inside its parent and in order, and every
// section the part numbers name lies inside the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailbox/stored_text.h"
#include "common/mailtext/mime_parts.h"

using namespace orvel::common;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  const std::size_t piece = 1 + data[0] % 13;
  const std::string text = MessageTextOf(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  MimeLimits limits;
  limits.max_entities = 64;
  limits.max_depth = 8;
  limits.max_field = 256;
  const MimeTree whole = WalkMime(text, limits);
  MimeWalker walker(limits);
  for (std::size_t i = 0; i < text.size(); i += piece) walker.Feed(std::string_view(text).substr(i, piece));
  const MimeTree pieces = walker.Finish();

  if (whole.size() != text.size() || pieces.entities.size() != whole.entities.size()) __builtin_trap();
  if (whole.entities.size() > limits.max_entities) __builtin_trap();
  for (std::size_t i = 0; i < whole.entities.size(); ++i) {
    const MimeEntity& e = whole.entities[i];
    const MimeEntity& p = pieces.entities[i];
    if (e.header_begin != p.header_begin || e.body_begin != p.body_begin || e.end != p.end) __builtin_trap();
    if (e.header_begin > e.body_begin || e.body_begin > e.end || e.end > text.size()) __builtin_trap();
    const MimeEntity& parent = whole.entities[e.parent];
    if (i != 0 && (e.header_begin < parent.body_begin || e.end > parent.end)) __builtin_trap();
  }
  // Every path of up to three numbers from the input's first bytes.
  const SectionText kinds[] = {SectionText::kBody, SectionText::kMime, SectionText::kHeader,
                               SectionText::kText};
  for (std::size_t i = 1; i + 2 < size && i < 16; i += 3) {
    const std::vector<std::uint32_t> path = {data[i] % 5u, data[i + 1] % 5u, data[i + 2] % 5u};
    for (std::size_t n = 0; n <= path.size(); ++n) {
      const std::vector<std::uint32_t> prefix(path.begin(), path.begin() + static_cast<long>(n));
      for (const SectionText kind : kinds) {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        if (SectionRange(whole, prefix, kind, begin, end) && (begin > end || end > text.size()))
          __builtin_trap();
      }
    }
  }
  return 0;
}
