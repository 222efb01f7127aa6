// Detection of binary text, line ends and the Japanese code of a text.
#include <gtest/gtest.h>

#include <string>

#include "kanji/code_detection.h"

using namespace orvel::kanji;

namespace {

// Feeds byte strings to the detection functions and compares the returned code, verdict or line
// end with the expected one. Bytes only reinterprets the string's own buffer, so the pointer is
// good while that string lives; a temporary lasts just long enough for the call it appears in. The
// length is passed separately because some texts hold zero bytes. DetectKanjiCode runs twice for
// each row, since its last argument changes the answer for undecided texts.
const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The two expected codes differ only in rows that stay undecided: without standard output the
// answer is kUndecided, with it kShiftJis. A row's bytes come from a C literal, so a zero byte in
// a new row would cut it short.
struct CodeCase {
  const char* name;
  std::string bytes;
  KanjiCode without_stdout;
  KanjiCode with_stdout;
};

TEST(DetectKanjiCode, DecidesByTheFirstDecidingBytes) {
  // With 1,100 filler bytes the pair 82 a0 falls outside the range searched, so the row ends as
  // EUC, like a kana pair standing alone.
  const std::string ascii_1k(1100, 'a');
  const CodeCase cases[] = {
      {"empty", "", KanjiCode::kNoKanji, KanjiCode::kNoKanji},
      {"ascii", "Hello, world\r\n", KanjiCode::kNoKanji, KanjiCode::kNoKanji},
      {"jis kanji-in $B", "a\x1b$B0!\x1b(B", KanjiCode::kJis, KanjiCode::kJis},
      {"jis kanji-in $@", "\x1b$@0!", KanjiCode::kJis, KanjiCode::kJis},
      {"jis kanji-in K", "\x1bK0!", KanjiCode::kJis, KanjiCode::kJis},
      {"escape to ascii only", "\x1b(Babc", KanjiCode::kNoKanji, KanjiCode::kNoKanji},
      {"escape then 8-bit looked at again", "\x1b\x88\x9f", KanjiCode::kShiftJis, KanjiCode::kShiftJis},
      {"escape $ then 8-bit looked at again", "\x1b$\xb0\xe1", KanjiCode::kEucJp, KanjiCode::kEucJp},
      {"escape cut short", "\x1b$", KanjiCode::kNoKanji, KanjiCode::kNoKanji},
      {"sjis kanji", "\x88\x9f", KanjiCode::kShiftJis, KanjiCode::kShiftJis},
      {"sjis hiragana 82 a0", "\x82\xa0", KanjiCode::kShiftJis, KanjiCode::kShiftJis},
      {"8e with kana is only a mark", "\x8e\xb1", KanjiCode::kShiftJis, KanjiCode::kShiftJis},
      {"8e with sjis trail", "\x8e\x40", KanjiCode::kShiftJis, KanjiCode::kShiftJis},
      {"euc kanji", "\xc6\xfc\xcb\xdc", KanjiCode::kEucJp, KanjiCode::kEucJp},
      {"kana pair alone is euc", "\xa4\xa2", KanjiCode::kEucJp, KanjiCode::kEucJp},
      {"kana pair then 82 a0 is sjis", "\xa4\xa2 \x82\xa0", KanjiCode::kShiftJis, KanjiCode::kShiftJis},
      {"kana pair then jis escape", "\xb1\xb2 \x1b$B", KanjiCode::kJis, KanjiCode::kJis},
      {"kana pair then e0 byte", "\xb1\xb2\xb3\xe0", KanjiCode::kEucJp, KanjiCode::kEucJp},
      // Only the first 1,024 bytes after the pair are looked at.
      {"kana pair, sjis too far", "\xb1\xb2" + ascii_1k + "\x82\xa0", KanjiCode::kEucJp, KanjiCode::kEucJp},
      {"e0 pairs undecided", "\xe0\xa1\xe0\xa1", KanjiCode::kUndecided, KanjiCode::kShiftJis},
      {"e0 pair and 8e mark undecided", "\xe0\xa1\x8e\xb1", KanjiCode::kUndecided, KanjiCode::kShiftJis},
      {"e0 with fd is euc", "\xe0\xfd", KanjiCode::kEucJp, KanjiCode::kEucJp},
      {"e0 with low trail is sjis", "\xe0\x40", KanjiCode::kShiftJis, KanjiCode::kShiftJis},
      {"fe then e0 is euc", "\xfe\xe0", KanjiCode::kEucJp, KanjiCode::kEucJp},
      {"lone lead byte", "abc\x88", KanjiCode::kNoKanji, KanjiCode::kNoKanji},
      {"a0 and ff pass", "\xa0\xff\x80", KanjiCode::kNoKanji, KanjiCode::kNoKanji},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectKanjiCode(Bytes(c.bytes), c.bytes.size(), false), c.without_stdout) << c.name;
    EXPECT_EQ(DetectKanjiCode(Bytes(c.bytes), c.bytes.size(), true), c.with_stdout) << c.name;
  }
}

