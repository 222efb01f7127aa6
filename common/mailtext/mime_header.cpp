/*
 * Turns RFC 2047 encoded words in header values into text, and UTF-8 text into such words. The
 * three decoding entry points share one walk, Decode, which takes plain text and words in turn;
 * the Target passed in decides what ConvertWord does with a word's bytes. Text passes
 * CleanHeaderText before it is measured and added, so a word cannot smuggle in a line break
 * through its decoded bytes. ReadHeaderField runs the JIS form over the lines of a field in a
 * message file and joins the results.
 */
#include "common/mailtext/mime_header.h"

#include <algorithm>
#include <vector>

#include "common/mailtext/base64.h"
#include "common/mailtext/charset_table.h"
#include "common/mailtext/code_page_text.h"
#include "common/mailtext/header_reader.h"
#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/match.h"
#include "common/mailtext/quoted_printable.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/iso2022jp.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

enum class Target { kLocal, kJis, kRaw };

// Room for one decoded or converted word.
constexpr std::size_t kWordSize = 1024;
// Lines of a message file are read in pieces of at most this many characters.
constexpr std::size_t kHeaderLineText = 1023;

using platform::StartsWithNoCase;

// Only blanks and tabs count here, and a text of nothing else gives an empty view, which
// ReadHeaderField takes as a piece to pass over.
std::string_view SkipBlanks(std::string_view text) {
  std::size_t first = text.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Guards the prefix handed back to the caller: a charset name is copied from the message, so one
// with blanks, control characters or bytes above 0x7E must not get into it.
bool IsCharsetToken(std::string_view charset) {
  if (charset.empty()) return false;
  for (char c : charset)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

// The size is checked after cleaning, since dropped control characters take no room. A piece is
// added whole or not at all, so a multibyte character is not cut here, and a shorter piece that
// comes later may still fit. The strict comparison leaves a byte for the terminating zero.
void AppendIfFits(std::string& out, std::string_view piece, std::size_t outSize) {
  std::string clean = CleanHeaderText(piece);
  if (out.size() + clean.size() < outSize) out += clean;
}

std::string ConvertWord(Target target, std::string_view charset, std::string decoded) {
  std::string result;
  if (target == Target::kRaw) return decoded;
  if (target == Target::kLocal) {
    // A match on the start of the name also accepts a charset with a language suffix, such as
    // "utf-8*ja".
    if (StartsWithNoCase(charset, "utf-7")) {
      Utf7ToAcp(decoded, result, kWordSize);
      return result;
    }
    if (StartsWithNoCase(charset, "utf-8")) {
      Utf8ToAcp(decoded, result, kWordSize);
      return result;
    }
    return decoded;
  }
  unsigned codePage = CharsetToCodePage(charset, decoded);
  // Bytes that are JIS already skip the way through UTF-8, which the other code pages take below.
  if (codePage == platform::kCodePageJis) return decoded;
  std::string utf8;
  // A word that cannot be converted becomes empty text; the walk goes on with what follows it.
  if (CodePageToUtf8(codePage, decoded, utf8, kWordSize) <= 0) return {};
  Utf8ToCodePage(platform::kCodePageJis, utf8, result, kWordSize);
  return result;
}

void Decode(Target target, std::string& out, std::size_t outSize, std::string_view value,
            std::string& prefix) {
  out.clear();
  prefix.clear();
  // The position just after the last word read. Zero means that no word has been read yet, which
  // the raw form tests before it drops blanks.
  std::size_t cur = 0;
  while (true) {
    std::size_t start = value.find("=?", cur);
    if (start == std::string_view::npos || (start + 2 < value.size() && value[start + 2] == '?')) {
      // The raw form keeps the text after the last word as it stands.
      std::string rest =
          CleanHeaderText(target == Target::kRaw ? value.substr(cur) : SkipBlanks(value.substr(cur)));
      // The cut applies only to local text with nothing in front of it. With outSize 256, a plain
      // value of 300 bytes gives its first 224. The test for more than 32 keeps the unsigned
      // subtraction from wrapping round.
      if (out.size() + rest.size() < outSize)
        out += rest;
      else if (target == Target::kLocal && out.empty() && outSize > 32)
        out = rest.substr(0, outSize - 32);
      return;
    }
    const std::string_view between = value.substr(cur, start - cur);
    // Blanks between two encoded words are no text (RFC 2047).
    const bool joins =
        target == Target::kRaw && cur != 0 && between.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (!joins) AppendIfFits(out, between, outSize);

    // =?charset?letter?text?=
    std::size_t q1 = value.find('?', start + 2);
    // The search for "?=" starts behind the letter and its question mark, because quoted text may
    // itself begin with "=". In "=?utf-8?Q?=41?=" q1 is 7; a search from there would stop at 9,
    // while one from 10 finds the real end at 13 and leaves "=41" as the text. A found end also
    // proves that value[q1 + 1] exists.
    std::size_t end = (q1 == std::string_view::npos || q1 + 3 > value.size()) ? std::string_view::npos
                                                                              : value.find("?=", q1 + 3);
    if (end == std::string_view::npos) {
      // A word without an end is plain text from its "=?" on; the text before it has been handled
      // above.
      AppendIfFits(out, value.substr(start), outSize);
      return;
    }
    std::string_view charset = value.substr(start + 2, q1 - start - 2);
    const char letter = value[q1 + 1];
    const bool base64 = letter == 'B' || letter == 'b';
    const bool quoted = letter == 'Q' || letter == 'q';
    // Cleared for each word, so that the prefix tells of the last one: a word with another letter
    // or an unusable charset leaves it empty, even after a good word.
    prefix.clear();
    if ((base64 || quoted) && IsCharsetToken(charset)) {
      prefix = "=?";
      prefix += charset;
      prefix += '?';
      prefix += letter;
      prefix += '?';
    }
    std::string_view text = value.substr(q1 + 3, end - q1 - 3);
    std::string decoded;
    if (base64)
      Base64Decode(text, decoded, kWordSize);
    else if (quoted)
      decoded = DecodeQuotedPrintable(text);
    else
      decoded = text;
    AppendIfFits(out, ConvertWord(target, charset, std::move(decoded)), outSize);
    cur = end + 2;
  }
}

}  // namespace

std::string CleanHeaderText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, because bytes from 0x80 up would be negative in a signed char, fail the test
    // against 0x20 and be lost.
    auto b = static_cast<unsigned char>(c);
    // Printable text stays, and so do the shifts of JIS text.
    if (b == '\t')
      out.push_back(' ');
    else if ((b >= 0x20 && b != 0x7F) || b == 0x1B || b == 0x0E || b == 0x0F)
      out.push_back(c);
  }
  return out;
}

