/*
 * Turns the words of a SEARCH command into a tree of keys, and each search string into the byte
 * patterns it may have inside a stored message. The command is first cut into tokens, which Parser
 * then consumes from left to right by recursive descent. Its position, current charset and first
 * failure are shared by all its methods, so a CHARSET affects only strings read after it. Strings
 * pass through SearchPatterns, which builds one form per Japanese encoding and UTF-8, then the
 * quoted-printable spelling of each. Dates become plain numbers that can be compared directly.
 */
#include "imap4/search_keys.h"

#include <algorithm>
#include <chrono>

#include "common/mailtext/charset_table.h"
#include "common/mailtext/code_page_text.h"
#include "imap4/message_flags.h"
#include "platform/codepage/codepage.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

using platform::EqualNoCase;

constexpr unsigned kCodePageShiftJis = 932;
constexpr unsigned kCodePageEucJp = 20932;

// One word of the program: an atom, a string (quoted or literal) or a
// parenthesis.
struct Token {
  enum Kind { kAtom, kString, kOpen, kClose } kind = kAtom;
  std::string text;
};

// Cuts command.text[begin, end) into tokens; false for a quoted string
// that does not end.
bool Tokenize(const common::ImapCommand& command, std::size_t begin, std::size_t end,
              std::vector<Token>& tokens) {
  const std::string& text = command.text;
  end = std::min(end, text.size());
  std::size_t pos = begin;
  while (pos < end) {
    // Literals are looked for before anything else, because their octets may be spaces, quotes or
    // parentheses that must not be read as syntax.
    if (const common::ImapCommand::Literal* literal = command.LiteralAt(pos)) {
      if (literal->offset + literal->size > end) return false;
      tokens.push_back({Token::kString, text.substr(pos, literal->size)});
      pos += literal->size;
      continue;
    }
    const char c = text[pos];
    if (c == ' ') {
      ++pos;
    } else if (c == '(' || c == ')') {
      tokens.push_back({c == '(' ? Token::kOpen : Token::kClose, {}});
      ++pos;
    } else if (c == '"') {
      Token token{Token::kString, {}};
      ++pos;
      while (pos < end && text[pos] != '"') {
        // A backslash is dropped and the character after it taken as it is, so "a\"b" yields a"b
        // and the inner quote does not end the string.
        if (text[pos] == '\\' && pos + 1 < end) ++pos;
        token.text += text[pos++];
      }
      if (pos >= end) return false;
      ++pos;
      tokens.push_back(std::move(token));
    } else {
      Token token{Token::kAtom, {}};
      // An atom also stops where a literal begins. The branches above have ruled out these stops
      // for the first character, so at least one is taken and the outer loop moves on.
      while (pos < end && text[pos] != ' ' && text[pos] != '(' && text[pos] != ')' && text[pos] != '"' &&
             command.LiteralAt(pos) == nullptr) {
        token.text += text[pos++];
      }
      tokens.push_back(std::move(token));
    }
  }
  return true;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The fold marks of single-byte text in a code where every octet below
// 0x80 is ASCII (UTF-8, EUC-JP).
SearchPattern AsciiCompatible(std::string bytes) {
  SearchPattern p;
  p.bytes = std::move(bytes);
  for (char& c : p.bytes) {
    const bool letter = IsLetter(c);
    // The marks run parallel to the bytes, one per octet. A true mark means the octet matches in
    // either case, and its byte is then stored in lower case.
    p.fold.push_back(letter);
    if (letter) c = platform::AsciiLower(c);
  }
  return p;
}

// Shift-JIS: the second octet of a double-byte character may look like an
// ASCII letter and compares exactly.
SearchPattern ShiftJis(std::string bytes) {
  SearchPattern p;
  p.bytes = std::move(bytes);
  for (std::size_t i = 0; i < p.bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(p.bytes[i]);
    // These are the lead octets of double-byte characters. In 0x83 0x41 the second octet looks
    // like "A" but is marked exact and kept as it is. A lead octet at the very end gets a single
    // mark.
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      p.fold.push_back(false);
      if (i + 1 < p.bytes.size()) {
        p.fold.push_back(false);
        ++i;
      }
      continue;
    }
    const bool letter = IsLetter(p.bytes[i]);
    p.fold.push_back(letter);
    if (letter) p.bytes[i] = platform::AsciiLower(p.bytes[i]);
  }
  return p;
}

