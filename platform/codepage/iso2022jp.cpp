/*
 * Translates between 7-bit ISO-2022-JP and UTF-16 by way of code page 932. The encoder makes 932
 * bytes first, then rewrites them as JIS bytes, with an escape or shift only where the character
 * set changes. The decoder collects 932 bytes in a pending buffer and converts them in runs; JIS X
 * 0212 characters go through code page 20932 one at a time. When encoding, the three code pages
 * differ only in half-width katakana: 50220 widens them, 50221 uses ESC ( I, and 50222 uses SO and
 * SI. The decoder accepts all these forms.
 */
#include "platform/codepage/iso2022jp.h"

#include <unordered_map>

#include "platform/codepage/jis_arithmetic.h"

namespace orvel::platform {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kSo = 0x0E;
constexpr char kSi = 0x0F;

// Full-width forms of the half-width katakana U+FF61..U+FF9F, one for one
// (the voiced sound marks stay separate characters).
constexpr char16_t kWideKana[] = {
    u'\u3002', u'\u300C', u'\u300D', u'\u3001', u'\u30FB', u'\u30F2', u'\u30A1', u'\u30A3', u'\u30A5',
    u'\u30A7', u'\u30A9', u'\u30E3', u'\u30E5', u'\u30E7', u'\u30C3', u'\u30FC', u'\u30A2', u'\u30A4',
    u'\u30A6', u'\u30A8', u'\u30AA', u'\u30AB', u'\u30AD', u'\u30AF', u'\u30B1', u'\u30B3', u'\u30B5',
    u'\u30B7', u'\u30B9', u'\u30BB', u'\u30BD', u'\u30BF', u'\u30C1', u'\u30C4', u'\u30C6', u'\u30C8',
    u'\u30CA', u'\u30CB', u'\u30CC', u'\u30CD', u'\u30CE', u'\u30CF', u'\u30D2', u'\u30D5', u'\u30D8',
    u'\u30DB', u'\u30DE', u'\u30DF', u'\u30E0', u'\u30E1', u'\u30E2', u'\u30E4', u'\u30E6', u'\u30E8',
    u'\u30E9', u'\u30EA', u'\u30EB', u'\u30EC', u'\u30ED', u'\u30EF', u'\u30F3', u'\u309B', u'\u309C',
};
// The encoder indexes the table with c - 0xFF61, so it must have exactly 63 entries.
static_assert(sizeof kWideKana / sizeof kWideKana[0] == 0xFF9F - 0xFF61 + 1);

// Code page 932 holds some characters twice: the IBM extensions (lead bytes
// FA-FC, whose JIS rows lie beyond 94) repeat characters of JIS row 2, NEC
// row 13 and the NEC-selected IBM extensions (lead bytes ED-EE, JIS rows
// 89-92). Encoders prefer the IBM codes; for JIS the code with a valid row is
// needed. Built once from the code page itself.
const std::unordered_map<char16_t, std::uint16_t>& JisRepresentable() {
  // The map is never deleted, so it stays valid for code that runs during program exit.
  // Initialisation of a local static runs once, even with several threads.
  static const auto* table = [] {
    auto* map = new std::unordered_map<char16_t, std::uint16_t>();
    // The order matters, because emplace keeps the first code found for a character. U+2252 is at
    // 81E0 (row 2) and 8790 (row 13), and 81E0 wins.
    for (std::uint8_t lead : {0x81, 0x87, 0xED, 0xEE}) {
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        // 7F is not a trail byte in Shift-JIS.
        if (trail == 0x7F) continue;
        const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        std::u16string u;
        if (MultiByteToWideChar(932, std::string_view(pair, 2), u) != ConvertStatus::kOk || u.size() != 1)
          continue;
        map->emplace(u[0], static_cast<std::uint16_t>(lead << 8 | trail));
      }
    }
    return map;
  }();
  return *table;
}