std::string EncodeMimeHeader(std::string_view utf8, bool jis) {
  std::string text;
  // Stricter than CleanHeaderText: ESC, SO and SI go too, as UTF-8 input has no use for shifts.
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\t') {
      text.push_back(' ');
    } else if (b >= 0x20 && b != 0x7F) {
      text.push_back(c);
    }
  }
  bool plain = true;
  for (char c : text) plain = plain && static_cast<unsigned char>(c) < 0x80;
  if (plain) return text;

  // The limit covers the prefix and the closing "?=" as well. For UTF-8 that leaves 75 - 10 - 2 =
  // 63 characters, 15 groups of four, so 45 bytes a word; for ISO-2022-JP 57 characters, 14
  // groups, so 42 bytes.
  constexpr std::size_t kWordLimit = 75;
  const std::string prefix = jis ? "=?ISO-2022-JP?B?" : "=?UTF-8?B?";
  // Base64 text of n bytes takes 4 * ceil(n / 3) characters.
  const std::size_t room = (kWordLimit - prefix.size() - 2) / 4 * 3;
  std::u16string wide;
  const bool wide_ok =
      platform::MultiByteToWideChar(platform::kCodePageUtf8, text, wide) == platform::ConvertStatus::kOk;

  // The pieces of text that become one word each.
  std::vector<std::string> pieces;
  if (wide_ok && jis) {
    std::u16string run;
    std::string run_bytes;
    // Grows the run by one character and encodes it anew from its start each time, since the
    // escape sequences needed depend on the neighbouring characters. When the result is too long,
    // the last run that fitted becomes a piece and the same character is tried again with an empty
    // run.
    for (std::size_t i = 0; i < wide.size();) {
      // A surrogate pair moves as one unit, so it is not split between two words.
      const std::size_t n = (wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size()) ? 2 : 1;
      std::u16string next = run + wide.substr(i, n);
      std::string bytes;
      platform::EncodeIso2022Jp(platform::kCodePageJis, next, bytes);
      // The test for an empty run makes sure that the loop moves on: a single character is
      // accepted whatever its length.
      if (bytes.size() > room && !run.empty()) {
        pieces.push_back(run_bytes);
        run.clear();
        continue;
      }
      run = std::move(next);
      run_bytes = std::move(bytes);
      i += n;
    }
    if (!run.empty()) pieces.push_back(run_bytes);
  } else {
    std::string run;
    for (std::size_t i = 0; i < text.size();) {
      std::size_t n = 1;
      const auto b = static_cast<unsigned char>(text[i]);
      // The lead byte gives the length of the character, which is then kept in one piece; text
      // that failed the conversion is cut byte by byte. With room for 45 bytes, fifteen characters
      // of three bytes fill a word and the sixteenth opens the next.
      if (wide_ok) n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      n = std::min(n, text.size() - i);
      if (run.size() + n > room && !run.empty()) {
        pieces.push_back(run);
        run.clear();
      }
      run.append(text, i, n);
      i += n;
    }
    if (!run.empty()) pieces.push_back(run);
  }
  std::string out;
  for (const std::string& piece : pieces) {
    // Readers of RFC 2047 ignore white space between adjacent encoded words, so the fold adds
    // nothing to the text.
    if (!out.empty()) out += "\r\n ";
    out += prefix + Base64Encode(piece) + "?=";
  }
  return out;
}

