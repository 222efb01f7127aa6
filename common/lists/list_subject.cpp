/*
 * Rewrites a list message's subject so that it carries one current tag in front instead of a pile
 * of old ones. ShapeOf splits the pattern into the fixed text around its number field, FindTag
 * looks for that shape, and RemoveOldTags joins what lies between the hits. WriteListSubject runs
 * these on the decoded subject, then adds the new tag and encodes the rest. Cuts are made on
 * character boundaries, since half a double-byte character would spoil the text after it.
 */
#include "common/lists/list_subject.h"

#include <cstdlib>

#include "common/mailtext/base64.h"
#include "common/mailtext/code_page_text.h"
#include "common/mailtext/match.h"
#include "common/mailtext/mime_header.h"

namespace orvel::common {
namespace {

// Counted in bytes and for the cleaned subject alone; the new tag comes on top.
constexpr std::size_t kSubjectLimit = 128;

// For "[ml %05d] " before is "[ml ", width 5 and after "] ", which makes a length of 4 + 5 + 2 =
// 11 bytes.
struct TagShape {
  std::string_view before;  // text before "%" (the whole pattern without a field)
  std::string_view after;   // text after the "d"
  std::size_t width = 0;
  bool field = false;
  [[nodiscard]] std::size_t length() const { return before.size() + width + after.size(); }
};

TagShape ShapeOf(std::string_view pattern) {
  TagShape shape;
  std::size_t pct = pattern.find('%');
  if (pct == std::string_view::npos) {
    shape.before = pattern;
    return shape;
  }
  shape.field = true;
  shape.before = pattern.substr(0, pct);
  std::size_t i = pct + 1;
  while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
    // Growth stops once the width reaches 1000, so it cannot exceed 9999 or overflow, however many
    // digits follow.
    if (shape.width < 1000) shape.width = shape.width * 10 + static_cast<std::size_t>(pattern[i] - '0');
    ++i;
  }
  std::size_t d = pattern.find('d', pct);
  shape.after = d == std::string_view::npos ? std::string_view() : pattern.substr(d + 1);
  return shape;
}

// A tag of the list starts at pos when the text after the field follows at
// its place.
bool IsTagAt(std::string_view subject, const TagShape& shape, std::size_t pos) {
  std::size_t at = pos + shape.before.size() + shape.width;
  // The length is tested first because substr throws when its start lies beyond the end.
  return at + shape.after.size() <= subject.size() && subject.substr(at, shape.after.size()) == shape.after;
}

std::size_t FindTag(std::string_view subject, const TagShape& shape, std::size_t from) {
  // A pattern such as "%d" leaves a shape of length 0 that would match everywhere, and
  // RemoveOldTags would never move forward.
  if (shape.before.empty() && shape.after.empty() && shape.width == 0) return std::string_view::npos;
  for (std::size_t p = subject.find(shape.before, from); p != std::string_view::npos && p <= subject.size();
       p = subject.find(shape.before, p + 1)) {
    if (IsTagAt(subject, shape, p)) return p;
    if (p == subject.size()) break;
  }
  return std::string_view::npos;
}

// Cuts from the start of the segment through each mark, so text in front of a mark goes as well:
// "old Re: news" becomes "news".
std::string WithoutReplyMarks(std::string segment) {
  for (std::string_view mark : {"RE:", "Re:", "re:", "rE:"}) {
    for (std::size_t p = segment.find(mark); p != std::string::npos; p = segment.find(mark)) {
      std::size_t cut = p + mark.size();
      if (cut < segment.size() && segment[cut] == ' ') ++cut;
      segment.erase(0, cut);
    }
  }
  return segment;
}

// The longest head of text within limit bytes that ends on a character
// boundary: ISO-2022-JP text (it holds ESC) is cut outside escape sequences
// and double-byte pairs and closed with ESC ( B; other text is taken as code
// page 932.
std::string HeadWithin(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  if (text.find('\x1B') != std::string_view::npos) {
    constexpr std::string_view kToAscii = "\x1B(B";
    if (limit < kToAscii.size()) return {};
    // good and goodTwoByte describe the last accepted cut; twoByte may already have changed for a
    // step that no longer fits.
    std::size_t i = 0, good = 0;
    bool twoByte = false, goodTwoByte = false;
    while (i < text.size()) {
      std::size_t step = 1;
      if (text[i] == '\x1B') {
        // ESC $ ( and its final byte take four bytes, the other sequences three, such as ESC $ B
        // or ESC ( B.
        step =
            (i + 1 < text.size() && text[i + 1] == '$' && i + 2 < text.size() && text[i + 2] == '(') ? 4 : 3;
        if (i + 1 < text.size()) twoByte = text[i + 1] == '$';
      } else if (twoByte && static_cast<unsigned char>(text[i]) >= 0x21) {
        step = 2;
      }
      if (i + step > text.size()) break;
      // Three bytes stay reserved for the closing sequence. With a limit of 10, ESC $ B and two
      // pairs make 7 bytes, and ESC ( B fills it to 10; a third pair would need 12.
      if (i + step + kToAscii.size() > limit) break;
      i += step;
      good = i;
      goodTwoByte = twoByte;
    }
    std::string head(text.substr(0, good));
    if (goodTwoByte) head += kToAscii;
    return head;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // These ranges are the lead bytes of code page 932; half-width katakana between them are
    // single bytes. A pair that would cross the limit is left out whole.
    std::size_t step = ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return std::string(text.substr(0, i));
}

std::string RemoveOldTags(const std::string& subject, const TagShape& shape) {
  const std::size_t first = FindTag(subject, shape, 0);
  // Without an old tag the subject goes back uncut.
  if (first == std::string::npos) return subject;
  std::string result = HeadWithin(std::string_view(subject).substr(0, first), kSubjectLimit);
  std::size_t segStart = first + shape.length();
  while (true) {
    std::size_t next = FindTag(subject, shape, segStart);
    std::string segment =
        subject.substr(segStart, next == std::string::npos ? std::string::npos : next - segStart);
    segment = WithoutReplyMarks(std::move(segment));
    // With "[ml %03d] ", "[ml 007] Re: [ml 006] Hi" leaves an empty segment, which is dropped, and
    // then "Hi". The size test also keeps the subtraction from going below zero.
    if (!segment.empty() && segment != " " && result.size() < kSubjectLimit)
      result += HeadWithin(segment, kSubjectLimit - result.size());
    if (next == std::string::npos) break;
    segStart = next + shape.length();
  }
  return result;
}

}  // namespace

void WriteListSubject(std::string& line, std::string_view pattern, std::string_view tag, std::string& subject,
                      std::string_view encodedPrefix) {
  // No tag, encoding or CR LF is added in this case.
  if (pattern.empty()) {
    line += subject;
    return;
  }
  const TagShape shape = ShapeOf(pattern);
  std::string cleaned = CleanHeaderText(subject);
  // If the first place that looks like a tag does not fit the shape, as "[ml x] Hi" for "[ml
  // %03d]", no tags are removed at all.
  std::size_t firstBefore = cleaned.find(shape.before);
  const bool misplaced =
      shape.field && firstBefore != std::string::npos && !IsTagAt(cleaned, shape, firstBefore);
  if (!misplaced) cleaned = RemoveOldTags(cleaned, shape);

  line += tag;
  if (encodedPrefix.empty()) {
    line += cleaned;
  } else {
    std::string body;
    std::string wordPrefix;
    const std::size_t room = cleaned.size() * 4 + 16;
    if (encodedPrefix.size() >= 7 && FindNoCase(encodedPrefix.substr(0, 7), "=?utf-7") == 0) {
      AcpToUtf7(cleaned, body, room);
      wordPrefix = "=?utf-7?B?";
    } else if (encodedPrefix.size() >= 7 && FindNoCase(encodedPrefix.substr(0, 7), "=?utf-8") == 0) {
      AcpToUtf8(cleaned, body, room);
      wordPrefix = "=?utf-8?B?";
    } else {
      // The body is always written as Base64, so a prefix that announces Q must be changed to B or
      // readers would decode it wrongly.
      wordPrefix = encodedPrefix;
      if (wordPrefix.ends_with("?Q?") || wordPrefix.ends_with("?q?"))
        wordPrefix.replace(wordPrefix.size() - 2, 1, "B");
      body = cleaned;
    }
    line += wordPrefix;
    line += Base64Encode(body);
    line += "?=";
  }
  line += "\r\n";
  subject = std::string(tag) + cleaned;
}

}  // namespace orvel::common