// ISO-2022-JP: the escape sequence that opens the text and the one that
// closes it are left out, so the form is found inside a longer run of the
// same code; inside, octets after ESC "$" are double-byte and exact.
SearchPattern Jis(std::string bytes) {
  bool double_byte = false;
  if (bytes.size() >= 3 && bytes[0] == '\x1b') {
    double_byte = bytes[1] == '$';
    // ESC "$" "(" is followed by one more octet and so takes four; the other opening sequences
    // take three.
    bytes.erase(0, bytes[1] == '$' && bytes[2] == '(' && bytes.size() >= 4 ? 4 : 3);
  }
  if (bytes.size() >= 3 && bytes[bytes.size() - 3] == '\x1b' && bytes[bytes.size() - 2] == '(') {
    bytes.resize(bytes.size() - 3);
  }
  SearchPattern p;
  p.bytes = std::move(bytes);
  for (std::size_t i = 0; i < p.bytes.size(); ++i) {
    // An escape in the middle switches the mode and is itself matched exactly. If it is a
    // four-octet one, its last octet falls to the next round, where double_byte is already set and
    // keeps it exact too.
    if (p.bytes[i] == '\x1b' && i + 2 < p.bytes.size()) {
      double_byte = p.bytes[i + 1] == '$';
      p.fold.insert(p.fold.end(), 3, false);
      i += 2;
      continue;
    }
    const bool letter = !double_byte && IsLetter(p.bytes[i]);
    p.fold.push_back(letter);
    if (letter) p.bytes[i] = platform::AsciiLower(p.bytes[i]);
  }
  return p;
}

void AddPattern(std::vector<SearchPattern>& patterns, SearchPattern p) {
  // Plain ASCII text has the same bytes in several encodings, so without this check the same
  // pattern would be searched for repeatedly. The marks are compared as well, since equal bytes
  // may differ in how they fold.
  for (const SearchPattern& have : patterns) {
    if (have.bytes == p.bytes && have.fold == p.fold) return;
  }
  patterns.push_back(std::move(p));
}

// An empty result stands for empty input and for a failed conversion alike. Callers test for it
// and leave that form out.
std::string Convert(bool to_utf8, unsigned code_page, std::string_view text) {
  std::string out;
  if (text.empty()) return out;
  const std::size_t room = text.size() * 8 + 16;
  const int got = to_utf8 ? common::CodePageToUtf8(code_page, text, out, room)
                          : common::Utf8ToCodePage(code_page, text, out, room);
  if (got <= 0) out.clear();
  return out;
}

// The code page a search charset names; 0 for none known.
unsigned SearchCodePage(std::string_view charset) {
  // A search that names no charset is read as UTF-8, and so is US-ASCII, which is a subset of it.
  if (charset.empty()) return platform::kCodePageUtf8;
  for (const std::string_view name : {"utf8", "utf-8", "us-ascii"}) {
    if (EqualNoCase(charset, name)) return platform::kCodePageUtf8;
  }
  for (const std::string_view name : {"s-jis", "shift-jis"}) {
    if (EqualNoCase(charset, name)) return kCodePageShiftJis;
  }
  for (const std::string_view name : {"eucjp", "euc-jp", "euc"}) {
    if (EqualNoCase(charset, name)) return kCodePageEucJp;
  }
  for (const std::string_view name : {"iso2022jp", "iso-2022-jp", "jis"}) {
    if (EqualNoCase(charset, name)) return platform::kCodePageJis;
  }
  std::string ignored;
  return common::CharsetToCodePage(charset, ignored);
}