void DecodeMimeHeader(std::string& out, std::size_t outSize, std::string_view value, std::string& prefix) {
  Decode(Target::kLocal, out, outSize, value, prefix);
}

void DecodeMimeHeaderToJis(std::string& out, std::size_t outSize, std::string_view value,
                           std::string& prefix) {
  Decode(Target::kJis, out, outSize, value, prefix);
}

void DecodeMimeHeaderRaw(std::string& out, std::size_t outSize, std::string_view value) {
  std::string prefix;
  Decode(Target::kRaw, out, outSize, value, prefix);
}

void ReadHeaderField(std::string_view fieldName, const std::filesystem::path& file, std::string& out,
                     std::size_t outSize) {
  out.clear();
  std::string_view name = fieldName;
  if (name.ends_with(':')) name.remove_suffix(1);
  // Lines are read up to 1023 octets; a line of no field does not end the
  // scan, which looks at every field of the header.
  HeaderReader reader(HeaderLimits{kHeaderLineText, 65536, false});
  bool previous = false;  // the field before was the one collected
  std::string decoded, prefix;
  ReadFileHeader(file, reader, [&](const HeaderField& field) {
    const bool named = field.Is(name);
    if (named) {
      const std::vector<std::string_view> lines = field.Lines();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // The field repeated right after itself is taken whole, name
        // included.
        std::string_view piece = i == 0 && previous ? CutAtLineEnd(field.raw) : lines[i];
        // Continuation lines lose their leading blanks, so the pieces are joined without a gap.
        piece = SkipBlanks(piece);
        if (piece.empty()) continue;
        // Each line is decoded by itself, within kWordSize, so an encoded word is recognised only
        // when it stands whole in one line.
        DecodeMimeHeaderToJis(decoded, kWordSize, piece, prefix);
        if (out.size() + decoded.size() < outSize) out += decoded;
      }
    }
    // Another field in between resets this; a later field of the same name then adds its lines
    // without its name.
    previous = named;
    return true;
  });
}

}  // namespace orvel::common
