/*
 * Converts text between numbered code pages and UTF-16. Both entry points resolve code page 0,
 * hand 50220-50222 to the ISO-2022-JP routines, and run the rest through an iconv handle opened
 * for that one call. Those routines call back here with 932 or 20932, which do not take that
 * branch again, so the recursion ends there. Decoding gives up at the first bad sequence, while
 * encoding writes '?' and goes on.
 */
#include "platform/codepage/codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/codepage/iso2022jp.h"

namespace orvel::platform {
namespace {

struct CodePageName {
  unsigned codePage;
  const char* iconvName;
};

// The one table of code page numbers and the iconv names behind them.
// 50220-50222 are listed for completeness; they convert in iso2022jp.cpp.
constexpr CodePageName kCodePages[] = {
    {932, "CP932"},         {20932, "EUC-JP"},      {51932, "EUC-JP"},     {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"}, {65000, "UTF-7"},      {65001, "UTF-8"},
    {20127, "ASCII"},       {1250, "CP1250"},       {1251, "CP1251"},      {1252, "CP1252"},
    {1253, "CP1253"},       {1254, "CP1254"},       {1255, "CP1255"},      {1256, "CP1256"},
    {1257, "CP1257"},       {1258, "CP1258"},       {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"},
    {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},  {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},  {862, "CP862"},         {874, "CP874"},        {50225, "ISO-2022-KR"},
    {51949, "EUC-KR"},      {950, "CP950"},         {936, "CP936"},        {20866, "KOI8-R"},
};

// Naming the byte order keeps iconv from writing a byte order mark or expecting one, as plain
// "UTF-16" may.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

unsigned Resolve(unsigned codePage) { return codePage == kCodePageLocal ? kLocalCodePage : codePage; }

bool IsIso2022Jp(unsigned codePage) { return codePage >= 50220 && codePage <= 50222; }

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports failure as the handle (iconv_t)-1.
  [[nodiscard]] bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  [[nodiscard]] iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Runs iconv over in[pos..] into out until the input ends or iconv stops with
// an error other than a full output buffer; returns that errno (0 at the end).
int Pump(iconv_t cd, const char* in, std::size_t inLen, std::size_t& pos, std::string& out) {
  while (pos < inLen) {
    char chunk[4096];
    char* src = const_cast<char*>(in + pos);
    std::size_t srcLeft = inLen - pos;
    char* dst = chunk;
    std::size_t dstLeft = sizeof chunk;
    std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // errno is saved at once, because the append below may allocate and change it.
    int err = (r == static_cast<std::size_t>(-1)) ? errno : 0;
    out.append(chunk, static_cast<std::size_t>(dst - chunk));
    // pos now stands at the first byte not converted. WideCharToMultiByte relies on this to find
    // the character that stopped iconv.
    pos = inLen - srcLeft;
    // E2BIG only means that chunk is full. Its bytes are already in out, so the loop goes on from
    // pos.
    if (err != 0 && err != E2BIG) return err;
  }
  return 0;
}

// Writes whatever closes a stateful encoding (an escape back to ASCII).
void Reset(iconv_t cd, std::string& out) {
  char chunk[64];
  char* dst = chunk;
  std::size_t dstLeft = sizeof chunk;
  // A null input makes iconv write the closing sequence and return to its initial state; a
  // stateless encoding writes nothing.
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(chunk, static_cast<std::size_t>(dst - chunk));
}

}  // namespace

const char* CodePageIconvName(unsigned codePage) {
  codePage = Resolve(codePage);
  for (const auto& entry : kCodePages)
    if (entry.codePage == codePage) return entry.iconvName;
  return nullptr;
}

ConvertStatus MultiByteToWideChar(unsigned codePage, std::string_view bytes, std::u16string& out) {
  out.clear();
  codePage = Resolve(codePage);
  try {
    if (IsIso2022Jp(codePage)) return DecodeIso2022Jp(bytes, out);
    const char* name = CodePageIconvName(codePage);
    if (name == nullptr) return ConvertStatus::kUnsupported;
    Iconv cd(kUtf16, name);
    // A code page can be in the table and still be unknown to the installed iconv.
    if (!cd.ok()) return ConvertStatus::kUnsupported;
    std::string raw;
    std::size_t pos = 0;
    if (Pump(cd.get(), bytes.data(), bytes.size(), pos, raw) != 0) return ConvertStatus::kInvalid;
    out.assign(raw.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
      char16_t unit;
      // raw holds bytes in native order, so memcpy rebuilds each unit without an aliasing or
      // alignment problem. In 932 the bytes 82 A0 give two raw bytes and one unit, U+3042.
      std::memcpy(&unit, raw.data() + 2 * i, 2);
      out[i] = unit;
    }
    return ConvertStatus::kOk;
  } catch (const std::bad_alloc&) {
    out.clear();
    return ConvertStatus::kNoMemory;
  }
}

ConvertStatus WideCharToMultiByte(unsigned codePage, std::u16string_view text, std::string& out) {
  out.clear();
  codePage = Resolve(codePage);
  try {
    if (IsIso2022Jp(codePage)) return EncodeIso2022Jp(codePage, text, out);
    const char* name = CodePageIconvName(codePage);
    if (name == nullptr) return ConvertStatus::kUnsupported;
    Iconv cd(name, kUtf16);
    if (!cd.ok()) return ConvertStatus::kUnsupported;
    const char* in = reinterpret_cast<const char*>(text.data());
    // Pump counts in bytes, so pos and inLen are twice the index in units.
    const std::size_t inLen = text.size() * 2;
    std::size_t pos = 0;
    while (pos < inLen) {
      // Pump appends to out, so the text before and after a replaced character joins up.
      int err = Pump(cd.get(), in, inLen, pos, out);
      if (err == 0) break;
      // A character the code page lacks, or a broken surrogate: close any
      // shift state, put the default character, and go on after it.
      Reset(cd.get(), out);
      out.push_back('?');
      std::size_t unit = pos / 2;
      char16_t c = text[unit];
      // A whole surrogate pair costs one '?': D83D DE00 skips 4 bytes, a lone D83D skips 2. The
      // length test keeps the look ahead inside the text.
      bool pair = c >= 0xD800 && c <= 0xDBFF && unit + 1 < text.size() && text[unit + 1] >= 0xDC00 &&
                  text[unit + 1] <= 0xDFFF;
      pos += pair ? 4 : 2;
    }
    // Text in UTF-7 or ISO-2022-KR can end inside a shifted run, which has to be closed even when
    // nothing failed.
    Reset(cd.get(), out);
    return ConvertStatus::kOk;
  } catch (const std::bad_alloc&) {
    out.clear();
    return ConvertStatus::kNoMemory;
  }
}

}  // namespace orvel::platform