bool ReadNumber(std::string_view text, std::uint64_t& value) {
  // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so the loop below
  // needs no overflow test.
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// The keys that test flags: the flags that must be set and clear.
struct FlagKeyName {
  std::string_view name;
  unsigned set;
  unsigned clear;
};
// A key may ask for both at once: NEW wants Recent set and Seen clear, while OLD only wants Recent
// clear.
constexpr FlagKeyName kFlagKeys[] = {
    {"RECENT", kRecent, 0},     {"OLD", 0, kRecent},          {"NEW", kRecent, kSeen},
    {"ANSWERED", kAnswered, 0}, {"UNANSWERED", 0, kAnswered}, {"FLAGGED", kFlagged, 0},
    {"UNFLAGGED", 0, kFlagged}, {"DELETED", kDeleted, 0},     {"UNDELETED", 0, kDeleted},
    {"SEEN", kSeen, 0},         {"UNSEEN", 0, kSeen},         {"DRAFT", kDraft, 0},
    {"UNDRAFT", 0, kDraft},
};

// The keys that compare a date: the internal one or the Date field's.
struct DateKeyName {
  std::string_view name;
  SearchKeyKind kind;
  DateOperator op;
};
constexpr DateKeyName kDateKeys[] = {
    {"BEFORE", SearchKeyKind::kDate, DateOperator::kBefore},
    {"ON", SearchKeyKind::kDate, DateOperator::kOn},
    {"SINCE", SearchKeyKind::kDate, DateOperator::kSince},
    {"SENTBEFORE", SearchKeyKind::kSentDate, DateOperator::kBefore},
    {"SENTON", SearchKeyKind::kSentDate, DateOperator::kOn},
    {"SENTSINCE", SearchKeyKind::kSentDate, DateOperator::kSince},
};

class Parser {
 public:
  Parser(std::vector<Token> tokens, std::string* error) : tokens_(std::move(tokens)), error_(error) {}

  // The top level is an implicit AND of the keys in the order given. Each round consumes at least
  // one token or fails, so the loop ends.
  SearchParseResult Program(SearchKey& program) {
    program = SearchKey{};
    program.kind = SearchKeyKind::kAnd;
    if (pos_ == tokens_.size()) return Fail("no search key");
    while (pos_ < tokens_.size() && result_ == SearchParseResult::kOk) {
      SearchKey key;
      if (!Key(key, 0)) break;
      program.children.push_back(std::move(key));
    }
    return result_;
  }

 private:
  SearchParseResult Fail(const char* why) {
    // Only the first failure is recorded. Callers further out may fail again while unwinding, and
    // that must not replace the original reason or turn kBadCharset into kBad.
    if (result_ == SearchParseResult::kOk) {
      result_ = SearchParseResult::kBad;
      if (error_ != nullptr) *error_ = why;
    }
    return result_;
  }

  // The next word (an atom or a string); false at the end or a parenthesis.
  bool Word(std::string& word) {
    // A parenthesis is left unconsumed, so it cannot be swallowed as an argument: "(SUBJECT)"
    // fails here.
    if (pos_ >= tokens_.size() || tokens_[pos_].kind == Token::kOpen || tokens_[pos_].kind == Token::kClose) {
      Fail("a search key lacks its argument");
      return false;
    }
    word = tokens_[pos_++].text;
    return true;
  }

  bool String(SearchKey& key) {
    std::string text;
    if (!Word(text)) return false;
    // The patterns are made at once, with the charset in force at this point. A refused charset
    // sets the result directly and leaves no error text.
    if (!SearchPatterns(charset_, text, key.patterns)) {
      result_ = SearchParseResult::kBadCharset;
      return false;
    }
    return true;
  }

  bool Date(SearchKey& key, SearchKeyKind kind, DateOperator op) {
    std::string text;
    if (!Word(text)) return false;
    key.kind = kind;
    key.date_operator = op;
    key.date = ParseSearchDate(text);
    // Zero is free to mean failure, because a valid date is at least 10101, the first day of year
    // 1.
    if (key.date == 0) Fail("a date is no date");
    return key.date != 0;
  }

  bool Flags(SearchKey& key, unsigned set, unsigned clear) {
    key.kind = SearchKeyKind::kFlags;
    key.flags_set = set;
    key.flags_clear = clear;
    return true;
  }

  bool Key(SearchKey& key, std::size_t depth) {
    // Groups, OR and NOT each go one level deeper, so this bounds the recursion that a client's
    // nesting can cause.
    if (depth > kMaxSearchDepth) {
      Fail("search keys nest too deep");
      return false;
    }
    if (pos_ >= tokens_.size()) {
      Fail("a search key is missing");
      return false;
    }
    const Token& token = tokens_[pos_++];
    if (token.kind == Token::kOpen) return Group(key, depth);
    if (token.kind == Token::kClose) {
      Fail("a parenthesis closes nothing");
      return false;
    }
    // Quoting makes a word an argument, so "SEEN" in quotes is not taken as the key SEEN.
    if (token.kind == Token::kString) {
      Fail("a string where a search key belongs");
      return false;
    }
    const std::string word = token.text;
    const auto is = [&word](std::string_view name) { return EqualNoCase(word, name); };
    // No key name begins with a digit or "*", so the first character is enough to tell a message
    // set.
    if (!word.empty() && ((word[0] >= '0' && word[0] <= '9') || word[0] == '*')) {
      key.kind = SearchKeyKind::kSet;
      if (!ParseMessageSet(word, key.ranges)) Fail("a message set is no set");
      return result_ == SearchParseResult::kOk;
    }
    if (is("CHARSET")) {
      // The charset applies to the strings that follow it.
      if (!Word(charset_)) return false;
      if (SearchCodePage(charset_) == 0) {
        result_ = SearchParseResult::kBadCharset;
        return false;
      }
      // CHARSET is no key of its own: the key after it fills the same place at the same depth.
      // Repeated CHARSETs recurse too, but each uses up two words and the words are limited before
      // parsing.
      return Key(key, depth);
    }
    if (is("OR")) {
      key.kind = SearchKeyKind::kOr;
      // Both children exist before either is parsed, so the references handed down stay valid. OR
      // takes exactly two keys: in "OR SEEN DRAFT FLAGGED" the last one belongs to the surrounding
      // AND.
      key.children.resize(2);
      return Key(key.children[0], depth + 1) && Key(key.children[1], depth + 1);
    }
    if (is("NOT")) {
      key.kind = SearchKeyKind::kNot;
      key.children.resize(1);
      return Key(key.children[0], depth + 1);
    }
    if (is("UID")) {
      std::string set;
      if (!Word(set)) return false;
      key.kind = SearchKeyKind::kSet;
      // Only this mark tells a UID set from a set of sequence numbers; the ranges look the same in
      // both.
      key.uid = true;
      if (!ParseMessageSet(set, key.ranges)) Fail("a UID set is no set");
      return result_ == SearchParseResult::kOk;
    }
    return SimpleKey(key, word);
  }

  // The keys inside parentheses, after the opening one: all must match.
  bool Group(SearchKey& key, std::size_t depth) {
    key.kind = SearchKeyKind::kAnd;
    while (pos_ < tokens_.size() && tokens_[pos_].kind != Token::kClose) {
      SearchKey child;
      if (!Key(child, depth + 1)) return false;
      key.children.push_back(std::move(child));
    }
    // The loop stops at the end of the tokens as well as at a closing parenthesis, so both cases
    // are told apart here. The closing one is consumed only after the group proves to hold
    // something.
    if (pos_ >= tokens_.size() || key.children.empty()) {
      Fail("parentheses that do not close or hold nothing");
      return false;
    }
    ++pos_;
    return true;
  }

  // A key that holds no other key: flags, dates, sizes and strings.
  bool SimpleKey(SearchKey& key, const std::string& word) {
    const auto is = [&word](std::string_view name) { return EqualNoCase(word, name); };
    // The key is left as it was constructed, so this relies on a fresh SearchKey matching every
    // message.
    if (is("ALL")) return true;
    for (const FlagKeyName& flag : kFlagKeys) {
      if (is(flag.name)) return Flags(key, flag.set, flag.clear);
    }
    for (const DateKeyName& date : kDateKeys) {
      if (is(date.name)) return Date(key, date.kind, date.op);
    }
    if (is("KEYWORD") || is("UNKEYWORD")) return Keyword(key, is("KEYWORD"));
    if (is("LARGER") || is("SMALLER")) {
      key.kind = SearchKeyKind::kSize;
      key.larger = is("LARGER");
      std::string number;
      if (!Word(number)) return false;
      if (!ReadNumber(number, key.size)) Fail("a size is no number");
      return result_ == SearchParseResult::kOk;
    }
    for (const std::string_view field : {"FROM", "TO", "CC", "BCC", "SUBJECT"}) {
      if (is(field)) {
        key.kind = SearchKeyKind::kHeader;
        key.field = std::string(field);
        // Subject is the one field of these five that does not hold addresses.
        key.addresses = field != "SUBJECT";
        return String(key);
      }
    }
    if (is("HEADER")) {
      key.kind = SearchKeyKind::kHeader;
      if (!Word(key.field)) return false;
      // One trailing colon is accepted and removed, so "Subject:" and "Subject" name the same
      // field.
      if (!key.field.empty() && key.field.back() == ':') key.field.pop_back();
      return String(key);
    }
    if (is("BODY") || is("TEXT")) {
      key.kind = is("BODY") ? SearchKeyKind::kBody : SearchKeyKind::kText;
      return String(key);
    }
    Fail("an unknown search key");
    return false;
  }

  // The store keeps one keyword, $Forwarded; no message has another.
  bool Keyword(SearchKey& key, bool has) {
    std::string keyword;
    if (!Word(keyword)) return false;
    const unsigned flag = EqualNoCase(keyword, "$Forwarded") ? kForwarded : 0u;
    if (flag == 0) {
      // No message carries an unknown keyword, so KEYWORD matches nothing and UNKEYWORD matches
      // everything. Neither is an error.
      key.kind = has ? SearchKeyKind::kNone : SearchKeyKind::kAll;
      return true;
    }
    return has ? Flags(key, flag, 0) : Flags(key, 0, flag);
  }

  std::vector<Token> tokens_;
  std::string* error_;
  std::size_t pos_ = 0;
  std::string charset_;
  SearchParseResult result_ = SearchParseResult::kOk;
};

}  // namespace

