// FETCH item lists and message texts as clients and senders write them.
// Besides "no crash": every ENVELOPE, BODY and BODYSTRUCTURE is one
// well-formed IMAP value (quoted strings of 7-bit octets without line ends,
// literal counts that match, parentheses that close), and the header-field
// selection is the same whatever the piece size.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailtext/mime_parts.h"
#include "imap4/body_structure.h"
#include "imap4/envelope.h"
#include "imap4/fetch_items.h"
#include "imap4/header_fields.h"

using namespace orvel::imap4;

namespace {

// True when `text` is a sequence of IMAP values with balanced parentheses.
bool WellFormed(std::string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0' || u > 0x7F) return false;
        if (text[i] == '\\') ++i;
      }
      if (i >= text.size()) return false;
    } else if (c == '{') {
      const std::size_t close = text.find("}\r\n", i);
      if (close == std::string_view::npos) return false;
      const std::size_t count = std::stoul(std::string(text.substr(i + 1, close - i - 1)));
      i = close + 3 + count - 1;
      if (i >= text.size()) return false;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return false;
    } else if (c == '\r' || c == '\n') {
      return false;
    }
  }
  return depth == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 16384) return 0;
  const std::size_t piece = 1 + data[0] % 11;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<FetchItem> items;
  if (ParseFetchItems(text, (data[0] & 1) != 0, items) == ItemsResult::kOk) {
    if (items.empty() || items.size() > kMaxFetchItems + 1) __builtin_trap();
    for (const FetchItem& item : items) {
      if (item.kind == FetchKind::kText && item.name.rfind("BODY[", 0) != 0 &&
          item.name.rfind("RFC822", 0) != 0) {
        __builtin_trap();
      }
    }
  }

  const std::string envelope = EnvelopeItem(text);
  if (!WellFormed(envelope)) __builtin_trap();

  const orvel::common::MimeTree tree = orvel::common::WalkMime(text, DescribedWalk());
  for (const bool extensible : {false, true}) {
    BodyStructureOptions options;
    options.extensible = extensible;
    options.disposition_parameters = data[0] & 2;
    const std::string structure = BodyStructureItem(tree, options);
    if (!WellFormed(structure) || structure.find('(') == std::string::npos) __builtin_trap();
  }

  const std::vector<std::string> names = {"to", "Subject", std::string(text.substr(0, data[0] % 8))};
  for (const bool others : {false, true}) {
    HeaderFieldFilter whole(names, others);
    std::string once;
    whole.Feed(text, once);
    whole.Finish(once);
    HeaderFieldFilter split(names, others);
    std::string pieces;
    for (std::size_t i = 0; i < text.size(); i += piece) split.Feed(text.substr(i, piece), pieces);
    split.Finish(pieces);
    if (once != pieces || once.size() > text.size()) __builtin_trap();
  }
  return 0;
}
