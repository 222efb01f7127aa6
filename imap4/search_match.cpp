/*
 * Tests one message against a tree of search keys, descending through the AND, OR and NOT nodes to
 * the leaf keys. Flags and numbers are answered from memory and the internal date from the file's
 * status. The other leaves read the message text, and those that look for strings or the Date
 * field send it through a SearchTextWalk whose callbacks note a result and return false once it is
 * settled. Each of these walks reads the text again from its start. A walk takes its pieces in
 * order and then one Finish, which hands out what was still unfinished.
 */
#include "imap4/search_match.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/mailtext/address_text.h"
#include "common/mailtext/mime_header.h"
#include "common/mailtext/quoted_printable.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

// A header field is held up to this size (the rest is not searched).
constexpr std::size_t kMaxField = 65536;
// A body line longer than this is searched in pieces that overlap by
// kLineOverlap octets, more than the longest form of a search string.
constexpr std::size_t kMaxLine = 262144;
// Must stay below kMaxLine: a full buffer of 262144 octets drops its first 229376 at a cut and so
// gains that much room.
constexpr std::size_t kLineOverlap = 32768;

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// One form is enough. A form without octets is found in any text, even an empty one, so with it a
// header key only tests that the field is there.
bool AnyPattern(std::string_view text, const SearchKey& key) {
  return std::any_of(key.patterns.begin(), key.patterns.end(),
                     [text](const SearchPattern& p) { return ContainsPattern(text, p); });
}

// A header value as it may hold the string: as stored, or with its encoded
// words decoded.
bool FieldHolds(std::string_view value, const SearchKey& key) {
  if (AnyPattern(value, key)) return true;
  // Encoded words begin with "=?", so a value without it has nothing further to decode.
  if (value.find("=?") == std::string_view::npos) return false;
  std::string decoded;
  common::DecodeMimeHeaderRaw(decoded, value.size() * 4 + 1024, value);
  return AnyPattern(decoded, key);
}

// A body line as stored, or quoted-printable decoded.
bool LineHolds(std::string_view line, const SearchKey& key) {
  if (AnyPattern(line, key)) return true;
  if (line.find('=') == std::string_view::npos) return false;
  // Decoding also finds text whose sender encoded octets that need no encoding: "=41bc" holds
  // "Abc", which no encoded form of the search string would match.
  const std::string decoded = common::DecodeQuotedPrintable(line);
  return decoded != line && AnyPattern(decoded, key);
}

// Dates are year, month and day in one number, so they compare in calendar order: 20240131 is
// before 20240201. Since includes the day itself. Callers sort out 0 first, as it would count as
// before every real date.
bool CompareDate(std::uint32_t date, const SearchKey& key) {
  switch (key.date_operator) {
    case DateOperator::kBefore:
      return date < key.date;
    case DateOperator::kOn:
      return date == key.date;
    case DateOperator::kSince:
      return date >= key.date;
  }
  return false;
}

// The date of the message file's chosen time.
std::uint32_t FileDate(const std::filesystem::path& file, const SearchOptions& options) {
  struct stat st {};
  // 0 means that there is no date, and the date key then does not match.
  if (::stat(file.c_str(), &st) != 0) return 0;
  std::time_t when = st.st_mtime;
  if (options.access_type == 1) {
    when = st.st_atime;
  } else if (options.access_type != 0) {
    // The creation time comes from statx, as struct stat has none. Where the file system does not
    // report it, the mask bit is clear and the time of last writing stays in use.
    struct statx sx {};
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
      when = static_cast<std::time_t>(sx.stx_btime.tv_sec);
    }
  }
  std::tm tm{};
  if (options.local_time) {
    localtime_r(&when, &tm);
  } else {
    gmtime_r(&when, &tm);
  }
  // tm_year counts from 1900 and tm_mon from 0: 5 March 2024 is held as 124, 2 and 5 and becomes
  // 20240305.
  return static_cast<std::uint32_t>((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
}

// Walks the message's text with `walk`, stopping early when it is done.
bool Walk(SearchMessage& message, SearchTextWalk& walk) {
  // The sink has no way to stop the reading, so pieces that arrive after the walk is done are
  // dropped here.
  const bool read = message.Text([&walk](std::string_view piece) {
    if (!walk.done()) walk.Feed(piece);
  });
  // Finish may still call back for the last field or line, so callers look at their result only
  // after Walk returns.
  walk.Finish();
  return read;
}

// An address field holds the string also where one of its addresses, in
// plain form inside angle brackets, does: comments inside an address and
// quotes a local part does not need do not hide it
// ("<user (comment)@ (comment) example.test>" holds "user@example.test").
bool AddressesHold(std::string_view value, const SearchKey& key) {
  const std::vector<std::string> addresses = common::AddressesOfList(value);
  return std::any_of(addresses.begin(), addresses.end(), [&key](const std::string& address) {
    return AnyPattern("<" + common::PlainAddress(address) + ">", key);
  });
}

bool HeaderMatches(const SearchKey& key, SearchMessage& message) {
  bool found = false;
  SearchTextWalk walk(
      [&](std::string_view name, std::string_view value) {
        // A field may occur more than once. Each occurrence is tested until one holds, and since
        // the walk ends there, a later one cannot overwrite the hit.
        if (platform::EqualNoCase(name, key.field))
          found = FieldHolds(value, key) || (key.addresses && AddressesHold(value, key));
        return !found;
      },
      nullptr);
  return Walk(message, walk) && found;
}

bool SentDateMatches(const SearchKey& key, SearchMessage& message) {
  std::uint32_t date = 0;
  SearchTextWalk walk(
      [&](std::string_view name, std::string_view value) {
        if (!platform::EqualNoCase(name, "Date")) return true;
        date = ParseSearchDate(TrimBlanks(value));
        return false;  // the first Date field is the message's
      },
      nullptr);
  // A missing or unreadable Date field leaves 0 and matches no comparison, not even before.
  return Walk(message, walk) && date != 0 && CompareDate(date, key);
}

bool TextMatches(const SearchKey& key, SearchMessage& message, bool with_header) {
  bool found = false;
  SearchTextWalk walk(
      [&](std::string_view name, std::string_view value) {
        // Without the header, found stays false and each field is passed over, so the walk simply
        // goes on to the body.
        if (with_header) found = AnyPattern(name, key) || FieldHolds(value, key);
        return !found;
      },
      [&](std::string_view line) {
        found = LineHolds(line, key);
        return !found;
      });
  // Walk must run first, as it sets found. A failed read gives no match even after a hit.
  return Walk(message, walk) && found;
}

}  // namespace