// Spells bytes as quoted-printable and, when `fold` is given, makes the marks that go with the
// longer text. The octets C3 A9 become "=c3=a9", with only "c" and "a" marked as matching in
// either case. `fold` must be empty on entry, because its marks are indexed from the start of the
// output. Without it the hex digits stay in upper case.
std::string EncodeQuotedPrintable(std::string_view bytes, const std::vector<bool>* in_fold,
                                  std::vector<bool>* fold) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // A space directly before a line end is written as =20, since trailing blanks may be lost in
    // transit. A space at the very end of the bytes stays plain.
    const bool line_end_next = i + 1 < bytes.size() && (bytes[i + 1] == '\r' || bytes[i + 1] == '\n');
    const bool plain =
        b == '\r' || b == '\n' || (b >= '!' && b <= '~' && b != '=') || (b == ' ' && !line_end_next);
    if (plain) {
      out += static_cast<char>(b);
      // A plain byte keeps the mark it came with, so the second octet of a double-byte character
      // stays exact here too.
      if (fold != nullptr) fold->push_back(in_fold != nullptr && i < in_fold->size() && (*in_fold)[i]);
      continue;
    }
    out += '=';
    out += kHex[b >> 4];
    out += kHex[b & 15];
    // Hex digits are written in either case by mailers.
    if (fold != nullptr) {
      fold->push_back(false);
      fold->push_back(IsLetter(kHex[b >> 4]));
      fold->push_back(IsLetter(kHex[b & 15]));
    }
  }
  if (fold != nullptr) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      if ((*fold)[i]) out[i] = platform::AsciiLower(out[i]);
    }
  }
  return out;
}

