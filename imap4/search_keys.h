// The search keys of SEARCH (and UID SEARCH) read into a tree: keys given
// one after the other must all hold, parentheses group, OR and NOT take the
// keys (or groups) that follow them. A search string becomes the forms it
// may take in a stored message: UTF-8, Shift-JIS, ISO-2022-JP and EUC-JP,
// each also quoted-printable encoded, so that a string given in one
// charset finds text stored in another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/net/imap_command_reader.h"
#include "imap4/message_set.h"

namespace orvel::imap4 {

// One form of a search string: its octets, and for each octet whether it
// is an ASCII letter of single-byte text (those match without regard to
// case; an octet of a double-byte character compares exactly). Letters are
// held in lower case where `fold` is set.
struct SearchPattern {
  std::string bytes;
  std::vector<bool> fold;
};

enum class SearchKeyKind {
  kAll,       // every message
  kNone,      // no message (a keyword the store cannot hold)
  kAnd,       // every child holds
  kOr,        // one of the two children holds
  kNot,       // the child does not hold
  kFlags,     // flags_set all set and flags_clear all clear
  kSet,       // the sequence number (UID with `uid`) is in `ranges`
  kDate,      // the message's internal date against `date`
  kSentDate,  // the date of its Date field against `date`
  kSize,      // its size (RFC822.SIZE) against `size`
  kHeader,    // the field `field` holds the string
  kBody,      // the body holds the string
  kText,      // the header or the body holds the string
};

enum class DateOperator { kBefore, kOn, kSince };

struct SearchKey {
  SearchKeyKind kind = SearchKeyKind::kAll;
  std::vector<SearchKey> children;
  bool uid = false;
  std::vector<SetRange> ranges;
  unsigned flags_set = 0;
  unsigned flags_clear = 0;
  DateOperator date_operator = DateOperator::kOn;
  std::uint32_t date = 0;  // year * 10000 + month * 100 + day
  bool larger = false;     // kSize: larger than `size`, else smaller
  std::uint64_t size = 0;
  std::string field;                    // kHeader: the field name, without ":"
  bool addresses = false;               // kHeader: an address field of FROM, TO, CC, BCC
  std::vector<SearchPattern> patterns;  // the string's forms, each once
};

enum class SearchParseResult {
  kOk,
  kBad,         // no valid search program
  kBadCharset,  // a charset this server cannot convert from
  kTooComplex,  // more words than a search takes
};

// Search words (atoms, strings) a program may hold.
inline constexpr std::size_t kMaxSearchWords = 99;
// Parentheses nest at most this deep.
inline constexpr std::size_t kMaxSearchDepth = 32;

// Reads the search program in command.text[begin, end) (literals are
// strings, never syntax); `error` gets a short reason on kBad.
SearchParseResult ParseSearchKeys(const common::ImapCommand& command, std::size_t begin, std::size_t end,
                                  SearchKey& program, std::string* error = nullptr);

// The forms of `text` given in `charset` ("" for none); false when the
// charset is unknown. Each form comes once.
bool SearchPatterns(std::string_view charset, std::string_view text, std::vector<SearchPattern>& patterns);

// A date as search keys and Date fields give it: day, month name (its
// first three letters, any case) and year, separated by blanks or "-",
// after an optional weekday with a comma. 0 when it is no date.
std::uint32_t ParseSearchDate(std::string_view text);

// Quoted-printable text of `bytes`: octets outside "!" to "~" and "=" as
// "=XX", a blank before a line end as "=20". `fold` (when not null) marks,
// as SearchPattern does, the output octets that match without case, from
// the marks of the input octets in `in_fold`.
std::string EncodeQuotedPrintable(std::string_view bytes, const std::vector<bool>* in_fold = nullptr,
                                  std::vector<bool>* fold = nullptr);

}  // namespace orvel::imap4