// The path is copied into file_ before it is moved into text_. Members are initialized in the
// order of their declaration, so file_ must stay declared ahead of text_.
SearchMessage::SearchMessage(std::uint32_t number, std::uint32_t uid, unsigned flags,
                             std::filesystem::path file, std::uint64_t whole_limit)
    : number_(number), uid_(uid), flags_(flags), file_(file), text_(std::move(file), whole_limit) {}

bool SearchMessage::Text(const std::function<void(std::string_view)>& sink) {
  // A failed attempt is remembered too, so further keys do not try to open the file again.
  if (!tried_) {
    tried_ = true;
    opened_ = text_.Open();
  }
  return opened_ && text_.Read(0, std::numeric_limits<std::uint64_t>::max(), sink);
}

std::optional<std::uint64_t> SearchMessage::Size() {
  if (!size_) {
    std::uint64_t size = 0;
    // The sum is kept only after a complete read, so a partial count is never taken for the size.
    if (Text([&size](std::string_view piece) { size += piece.size(); })) size_ = size;
  }
  return size_;
}

bool ContainsPattern(std::string_view text, const SearchPattern& pattern) {
  const std::string& p = pattern.bytes;
  const std::size_t n = p.size();
  if (n == 0) return true;
  if (text.size() < n) return false;
  const char first = p[0];
  // Folded octets of a pattern are in lower case, so the upper case letter is the only other one
  // to look for.
  const char first_other = pattern.fold[0] ? platform::AsciiUpper(first) : first;
  const std::size_t last_start = text.size() - n;
  std::size_t at = 0;
  while (at <= last_start) {
    // The next place where the first octet stands, in either case.
    const std::size_t span = last_start - at + 1;
    const char* base = text.data() + at;
    // The span covers only starts that leave room for the whole pattern, so the comparison below
    // cannot run past the text. With 10 octets of text and a pattern of 3, the first span is 8.
    const void* a = std::memchr(base, first, span);
    const void* b = first_other == first ? nullptr : std::memchr(base, first_other, span);
    const char* hit = static_cast<const char*>(a);
    // The nearer of the two hits is taken. If neither letter is found, hit stays null and the
    // search ends.
    if (hit == nullptr || (b != nullptr && static_cast<const char*>(b) < hit))
      hit = static_cast<const char*>(b);
    if (hit == nullptr) return false;
    const std::size_t start = static_cast<std::size_t>(hit - text.data());
    std::size_t i = 1;
    for (; i < n; ++i) {
      const char c = pattern.fold[i] ? platform::AsciiLower(text[start + i]) : text[start + i];
      if (c != p[i]) break;
    }
    if (i == n) return true;
    // Goes on one octet after the failed start, since a match may begin inside the part just
    // compared: "aab" in "aaab" fails at 0 and holds at 1.
    at = start + 1;
  }
  return false;
}

SearchTextWalk::SearchTextWalk(FieldSink field, LineSink body)
    : field_(std::move(field)), body_(std::move(body)), header_(common::HeaderLimits{0, kMaxField, false}) {}

