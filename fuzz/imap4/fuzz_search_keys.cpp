// Search programs as clients write them, literals included, and message
// text as senders write it. Besides "no crash": a program read is a
// well-shaped tree (OR with two keys, NOT with one, a fold mark for every
// octet of every form), every form of a string is found in a text made of
// it, and the walk over a message gives the same fields and lines whatever
// the size of the pieces it is fed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imap4/search_keys.h"
#include "imap4/search_match.h"

using namespace orvel::imap4;

namespace {

bool WellShaped(const SearchKey& key, std::size_t depth) {
  if (depth > 4 * kMaxSearchDepth) return false;
  if (key.kind == SearchKeyKind::kOr && key.children.size() != 2) return false;
  if (key.kind == SearchKeyKind::kNot && key.children.size() != 1) return false;
  for (const SearchPattern& p : key.patterns) {
    if (p.fold.size() != p.bytes.size()) return false;
    // A text holding the form holds it, in the case it is kept in.
    if (!ContainsPattern("<" + p.bytes + ">", p)) return false;
  }
  for (const SearchKey& child : key.children) {
    if (!WellShaped(child, depth + 1)) return false;
  }
  return true;
}

std::string Walked(std::string_view text, std::size_t piece) {
  std::string out;
  SearchTextWalk walk(
      [&](std::string_view name, std::string_view value) {
        out += "F" + std::string(name) + ":" + std::string(value) + "\n";
        return true;
      },
      [&](std::string_view line) {
        out += "L" + std::string(line) + "\n";
        return true;
      });
  for (std::size_t i = 0; i < text.size() && !walk.done(); i += piece) walk.Feed(text.substr(i, piece));
  walk.Finish();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 8192) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  // One literal where the first two bytes put it, inside the text.
  orvel::common::ImapCommand command;
  command.text = std::string(text);
  const std::size_t offset = data[0] % (text.size() + 1);
  const std::size_t length = std::min<std::size_t>(data[1], text.size() - offset);
  if ((data[0] & 0x80) != 0 && length > 0) command.literals.push_back({offset, length});

  SearchKey program;
  std::string error;
  if (ParseSearchKeys(command, 0, command.text.size(), program, &error) == SearchParseResult::kOk) {
    if (!WellShaped(program, 0)) __builtin_trap();
  }

  if (Walked(text, text.size()) != Walked(text, 1 + data[1] % 13)) __builtin_trap();
  return 0;
}