// JIS bytes for a 932 double-byte code, or false when it has no JIS form
// (user-defined area, IBM extension without a twin).
bool CodeToJis(std::uint8_t s1, std::uint8_t s2, std::uint8_t& j1, std::uint8_t& j2) {
  // The plain arithmetic comes first, and the table is consulted only when the result falls
  // outside JIS. FA5C (U+7E8A) has no valid row, but its twin ED40 gives 79 21.
  SjisToJisPair(s1, s2, j1, j2);
  if (IsJisByte(j1) && IsJisByte(j2)) return true;
  const char pair[2] = {static_cast<char>(s1), static_cast<char>(s2)};
  std::u16string u;
  if (MultiByteToWideChar(932, std::string_view(pair, 2), u) != ConvertStatus::kOk || u.size() != 1)
    return false;
  const auto& twins = JisRepresentable();
  auto it = twins.find(u[0]);
  if (it == twins.end()) return false;
  SjisToJisPair(static_cast<std::uint8_t>(it->second >> 8), static_cast<std::uint8_t>(it->second & 0xFF), j1,
                j2);
  return IsJisByte(j1) && IsJisByte(j2);
}

}  // namespace

ConvertStatus EncodeIso2022Jp(unsigned codePage, std::u16string_view text, std::string& out) {
  out.clear();
  std::u16string source(text);
  // Widening has to happen before the conversion to 932, where half-width katakana would become
  // single bytes. U+FF76 has index 21 and becomes U+30AB.
  if (codePage == 50220)
    for (auto& c : source)
      if (c >= 0xFF61 && c <= 0xFF9F) c = kWideKana[c - 0xFF61];
  std::string sjis;
  // Characters that 932 lacks are already '?' after this call, so the loop below sees only 932
  // bytes.
  ConvertStatus st = WideCharToMultiByte(932, source, sjis);
  if (st != ConvertStatus::kOk) return st;

  enum class Mode { kAscii, kKanji, kKana } mode = Mode::kAscii;
  bool shifted = false;  // 50222: inside SO
  // Returns to ASCII from any state. shifted is true only while mode is kAscii, so at most one of
  // the two branches writes something.
  auto toAscii = [&] {
    if (shifted) {
      out.push_back(kSi);
      shifted = false;
    }
    if (mode != Mode::kAscii) {
      out += {kEsc, '(', 'B'};
      mode = Mode::kAscii;
    }
  };
  for (std::size_t i = 0; i < sjis.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(sjis[i]);
    if (b < 0x80) {
      toAscii();
      out.push_back(static_cast<char>(b));
    } else if (b >= 0xA1 && b <= 0xDF && codePage != 50220) {
      const char seven = static_cast<char>(b - 0x80);
      if (codePage == 50221) {
        if (mode != Mode::kKana) {
          out += {kEsc, '(', 'I'};
          mode = Mode::kKana;
        }
      } else {
        if (mode != Mode::kAscii) {
          out += {kEsc, '(', 'B'};
          mode = Mode::kAscii;
        }
        if (!shifted) {
          out.push_back(kSo);
          shifted = true;
        }
      }
      out.push_back(seven);
    } else if (IsSjisLead(b) && i + 1 < sjis.size() && IsSjisTrail(static_cast<std::uint8_t>(sjis[i + 1]))) {
      std::uint8_t j1, j2;
      const bool ok = CodeToJis(b, static_cast<std::uint8_t>(sjis[i + 1]), j1, j2);
      // The trail byte is passed before the result is tested, so a pair without a JIS form gives
      // one '?' and its second byte is not read as a new character.
      ++i;
      if (!ok) {
        toAscii();
        out.push_back('?');
        continue;
      }
      if (shifted) {
        out.push_back(kSi);
        shifted = false;
      }
      // Neighbouring kanji share one escape: U+3042 U+3044 become ESC $ B, 24 22 24 24, and the
      // closing ESC ( B comes from toAscii.
      if (mode != Mode::kKanji) {
        out += {kEsc, '$', 'B'};
        mode = Mode::kKanji;
      }
      out.push_back(static_cast<char>(j1));
      out.push_back(static_cast<char>(j2));
    } else {
      toAscii();
      out.push_back('?');
    }
  }
  // ISO-2022-JP text has to end in ASCII, so that whatever follows it is read correctly.
  toAscii();
  return ConvertStatus::kOk;
}