void SearchTextWalk::TakeFields() {
  for (common::HeaderField field; !done_ && header_.Next(field);) {
    if (field_ != nullptr && !field_(field.name, field.value)) done_ = true;
  }
}

void SearchTextWalk::BodyLine(std::string_view line) {
  if (done_) return;
  // Lines are split at the line feed alone, so the carriage return before it is removed here.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (body_ == nullptr || !body_(line)) done_ = true;
}

void SearchTextWalk::Feed(std::string_view piece) {
  if (!in_body_ && !done_) {
    const std::size_t taken = header_.Feed(piece);
    // Fields are taken before the header's end is looked at, so a callback that is satisfied ends
    // the walk without touching the body.
    TakeFields();
    if (done_ || !header_.ended()) return;
    in_body_ = true;
    if (body_ == nullptr) {
      done_ = true;
      return;
    }
    // The piece that ends the header may already hold body text, and only the octets the header
    // reader took are skipped.
    piece.remove_prefix(taken);
  }
  while (!piece.empty() && !done_) {
    const std::size_t newline = piece.find('\n');
    const std::size_t take = newline == std::string_view::npos ? piece.size() : newline;
    // A body line is held up to the line limit, then searched in
    // overlapping pieces.
    const std::size_t room = kMaxLine > line_.size() ? kMaxLine - line_.size() : 0;
    const std::size_t appended = std::min(take, room);
    line_.append(piece.substr(0, appended));
    // With 262000 octets held and 500 to come, 144 are added and the line is searched. Then 32768
    // octets are kept, and the next round adds the other 356.
    if (appended < take) {
      // A body line past the limit: searched up to here, the search goes
      // on from the last octets so that nothing across the cut is missed.
      BodyLine(line_);
      line_.erase(0, line_.size() - kLineOverlap);
      piece.remove_prefix(appended);
      continue;
    }
    // The line goes on in the next piece, and its start waits in line_.
    if (newline == std::string_view::npos) break;
    BodyLine(line_);
    line_.clear();
    piece.remove_prefix(newline + 1);
  }
}

// Gives out a header that ended without a body, or a last body line without a line feed. Later
// pieces are ignored.
void SearchTextWalk::Finish() {
  if (!in_body_) {
    header_.Finish();
    TakeFields();
  } else if (!done_ && !line_.empty()) {
    BodyLine(line_);
  }
  line_.clear();
  done_ = true;
}

bool SearchMatches(const SearchKey& key, SearchMessage& message, const SearchOptions& options) {
  switch (key.kind) {
    case SearchKeyKind::kAll:
      return true;
    case SearchKeyKind::kNone:
      return false;
    case SearchKeyKind::kAnd:
      // Stops at the first child that fails, so a flag key placed ahead of a text key can spare
      // reading the message. Without children the result is true, while OR then gives false.
      return std::all_of(key.children.begin(), key.children.end(),
                         [&](const SearchKey& child) { return SearchMatches(child, message, options); });
    case SearchKeyKind::kOr:
      return std::any_of(key.children.begin(), key.children.end(),
                         [&](const SearchKey& child) { return SearchMatches(child, message, options); });
    case SearchKeyKind::kNot:
      return !key.children.empty() && !SearchMatches(key.children[0], message, options);
    case SearchKeyKind::kFlags:
      // With flags_set 1 and flags_clear 4, flags 3 match and flags 7 do not. Two zero masks match
      // every message.
      return (message.flags() & key.flags_set) == key.flags_set && (message.flags() & key.flags_clear) == 0;
    case SearchKeyKind::kSet: {
      const std::uint32_t n = key.uid ? message.uid() : message.number();
      const std::uint32_t star = key.uid ? options.highest_uid : options.message_count;
      return std::any_of(key.ranges.begin(), key.ranges.end(), [&](const SetRange& range) {
        // 0 stands for "*", and the ends may come in either order: with 10 messages, "20:*"
        // becomes 10 to 20 and matches message 10.
        std::uint32_t low = range.first == 0 ? star : range.first;
        std::uint32_t high = range.last == 0 ? star : range.last;
        if (low > high) std::swap(low, high);
        return n >= low && n <= high;
      });
    }
    case SearchKeyKind::kDate: {
      const std::uint32_t date = FileDate(message.file(), options);
      return date != 0 && CompareDate(date, key);
    }
    case SearchKeyKind::kSentDate:
      return SentDateMatches(key, message);
    case SearchKeyKind::kSize: {
      const std::optional<std::uint64_t> size = message.Size();
      // Both comparisons are strict, so a message of exactly the given size is neither larger nor
      // smaller.
      return size && (key.larger ? *size > key.size : *size < key.size);
    }
    case SearchKeyKind::kHeader:
      return HeaderMatches(key, message);
    case SearchKeyKind::kBody:
      return TextMatches(key, message, false);
    case SearchKeyKind::kText:
      return TextMatches(key, message, true);
  }
  return false;
}

}  // namespace orvel::imap4
