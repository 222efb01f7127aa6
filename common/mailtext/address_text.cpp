/*
 * Scans address text from left to right, stepping over quoted strings, and in most places
 * comments, as single units so that their contents are not read as separators. DomainAt alone
 * chooses the dividing "@", and DomainOf, LocalPartOf and PlainAddress cut where it says.
 * AddressesOfList cuts a list into items and passes each to AddressInAngles. Nothing here
 * validates an address, and an unclosed quote or comment runs to the end of the text.
 */
#include "common/mailtext/address_text.h"

#include <algorithm>
#include <cctype>

namespace orvel::common {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Steps over the quoted string that begins at `pos` ("\" quoting); `pos`
// ends after its closing quote, or at the end of an unclosed one.
void SkipQuoted(std::string_view text, std::size_t& pos) {
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] == '\\') {
      ++pos;
    } else if (text[pos] == '"') {
      ++pos;
      return;
    }
  }
  // A backslash as the last character carries pos past the end, so pos is set back to the size,
  // which callers can use as a substr bound.
  pos = text.size();
}

// Steps over the comment that begins at `pos` (nested, "\" quoting).
void SkipComment(std::string_view text, std::size_t& pos) {
  // Starts at 0 because the loop itself counts the opening parenthesis at pos: "(a(b)c)" takes the
  // depth through 1, 2, 1 and 0.
  int depth = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '\\') {
      ++pos;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      ++pos;
      return;
    }
  }
  pos = text.size();
}

// The text without its comments (quoted strings kept as they stand): a
// comment leaves a blank, or, with `drop_blanks`, it and every blank go.
std::string WithoutComments(std::string_view text, bool drop_blanks = false) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t from = pos;
    if (text[pos] == '"') {
      SkipQuoted(text, pos);
      out.append(text.substr(from, pos - from));
    } else if (text[pos] == '(') {
      SkipComment(text, pos);
      // The blank keeps the words on both sides apart: "a(x)b" becomes "a b".
      if (!drop_blanks) out += ' ';
    } else if (drop_blanks && IsSpace(text[pos])) {
      ++pos;
    } else {
      out += text[pos++];
    }
  }
  return out;
}

// atext of RFC 5322 section 3.2.3.
bool IsAtomText(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Refused before isalnum, whose answer for these bytes depends on the locale.
  if (u >= 0x80) return false;
  if (std::isalnum(u) != 0) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool IsDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Reading text[i + 1] stays in range because a final "." was refused above. Two dots in a row
    // fail here.
    if (text[i] == '.' ? text[i + 1] == '.' : !IsAtomText(text[i])) return false;
  }
  return true;
}

}  // namespace

std::size_t DomainAt(std::string_view address) {
  std::size_t at = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < address.size()) {
    if (address[pos] == '"') {
      SkipQuoted(address, pos);
      continue;
    }
    // A later "@" replaces an earlier one: "@relay:user@host" gives 0 first and then 11. Comments
    // are not stepped over here, which is why PlainAddress removes them before it asks.
    if (address[pos] == '@') at = pos;
    ++pos;
  }
  return at;
}

std::string_view DomainOf(std::string_view address) {
  const std::size_t at = DomainAt(address);
  return at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
}

// Without an "@" the npos serves as the length, so substr returns the whole text.
std::string_view LocalPartOf(std::string_view address) { return address.substr(0, DomainAt(address)); }

std::string AddressInAngles(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] != '<') {
    if (text[pos] == '"') {
      SkipQuoted(text, pos);
    } else if (text[pos] == '(') {
      SkipComment(text, pos);
    } else {
      ++pos;
    }
  }
  if (pos >= text.size()) return std::string(Trimmed(WithoutComments(text)));
  const std::size_t begin = ++pos;
  while (pos < text.size() && text[pos] != '>') {
    if (text[pos] == '"') {
      SkipQuoted(text, pos);
    } else {
      ++pos;
    }
  }
  // Without a closing ">" the address is everything after the "<".
  return std::string(Trimmed(text.substr(begin, std::min(pos, text.size()) - begin)));
}

std::string PlainAddress(std::string_view address) {
  std::string out = WithoutComments(address, true);
  // A local part that is one quoted string of a dot-atom loses its quotes.
  const std::size_t at = DomainAt(out);
  const std::string_view local = std::string_view(out).substr(0, at);
  if (local.size() >= 2 && local.front() == '"' && local.back() == '"' &&
      IsDotAtom(local.substr(1, local.size() - 2))) {
    // The new string is complete before it is assigned, so the view local, which points into out,
    // is still valid while it is read. For "john.q"@example.test local has 8 characters, of which
    // the middle 6 are kept and joined to the text from position 8.
    out = std::string(local.substr(1, local.size() - 2)) + out.substr(local.size());
  }
  return out;
}

std::vector<std::string> AddressesOfList(std::string_view text) {
  std::vector<std::string> addresses;
  // Drops items that come out empty, such as the one between two commas or after a group's closing
  // ";".
  const auto take = [&addresses](std::string_view item) {
    std::string address = AddressInAngles(item);
    if (!address.empty()) addresses.push_back(std::move(address));
  };
  std::size_t item = 0;
  std::size_t pos = 0;
  bool in_angle = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      SkipQuoted(text, pos);
      continue;
    }
    if (c == '(') {
      SkipComment(text, pos);
      continue;
    }
    if (c == '[') {
      // A domain literal may hold colons ("[IPv6:...]").
      const std::size_t close = text.find(']', pos);
      pos = close == std::string_view::npos ? text.size() : close + 1;
      continue;
    }
    if (c == '<') in_angle = true;
    if (c == '>') in_angle = false;
    // Inside angle brackets a colon belongs to a source route and cuts nothing. In "team: a@x,
    // b@y;" the colon moves the item start past the name, and the comma and the semicolon each end
    // an address.
    if (!in_angle && c == ':') {
      item = pos + 1;  // what stood before was a group's name
    } else if (!in_angle && (c == ',' || c == ';')) {
      take(text.substr(item, pos - item));
      item = pos + 1;
    }
    ++pos;
  }
  take(text.substr(std::min(item, text.size())));
  return addresses;
}

}  // namespace orvel::common