TEST(ResolveKanaPairs, LooksAtNoMoreThan1024Bytes) {
  // Byte 82 lands at index 1023, the last one inside the limit, and its trail a0 at 1024, outside
  // it. Removing one filler byte moves the pair to 1022 and 1023, and it then decides for
  // Shift-JIS.
  std::string s(1023, 'a');
  EXPECT_EQ(ResolveKanaPairs(Bytes(s + "\x82\xa0"), s.size() + 2), KanjiCode::kEucJp)
      << "the trail byte lies beyond the limit";
  s.pop_back();
  EXPECT_EQ(ResolveKanaPairs(Bytes(s + "\x82\xa0"), s.size() + 2), KanjiCode::kShiftJis);
  EXPECT_EQ(ResolveKanaPairs(Bytes("\x82\xa0"), 2), KanjiCode::kShiftJis);
  // Skipping the 82 after 8e leaves a lone a0, which decides nothing, so the answer stays EUC.
  EXPECT_EQ(ResolveKanaPairs(Bytes("\x8e\x82\xa0"), 3), KanjiCode::kEucJp)
      << "the byte after 8e is passed over";
}

TEST(IsBinaryText, MoreThanOneControlByteIn32) {
  // In 64 bytes two control bytes are exactly one in 32 and still text; the third tips it to
  // binary.
  std::string three(64, 'x');
  three[3] = three[20] = three[40] = '\0';
  std::string two(64, 'x');
  two[3] = two[40] = '\0';
  EXPECT_TRUE(IsBinaryText(Bytes(three), three.size()));
  EXPECT_FALSE(IsBinaryText(Bytes(two), two.size()));

  // Text controls do not count.
  const std::string text_controls = "\a\b\t\n\f\r\x0e\x0f\x1a\x1b";
  EXPECT_FALSE(IsBinaryText(Bytes(text_controls), text_controls.size()));
  const std::string counted = "\x01\x0b\x10\x19\x1c\x1f";
  EXPECT_TRUE(IsBinaryText(Bytes(counted), counted.size()));

  // Only the first 1,024 bytes are looked at.
  std::string late(1024, 'x');
  // Over all 1,224 bytes the 200 zeros would be far above one in 32, so a false result shows that
  // they were not counted.
  late += std::string(200, '\0');
  EXPECT_FALSE(IsBinaryText(Bytes(late), late.size()));
  EXPECT_FALSE(IsBinaryText(Bytes(""), 0));
}

// In "a\rb\n" the CR is followed by another byte and decides for kCr. In "abc\r" nothing follows
// to tell a lone CR from the start of a CR LF, and the result is kKeep.
TEST(DetectLineEnd, FirstLineEndDecides) {
  const struct {
    std::string text;
    LineEnd found;
  } cases[] = {
      {"", LineEnd::kKeep},         {"abc", LineEnd::kKeep},  {"a\nb\r\n", LineEnd::kLf},
      {"a\r\nb\n", LineEnd::kCrLf}, {"a\rb\n", LineEnd::kCr}, {"abc\r", LineEnd::kKeep},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DetectLineEnd(Bytes(c.text), c.text.size()), c.found) << c.text;
  }
}

}  // namespace
