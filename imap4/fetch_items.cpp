/*
 * Turns the text of a FETCH item list into FetchItem records. ParseFetchItems replaces a macro by
 * its list, lets ParseList read the items one by one through Parser, and adds UID where it is
 * required. Parser walks the text with a single position and does not step back after a failure,
 * so any false ends the whole parse. Besides the fields to fetch, each text item gets the name
 * under which the response returns it, rebuilt from the parsed parts and not copied from the
 * client.
 */
#include "imap4/fetch_items.h"

#include <cctype>

#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

using common::SectionText;

constexpr std::size_t kMaxPathNumbers = 32;
constexpr std::size_t kMaxFieldNames = 100;

struct SimpleItem {
  std::string_view word;
  FetchKind kind;
};
constexpr SimpleItem kSimpleItems[] = {
    {"UID", FetchKind::kUid},
    {"FLAGS", FetchKind::kFlags},
    {"INTERNALDATE", FetchKind::kInternalDate},
    {"RFC822.SIZE", FetchKind::kSize},
    {"ENVELOPE", FetchKind::kEnvelope},
    {"BODYSTRUCTURE", FetchKind::kBodyStructure},
};

// The RFC822 forms: the whole message, its header and its body.
struct TextItem {
  std::string_view word;
  std::string_view name;
  SectionText text;
  bool peek;
};
// Word is what the client asks for, name what the response says: RFC822.PEEK is answered as RFC822
// and differs only in leaving the message unseen.
constexpr TextItem kTextItems[] = {
    {"RFC822", "RFC822", SectionText::kAll, false},
    {"RFC822.PEEK", "RFC822", SectionText::kAll, true},
    {"RFC822.HEADER", "RFC822.HEADER", SectionText::kHeader, true},
    {"RFC822.TEXT", "RFC822.TEXT", SectionText::kText, false},
    {"RFC822.TEXT.PEEK", "RFC822.TEXT", SectionText::kText, true},
};

struct Macro {
  std::string_view word;
  std::string_view items;
};
constexpr Macro kMacros[] = {
    {"ALL", "(FLAGS INTERNALDATE RFC822.SIZE ENVELOPE)"},
    {"FAST", "(FLAGS INTERNALDATE RFC822.SIZE)"},
    {"FULL", "(FLAGS INTERNALDATE RFC822.SIZE ENVELOPE BODY)"},
};

class Parser {
 public:
  explicit Parser(std::string_view text) : t_(text) {}

  [[nodiscard]] bool AtEnd() const { return pos_ >= t_.size(); }
  // Gives NUL at the end, so callers can test the next character without a bounds check of their
  // own.
  [[nodiscard]] char Peek() const { return AtEnd() ? '\0' : t_[pos_]; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }

  // An item name: up to a blank, a bracket, a parenthesis or "<".
  std::string Word() {
    const std::size_t start = pos_;
    while (!AtEnd() && std::string_view(" ()[]<>").find(t_[pos_]) == std::string_view::npos) ++pos_;
    return std::string(t_.substr(start, pos_ - start));
  }

  // Reads at least one digit. The limit is tested after each digit, so with the 32-bit limits used
  // here the 64-bit value cannot overflow, however long the digit run is.
  bool Number(std::uint64_t& value, std::uint64_t max) {
    const std::size_t start = pos_;
    value = 0;
    while (!AtEnd() && std::isdigit(static_cast<unsigned char>(t_[pos_]))) {
      value = value * 10 + static_cast<unsigned>(t_[pos_] - '0');
      if (value > max) return false;
      ++pos_;
    }
    return pos_ > start;
  }

  // A header field name: an atom or a quoted string.
  bool FieldName(std::string& name) {
    name.clear();
    if (Eat('"')) {
      while (!AtEnd() && Peek() != '"') {
        // The backslash is skipped and the next character taken literally; the check after it
        // catches a text that ends in a backslash.
        if (Peek() == '\\') ++pos_;
        if (AtEnd()) return false;
        name += t_[pos_++];
      }
      return Eat('"') && !name.empty();
    }
    while (!AtEnd() && std::string_view(" ()[]\"").find(Peek()) == std::string_view::npos) name += t_[pos_++];
    return !name.empty();
  }