bool SearchPatterns(std::string_view charset, std::string_view text, std::vector<SearchPattern>& patterns) {
  patterns.clear();
  const unsigned code_page = SearchCodePage(charset);
  if (code_page == 0) return false;
  // If this conversion fails the text is empty, and only the form the client sent is searched for,
  // along with its quoted-printable spelling.
  std::string utf8 =
      code_page == platform::kCodePageUtf8 ? std::string(text) : Convert(true, code_page, text);
  std::vector<SearchPattern> forms;
  // The string as the client sent it, whatever becomes of its conversions.
  if (code_page == kCodePageShiftJis) {
    // The raw form needs the marks of its own encoding: treating Shift-JIS or JIS octets as ASCII
    // would fold halves of double-byte characters.
    forms.push_back(ShiftJis(std::string(text)));
  } else if (code_page == platform::kCodePageJis) {
    forms.push_back(Jis(std::string(text)));
  } else {
    forms.push_back(AsciiCompatible(std::string(text)));
  }
  if (!utf8.empty()) {
    forms.push_back(AsciiCompatible(utf8));
    const std::string sjis = Convert(false, kCodePageShiftJis, utf8);
    if (!sjis.empty()) forms.push_back(ShiftJis(sjis));
    const std::string jis = Convert(false, platform::kCodePageJis, utf8);
    if (!jis.empty()) forms.push_back(Jis(jis));
    const std::string euc = Convert(false, kCodePageEucJp, utf8);
    if (!euc.empty()) forms.push_back(AsciiCompatible(euc));
  }
  for (SearchPattern& form : forms) AddPattern(patterns, std::move(form));
  // The count is fixed before the loop, since the loop appends to the same vector and would
  // otherwise encode its own output again.
  const std::size_t plain_forms = patterns.size();
  for (std::size_t i = 0; i < plain_forms; ++i) {
    SearchPattern qp;
    qp.bytes = EncodeQuotedPrintable(patterns[i].bytes, &patterns[i].fold, &qp.fold);
    // Text that needs no encoding comes out unchanged and is dropped as a duplicate.
    AddPattern(patterns, std::move(qp));
  }
  return true;
}

