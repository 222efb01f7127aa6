/*
 * Converts text between two code pages by way of UTF-16. The public functions only choose the
 * source and target and end in Convert, which does the work, fits the result into the caller's
 * size and turns failures into return codes. A result that is too long is shortened by a binary
 * search over the number of characters kept.
 */
#include "common/mailtext/code_page_text.h"

#include <new>

#include "platform/codepage/codepage.h"

namespace orvel::common {
namespace {

using platform::ConvertStatus;

// Every status other than kNoMemory that reaches this point becomes 0.
int Failure(ConvertStatus st, std::string& out) {
  out.clear();
  return st == ConvertStatus::kNoMemory ? -1 : 0;
}

// Number of UTF-16 units in the first `points` code points of text.
std::size_t UnitsOfPoints(std::u16string_view text, std::size_t points) {
  std::size_t i = 0;
  for (; i < text.size() && points > 0; --points) {
    // A surrogate pair counts as one code point of two units. An unpaired surrogate counts as one
    // unit, so the loop still moves forward.
    bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF;
    i += pair ? 2 : 1;
  }
  return i;
}

int Convert(unsigned from, unsigned to, std::string_view text, std::string& out, std::size_t outSize) {
  // text must not view into out, which is cleared before text is read.
  out.clear();
  try {
    if (std::size_t zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    std::u16string wide;
    ConvertStatus st = platform::MultiByteToWideChar(from, text, wide);
    if (st != ConvertStatus::kOk) return Failure(st, out);
    std::string target;
    st = platform::WideCharToMultiByte(to, wide, target);
    if (st != ConvertStatus::kOk) return Failure(st, out);
    const std::size_t needed = target.size() + 1;  // with the terminating zero
    if (outSize == 0) return static_cast<int>(needed + 1);
    const std::size_t room = outSize - 1;
    if (needed <= room) {
      out = std::move(target);
      return static_cast<int>(needed);
    }
    // The text fits but its terminating zero is not covered by room. For "abc", outSize 5 returns
    // 4 above, while outSize 4 stores the same text and returns 3 here.
    if (target.size() <= room) {
      out = std::move(target);
      return static_cast<int>(out.size());
    }
    // Too long: keep the longest run of whole characters whose converted form
    // fits, so that no character is split and shift states are closed.
    std::size_t points = 0;
    for (std::size_t i = 0; i < wide.size(); i += UnitsOfPoints(std::u16string_view(wide).substr(i), 1))
      ++points;
    // lo is the largest count known to fit and hi the largest still possible. With "abcde" and
    // room 3, mid 3 fits, mid 4 does not, and "abc" is kept. If not even one character fits, best
    // stays empty and the result is 0.
    std::size_t lo = 0, hi = points;
    std::string best;
    while (lo < hi) {
      // Rounds up so that mid is above lo; rounded down, lo = mid would repeat forever once hi is
      // lo + 1.
      std::size_t mid = lo + (hi - lo + 1) / 2;
      std::string part;
      // Each try converts the beginning of the UTF-16 text afresh instead of cutting target, whose
      // bytes could end inside a character or an open shift state.
      st = platform::WideCharToMultiByte(to, std::u16string_view(wide).substr(0, UnitsOfPoints(wide, mid)),
                                         part);
      if (st != ConvertStatus::kOk) return Failure(st, out);
      if (part.size() <= room) {
        lo = mid;
        best = std::move(part);
      } else {
        hi = mid - 1;
      }
    }
    out = std::move(best);
    return static_cast<int>(out.size());
  } catch (const std::bad_alloc&) {
    // Covers strings that fail to grow in this function, with the same answer Failure gives for
    // kNoMemory.
    out.clear();
    return -1;
  }
}

}  // namespace

int ConvertAcpUtf7(bool toUtf7, std::string_view text, std::string& out, std::size_t outSize) {
  return toUtf7 ? Convert(platform::kCodePageLocal, platform::kCodePageUtf7, text, out, outSize)
                : Convert(platform::kCodePageUtf7, platform::kCodePageLocal, text, out, outSize);
}

int ConvertAcpUtf8(bool toUtf8, std::string_view text, std::string& out, std::size_t outSize) {
  return toUtf8 ? Convert(platform::kCodePageLocal, platform::kCodePageUtf8, text, out, outSize)
                : Convert(platform::kCodePageUtf8, platform::kCodePageLocal, text, out, outSize);
}

// codePage is the source when toUtf8 is true and the target otherwise.
int ConvertCodePageUtf8(bool toUtf8, unsigned codePage, std::string_view text, std::string& out,
                        std::size_t outSize) {
  return toUtf8 ? Convert(codePage, platform::kCodePageUtf8, text, out, outSize)
                : Convert(platform::kCodePageUtf8, codePage, text, out, outSize);
}

int AcpToUtf7(std::string_view text, std::string& out, std::size_t outSize) {
  return ConvertAcpUtf7(true, text, out, outSize);
}
int Utf7ToAcp(std::string_view text, std::string& out, std::size_t outSize) {
  return ConvertAcpUtf7(false, text, out, outSize);
}
int AcpToUtf8(std::string_view text, std::string& out, std::size_t outSize) {
  return ConvertAcpUtf8(true, text, out, outSize);
}
int Utf8ToAcp(std::string_view text, std::string& out, std::size_t outSize) {
  return ConvertAcpUtf8(false, text, out, outSize);
}
int CodePageToUtf8(unsigned codePage, std::string_view text, std::string& out, std::size_t outSize) {
  return ConvertCodePageUtf8(true, codePage, text, out, outSize);
}
int Utf8ToCodePage(unsigned codePage, std::string_view text, std::string& out, std::size_t outSize) {
  return ConvertCodePageUtf8(false, codePage, text, out, outSize);
}

}  // namespace orvel::common