ConvertStatus DecodeIso2022Jp(std::string_view bytes, std::u16string& out) {
  out.clear();
  enum class Mode { kAscii, kKanji, kKanji0212, kKana } mode = Mode::kAscii;
  bool shifted = false;
  std::string pending;  // text in code page 932 not yet decoded
  // Converts the collected 932 bytes and appends them to out. It must run before anything else is
  // appended to out, or characters would change places.
  auto flush = [&]() -> bool {
    if (pending.empty()) return true;
    std::u16string part;
    if (MultiByteToWideChar(932, pending, part) != ConvertStatus::kOk) return false;
    out += part;
    pending.clear();
    return true;
  };
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == static_cast<std::uint8_t>(kEsc)) {
      // For an ESC at the very end rest is empty, no sequence matches, and the input is invalid.
      std::string_view rest = bytes.substr(i + 1);
      auto starts = [&](std::string_view s) { return rest.substr(0, s.size()) == s; };
      // The Roman sets J and H are read as ASCII. i moves 2 here and the loop adds 1, which passes
      // the three bytes of the sequence.
      if (starts("(B") || starts("(J") || starts("(H")) {
        mode = Mode::kAscii;
        i += 2;
      } else if (starts("(I")) {
        mode = Mode::kKana;
        i += 2;
      } else if (starts("$@") || starts("$B")) {
        mode = Mode::kKanji;
        i += 2;
      } else if (starts("$(B") || starts("$(@")) {
        mode = Mode::kKanji;
        i += 3;
      } else if (starts("$(D")) {
        mode = Mode::kKanji0212;
        i += 3;
      } else if (starts("&@")) {
        i += 2;  // revision announcer before ESC $ B
      } else {
        return ConvertStatus::kInvalid;
      }
      continue;
    }
    if (b >= 0x80) return ConvertStatus::kInvalid;
    if (b == static_cast<std::uint8_t>(kSo)) {
      // SO leaves mode alone, so SI goes back to the set that the last escape chose.
      shifted = true;
      continue;
    }
    if (b == static_cast<std::uint8_t>(kSi)) {
      shifted = false;
      continue;
    }
    // This holds in every mode and changes none, so a line break inside a kanji run does not end
    // the run.
    if (!IsJisByte(b)) {  // controls, blank and DEL stand for themselves
      pending.push_back(static_cast<char>(b));
      continue;
    }
    if (shifted || mode == Mode::kKana) {
      // Katakana fill only 21-5F. Adding 0x80 undoes the encoder's step: 36 becomes B6, which 932
      // decodes to U+FF76.
      if (b > 0x5F) return ConvertStatus::kInvalid;
      pending.push_back(static_cast<char>(b + 0x80));
    } else if (mode == Mode::kAscii) {
      pending.push_back(static_cast<char>(b));
    } else {
      // A kanji cut off after its first byte, or followed by a control or an escape, makes the
      // input invalid.
      if (i + 1 >= n || !IsJisByte(static_cast<std::uint8_t>(bytes[i + 1]))) return ConvertStatus::kInvalid;
      const auto t = static_cast<std::uint8_t>(bytes[++i]);
      if (mode == Mode::kKanji) {
        std::uint8_t s1, s2;
        // 24 22 becomes 82 A0, which a later flush turns into U+3042.
        JisToSjisPair(b, t, s1, s2);
        pending.push_back(static_cast<char>(s1));
        pending.push_back(static_cast<char>(s2));
      } else {
        // JIS X 0212 has no place in 932, so this character goes straight to out, after the text
        // still waiting in pending.
        if (!flush()) return ConvertStatus::kInvalid;
        // EUC-JP writes JIS X 0212 as 8F and then both bytes with the high bit set: 30 21 becomes
        // 8F B0 A1.
        const char euc[3] = {static_cast<char>(0x8F), static_cast<char>(b | 0x80),
                             static_cast<char>(t | 0x80)};
        std::u16string part;
        if (MultiByteToWideChar(20932, std::string_view(euc, 3), part) != ConvertStatus::kOk)
          return ConvertStatus::kInvalid;
        out += part;
      }
    }
  }
  if (!flush()) return ConvertStatus::kInvalid;
  return ConvertStatus::kOk;
}

}  // namespace orvel::platform