std::uint32_t ParseSearchDate(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::size_t comma = text.find(',');
  // An early comma ends a weekday, as in "Mon, 7 Feb 1994". A later one is left alone.
  if (comma != std::string_view::npos && comma < 12) text.remove_prefix(comma + 1);
  std::string_view pieces[3];
  for (std::string_view& piece : pieces) {
    // Blanks and hyphens separate alike, so "7-Feb-1994" and "7 Feb 1994" give the same three
    // pieces. What follows the third, such as a time of day, is ignored.
    const std::size_t first = text.find_first_not_of(" \t-");
    if (first == std::string_view::npos) return 0;
    text.remove_prefix(first);
    const std::size_t stop = std::min(text.find_first_of(" \t-"), text.size());
    piece = text.substr(0, stop);
    text.remove_prefix(stop);
  }
  std::uint64_t day = 0, year = 0;
  if (!ReadNumber(pieces[0], day) || !ReadNumber(pieces[2], year) || pieces[1].size() < 3) return 0;
  unsigned month = 0;
  for (unsigned m = 0; m < 12; ++m) {
    // Only the first three letters count, so "February" is read as "feb".
    if (EqualNoCase(pieces[1].substr(0, 3), kMonths[m])) month = m + 1;
  }
  // The test is on the number of digits, not the value: "49" becomes 2049 and "50" becomes 1950,
  // but "0050" stays year 50.
  if (pieces[2].size() == 2) year += year < 50 ? 2000 : 1900;  // two-digit years of old mailers
  // The ranges are checked while the numbers are still 64 bits wide, so the narrowing casts below
  // cannot turn a huge value into a plausible one.
  if (month == 0 || year < 1 || year > 9999 || day > 31) return 0;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)), std::chrono::month(month),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // This refuses days the calendar lacks, such as day 0, 31 April or 29 February in a common year.
  if (!date.ok()) return 0;
  // 7 February 1994 becomes 19940207. Year, month and day stand in order of weight, so comparing
  // two results compares the dates.
  return static_cast<std::uint32_t>(year * 10000 + std::uint64_t{month} * 100 + day);
}

SearchParseResult ParseSearchKeys(const common::ImapCommand& command, std::size_t begin, std::size_t end,
                                  SearchKey& program, std::string* error) {
  std::vector<Token> tokens;
  if (!Tokenize(command, begin, end, tokens)) {
    if (error != nullptr) *error = "a quoted string does not end";
    return SearchParseResult::kBad;
  }
  const auto words = std::count_if(tokens.begin(), tokens.end(), [](const Token& t) {
    return t.kind == Token::kAtom || t.kind == Token::kString;
  });
  // Parentheses are not counted, as their nesting is limited in Parser::Key. The count is taken
  // before parsing, so an oversized search costs no conversions. `error` is left untouched in this
  // case.
  if (static_cast<std::size_t>(words) > kMaxSearchWords) return SearchParseResult::kTooComplex;
  return Parser(std::move(tokens), error).Program(program);
}

}  // namespace orvel::imap4
