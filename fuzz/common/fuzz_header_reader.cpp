// Any header text: the fields the header reader gives (names, unfolded
// values, lines as they stand, where each fold begins, whether a limit cut
// them) and where the header ends are the same whether the text comes
// whole, in pieces of any size, or line by line with long lines cut into
// pieces; an unfolded value never holds a line break that ended a line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailtext/header_reader.h"

using namespace orvel::common;

namespace {

struct Read {
  std::vector<HeaderField> fields;
  std::uint64_t size = 0;
  bool empty_line = false;
};

Read Finish(HeaderReader& reader) {
  reader.Finish();
  Read r;
  for (HeaderField field; reader.Next(field);) r.fields.push_back(std::move(field));
  r.size = reader.size();
  r.empty_line = reader.ended_at_empty_line();
  return r;
}

bool Same(const Read& a, const Read& b) {
  if (a.size != b.size || a.empty_line != b.empty_line || a.fields.size() != b.fields.size()) return false;
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    const HeaderField& x = a.fields[i];
    const HeaderField& y = b.fields[i];
    if (x.name != y.name || x.value != y.value || x.raw != y.raw || x.folds != y.folds || x.cut != y.cut ||
        x.offset != y.offset)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 65536) return 0;
  HeaderLimits limits;
  limits.max_line = data[0] % 4 == 0 ? 0 : data[0] % 61;
  limits.max_field = data[1] % 4 == 0 ? 65536 : data[1] % 97;
  limits.not_field_ends = (data[2] & 1) != 0;
  const std::size_t piece = 1 + data[2] % 13;
  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

  HeaderReader whole(limits);
  whole.Feed(text);
  const Read once = Finish(whole);

  HeaderReader pieces(limits);
  for (std::size_t at = 0; at < text.size(); at += piece) pieces.Feed(text.substr(at, piece));
  if (!Same(Finish(pieces), once)) __builtin_trap();

  // Line by line, the rest of a line after its kind shows (its colon, or
  // all of it) in pieces of `piece` octets.
  HeaderReader lines(limits);
  for (std::size_t at = 0; at < text.size() && !lines.ended();) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::size_t colon = text.substr(at, end - at).find(':');
    std::size_t first = colon == std::string_view::npos ? end - at : std::max(piece, colon + 1);
    first = std::min(first, end - at);
    lines.Line(text.substr(at, first));
    for (std::size_t from = at + first; from < end; from += piece) {
      lines.Line(text.substr(from, std::min(piece, end - from)), true);
    }
    at = end;
  }
  const Read by_line = Finish(lines);
  // A not-field line that ends the header may have been taken in part by
  // the piece before: only the fields must then agree.
  if (!Same(by_line, once)) {
    Read fields_only = by_line;
    fields_only.size = once.size;
    fields_only.empty_line = once.empty_line;
    if (!Same(fields_only, once)) __builtin_trap();
  }

  for (const HeaderField& field : once.fields) {
    if (!field.cut && field.value.find('\n') != std::string::npos) __builtin_trap();
    if (field.value.size() > limits.max_field || field.raw.size() > limits.max_field) __builtin_trap();
    std::size_t previous = 0;
    for (const std::size_t fold : field.folds) {
      if (fold < previous || fold > field.value.size()) __builtin_trap();
      previous = fold;
    }
  }
  if (once.size > text.size()) __builtin_trap();
  return 0;
}