  // " (" names ")"
  bool FieldNames(std::vector<std::string>& names) {
    if (!Eat(' ') || !Eat('(')) return false;
    while (true) {
      std::string name;
      // An empty list "()" fails here because a name is required. The hundredth name is still
      // accepted, the next one refused.
      if (!FieldName(name) || names.size() >= kMaxFieldNames) return false;
      // A quoted name can hold characters an atom cannot, so blanks, control characters and colons
      // are refused here for both forms.
      for (const char c : name) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == ':' || c == 0x7F) return false;
      }
      names.push_back(std::move(name));
      if (Eat(')')) return true;
      if (!Eat(' ')) return false;
    }
  }

  // "<" origin "." count ">"
  bool Partial(FetchItem& item) {
    // The range is optional: without "<" the item stays whole and this counts as success.
    // "<0.2048>" gives origin 0 and count 2048; a count of 0 is refused.
    if (!Eat('<')) return true;
    item.partial = true;
    return Number(item.origin, 0xFFFFFFFFu) && Eat('.') && Number(item.count, 0xFFFFFFFFu) &&
           item.count > 0 && Eat('>');
  }

  // What follows "BODY[" or "BODY.PEEK[".
  bool Section(FetchItem& item) {
    // Collects the section as the response will show it. For "1.2.header" the path becomes {1, 2},
    // the loop leaves "1.2." here, and the upper-cased word completes "1.2.HEADER", so the name is
    // "BODY[1.2.HEADER]".
    std::string spec;
    while (true) {
      std::uint64_t number = 0;
      if (!std::isdigit(static_cast<unsigned char>(Peek()))) break;
      if (!Number(number, 0xFFFFFFFFu) || item.path.size() >= kMaxPathNumbers) return false;
      item.path.push_back(static_cast<std::uint32_t>(number));
      if (!spec.empty()) spec += '.';
      spec += std::to_string(number);
      if (!Eat('.')) break;
      // A dot before something other than a digit joins the numbers to a section word; it is kept
      // so the checks below can tell "1.TEXT" from "1TEXT".
      if (!std::isdigit(static_cast<unsigned char>(Peek()))) {
        spec += '.';
        break;
      }
    }
    const std::string part = platform::UpperCopy(Word());
    // Refuses a word glued to a number, such as "1TEXT".
    if (!item.path.empty() && spec.back() != '.' && !part.empty()) return false;
    spec += part;
    if (part.empty()) {
      // Refuses a path that ends in a dot, such as "1.". Without a word, an empty path means the
      // whole message and a path means the body of that part.
      if (!item.path.empty() && spec.back() == '.') return false;
      item.text = item.path.empty() ? SectionText::kAll : SectionText::kBody;
    } else if (part == "HEADER") {
      item.text = SectionText::kHeader;
    } else if (part == "TEXT") {
      // TEXT and HEADER work with or without a path, while MIME needs one, as it names the header
      // of a part.
      item.text = SectionText::kText;
    } else if (part == "MIME" && !item.path.empty()) {
      item.text = SectionText::kMime;
    } else if (part == "HEADER.FIELDS" || part == "HEADER.FIELDS.NOT") {
      item.text = SectionText::kHeader;
      item.fields = part == "HEADER.FIELDS" ? FieldSelection::kNamed : FieldSelection::kOthers;
      // The names stay in the client's spelling, whereas the section word before them is in upper
      // case.
      if (!FieldNames(item.field_names)) return false;
      spec += " (";
      for (std::size_t i = 0; i < item.field_names.size(); ++i) {
        if (i != 0) spec += ' ';
        spec += item.field_names[i];
      }
      spec += ')';
    } else {
      return false;
    }
    if (!Eat(']')) return false;
    item.name = "BODY[" + spec + "]";
    return true;
  }

  bool Item(FetchItem& item) {
    const std::string word = platform::UpperCopy(Word());
    for (const SimpleItem& simple : kSimpleItems) {
      if (word == simple.word) {
        item.kind = simple.kind;
        return true;
      }
    }
    // The remaining forms are message text; only a bare BODY changes the kind again below.
    item.kind = FetchKind::kText;
    for (const TextItem& text : kTextItems) {
      if (word == text.word) {
        item.name = text.name;
        item.text = text.text;
        item.peek = text.peek;
        return Partial(item);
      }
    }
    if (word == "RFC822.HEADER.LINES" || word == "RFC822.HEADER.LINES.NOT") {
      item.text = SectionText::kHeader;
      item.fields = word == "RFC822.HEADER.LINES" ? FieldSelection::kNamed : FieldSelection::kOthers;
      if (!FieldNames(item.field_names)) return false;
      item.name = word + " (";
      for (std::size_t i = 0; i < item.field_names.size(); ++i) {
        if (i != 0) item.name += ' ';
        item.name += item.field_names[i];
      }
      item.name += ')';
      return true;
    }
    // The bracket is consumed only when the word fits. BODY without one falls through to the
    // structure item, while BODY.PEEK without one is refused.
    if ((word == "BODY" || word == "BODY.PEEK") && Eat('[')) {
      item.peek = word == "BODY.PEEK";
      return Section(item) && Partial(item);
    }
    if (word == "BODY") {
      item.kind = FetchKind::kBody;
      return true;
    }
    return false;
  }

 private:
  std::string_view t_;
  std::size_t pos_ = 0;
};

// Without an opening parenthesis exactly one item is allowed, so "FLAGS UID" leaves text unread
// and is kBad. Items are separated by exactly one blank.
ItemsResult ParseList(std::string_view text, std::vector<FetchItem>& items) {
  Parser parser(text);
  const bool list = parser.Eat('(');
  while (true) {
    FetchItem item;
    if (!parser.Item(item)) return ItemsResult::kBad;
    // Checked after the item has been read, so a malformed item beyond the limit is reported as
    // kBad, not as kTooMany.
    if (items.size() >= kMaxFetchItems) return ItemsResult::kTooMany;
    items.push_back(std::move(item));
    if (list && parser.Eat(')')) break;
    if (!list) break;
    if (!parser.Eat(' ')) return ItemsResult::kBad;
  }
  return parser.AtEnd() ? ItemsResult::kOk : ItemsResult::kBad;
}

}  // namespace

ItemsResult ParseFetchItems(std::string_view text, bool uid_mode, std::vector<FetchItem>& items) {
  items.clear();
  for (const Macro& macro : kMacros) {
    // A macro counts only when it is the entire text; inside a list, as in "(ALL)", it is an
    // unknown item. The replacement begins with "(", so no later macro can match it.
    if (platform::EqualNoCase(text, macro.word)) text = macro.items;
  }
  const ItemsResult result = ParseList(text, items);
  if (result != ItemsResult::kOk) return result;
  if (uid_mode) {
    bool has_uid = false;
    for (const FetchItem& item : items) has_uid = has_uid || item.kind == FetchKind::kUid;
    // A default FetchItem is a UID item. It is added after the limit check, so a full list may end
    // up with one item more than kMaxFetchItems.
    if (!has_uid) items.insert(items.begin(), FetchItem{});
  }
  return ItemsResult::kOk;
}

}  // namespace orvel::imap4
