// Conversion of one text in memory: the routines between the three codes,
// the options, the QKC defaults, the nkf mode and the 64 KiB limits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kanji/kanji.h"

using orvel::kanji::CodeConvertString;

namespace {

struct Outcome {
  bool ok;
  std::string text;
  std::string message;
};

// Calls the converter as its callers do: an empty element 0, the options,
// then the text.
Outcome Convert(const std::vector<std::string>& options, const std::string& text) {
  std::vector<const char*> argv{""};
  for (const auto& o : options) argv.push_back(o.c_str());
  argv.push_back(text.c_str());
  // With 70000 bytes the buffer is larger than 64 KiB, so a refusal at 65,536 bytes comes from the
  // converter's own limit and not from this size. The '#' filling makes a write visible after a
  // failed call.
  std::vector<char> out(70000, '#');
  Outcome r;
  r.ok = CodeConvertString(static_cast<int>(argv.size()), argv.data(), out.data(), out.size(), r.message);
  // The result is read up to its first zero byte, so cases with zero bytes inside belong to the
  // string overload.
  r.text = r.ok ? std::string(out.data()) : std::string();
  if (!r.ok) {
    EXPECT_EQ(out[0], '#') << "the output buffer must stay untouched on failure";
  }
  return r;
}

// Sets QKC for one block. The environment belongs to the whole process, and the destructor removes
// the variable instead of putting back an earlier value, so scopes must not be nested.
class ScopedQkc {
 public:
  explicit ScopedQkc(const char* value) { setenv("QKC", value, 1); }
  ~ScopedQkc() { unsetenv("QKC"); }
};

struct Case {
  const char* name;
  std::vector<std::string> options;
  std::string in;
  std::string out;
};

// Clears QKC first, since its options would act as defaults for the cases. A failed conversion
// ends the table at once, while a wrong text is noted and the next case still runs.
void RunCases(const std::vector<Case>& cases) {
  unsetenv("QKC");
  for (const auto& c : cases) {
    const Outcome r = Convert(c.options, c.in);
    ASSERT_TRUE(r.ok) << c.name << ": " << r.message;
    EXPECT_EQ(r.text, c.out) << c.name;
  }
}

TEST(KanjiStringMode, ConvertsBetweenTheThreeCodes) {
  // Literals are split where a hex escape meets a letter from a to f: "\xbf" "a" is two bytes, but
  // written together the escape would swallow the a. The codes can be checked by hand: JIS 0x30
  // 0x21 ("0!") with the high bit set on both bytes is EUC 0xB0 0xA1.
  RunCases({
      {"jis to sjis", {"-s"}, "\x1b$B0!\x1b(B", "\x88\x9f"},
      {"jis to euc", {"-e"}, "\x1b$B0!\x1b(B", "\xb0\xa1"},
      {"jis ESC K / ESC H to sjis",
       {"-s"},
       "\x1bK4A\x1bHa",
       "\x8a\xbf"
       "a"},
      {"sjis to jis, run closed with (J also at the end",
       {"-j"},
       "\x8a\xbf\x8e\x9a"
       "abc"
       "\x88\x9f",
       "\x1b$B4A;z\x1b(Jabc\x1b$B0!\x1b(J"},
      {"sjis to jis with bj",
       {"-bj"},
       "\x8a\xbf"
       "a",
       "\x1b$B4A\x1b(Ba"},
      {"sjis to jis with oj",
       {"-oj"},
       "\x8a\xbf"
       "a",
       "\x1b$@4A\x1b(Ja"},
      {"sjis to jis with nj",
       {"-nj"},
       "\x8a\xbf"
       "a",
       "\x1bK4A\x1bHa"},
      {"euc to sjis", {"-s"}, "\xc6\xfc\xcb\xdc", "\x93\xfa\x96\x7b"},
      {"euc to jis", {"-j"}, "a\xc6\xfc\xcb\xdc", "a\x1b$BF|K\\\x1b(J"},
      {"forced jis input is rewritten",
       {"-ij", "-bj"},
       "\x1b$B0!\x1b(Ja\x1b$B0!",
       "\x1b$B0!\x1b(Ba\x1b$B0!\x1b(B"},
      {"detected jis with jis output stays", {"-bj"}, "\x1b$B0!\x1b(Ja\x1b$B0!", "\x1b$B0!\x1b(Ja\x1b$B0!"},
      {"sjis half-width kana to euc", {"-e"}, "\xb1\x8a\xbf", "\x8e\xb1\xb4\xc1"},
      {"sjis kana to 7-bit jis, SI before ascii",
       {"-7j"},
       "\xb1\x8a\xbf"
       "a",
       "\x0e\x31\x0f\x1b$B4A\x1b(Ja"},
      {"sjis kana to 7-bit jis, SI at the end", {"-7j"}, "\x8a\xbf\xb1", "\x1b$B4A\x1b(J\x0e\x31\x0f"},
      {"sjis kana to 8-bit jis",
       {"-j"},
       "\xb1\x8a\xbf"
       "a",
       "\xb1\x1b$B4A\x1b(Ja"},
      {"euc kana to sjis", {"-s"}, "\xb4\xc1\x8e\xb1", "\x8a\xbf\xb1"},
      {"euc kana to 7-bit jis", {"-7j"}, "\xb4\xc1\x8e\xb1", "\x1b$B4A\x1b(J\x0e\x31\x0f"},
      {"euc jis x 0212 to sjis drops 8f", {"-s"}, "\xc6\xfc\x8f\xb0\xa1", "\x93\xfa\xb0\xa1"},
      {"euc jis x 0212 to jis", {"-j"}, "\xc6\xfc\x8f\xb0\xa1", "\x1b$BF|\xb0\xa1\x1b(J"},
      {"euc jis x 0212 kept in euc", {"-e"}, "\xc6\xfc\x8f\xb0\xa1", "\xc6\xfc\x8f\xb0\xa1"},
      {"jis SO/SI kana to sjis with 7", {"-7s"}, "\x1b$B4A\x1b(B\x0e\x31\x0f", "\x8a\xbf\xb1"},
      {"jis SO/SI kana to euc with 7", {"-7e"}, "\x1b$B4A\x1b(B\x0e\x31\x0f", "\xb4\xc1\x8e\xb1"},
      {"jis SO/SI written as they are without 7",
       {"-s"},
       "\x1b$B4A\x1b(B\x0e\x31\x0f",
       "\x8a\xbf\x0e\x31\x0f"},
      {"kana pair without deciding byte is euc", {"-s"}, "\xb1\xb2", "\x89\x51"},
      {"kana pair followed by 82 a0 is sjis", {"-e"}, "\xb1\xb2\x82\xa0", "\x8e\xb1\x8e\xb2\xa4\xa2"},
      {"lead byte at the end written unchanged", {"-e"}, "\x8a\xbf\x8a", "\xb4\xc1\x8a"},
      {"invalid trail byte after kanji-in", {"-j"}, "a\x8a\n\x8a\xbf", "a\x1b$B\x8a\n4A\x1b(J"},
      {"ascii unchanged", {"-j"}, "plain text\r\n", "plain text\r\n"},
      {"undecided unchanged", {"-e"}, "\xe0\xa1\xe0\xa1", "\xe0\xa1\xe0\xa1"},
      {"undecided counts as sjis with O", {"-eO"}, "\xe0\xa1\xe0\xa1", "\xe0\xa3\xe0\xa3"},
      {"h copies even japanese text", {"-h"}, "\x8a\xbf", "\x8a\xbf"},
      // Line ends are a matter of files; in memory they stay as they are.
      {"line-end option changes no line end", {"-sm"}, "\x8a\xbf\n", "\x8a\xbf\n"},
  });
}

TEST(KanjiStringMode, OptionsAndTheirOrder) {
  // Options and text share one argument list, so a text that starts with a dash needs a second
  // one, which the converter takes off. Letters and words are read from left to right and a later
  // output code replaces an earlier one: "-se" and "-s" "-e" both end in EUC.
  RunCases({
      {"later option word wins", {"-s", "-e"}, "\x1b$B0!\x1b(B", "\xb0\xa1"},
      {"later letter wins", {"-se"}, "\x1b$B0!\x1b(B", "\xb0\xa1"},
      {"text beginning with -- loses one dash", {"-s"}, "--\x1b$B0!\x1b(B", "-\x88\x9f"},
      {"flags with - and no-effect letters", {"-cqt-q-l-z-I-O-8"}, "\x1b$B0!\x1b(B", "\xb0\xa1"},
      {"forced sjis input", {"-is", "-e"}, "\xe0\xa1", "\xe0\xa3"},
      {"forced euc input", {"-ie", "-s"}, "\xb1\xb2", "\x89\x51"},
      {"nkf: -e gives euc", {"-nkf", "-e"}, "\x88\x9f", "\xb0\xa1"},
      {"nkf: unknown letters ignored, jis with (B",
       {"-nkf", "-w"},
       "\x88\x9f"
       "a",
       "\x1b$B0!\x1b(Ba"},
      {"nkf: i and o set the sequences",
       {"-nkf", "-j", "-i@", "-oJ"},
       "\x88\x9f"
       "a",
       "\x1b$@0!\x1b(Ja"},
      {"nkf: BJ",
       {"-nkf", "-BJ"},
       "\x88\x9f"
       "a",
       "\x1b$B0!\x1b(Ja"},
      {"nkf: t leaves the code", {"-nkf", "-t"}, "\x88\x9f", "\x88\x9f"},
      {"nkf: half-width kana as SO/SI", {"-nkf"}, "\x8a\xbf\xb1", "\x1b$B4A\x1b(B\x0e\x31\x0f"},
  });
}

TEST(KanjiStringMode, InvalidOptionLetterIsNamedAndFails) {
  unsetenv("QKC");
  const struct {
    std::string option;
    const char* message;
  } cases[] = {
      {"-x", "CodeConvertor: Invalid command line option: 'x'"},
      {"-sx", "CodeConvertor: Invalid command line option: 'x'"},
      {"-iq", "CodeConvertor: Invalid command line option: 'i'"},
      {"-i", "CodeConvertor: Invalid command line option: 'i'"},
      {"-bx", "CodeConvertor: Invalid command line option: 'b'"},
      {"-o", "CodeConvertor: Invalid command line option: 'o'"},
      {"-s-", "CodeConvertor: Invalid command line option: '-'"},
  };
  // The message names the letter that could not be used: "-sx" passes s and stops at x, while
  // "-iq" and "-i" name the i, because it needs a known letter after it. The kanji text is valid,
  // which leaves the option as the cause.
  for (const auto& c : cases) {
    const Outcome r = Convert({c.option}, "\x88\x9f");
    EXPECT_FALSE(r.ok) << c.option;
    EXPECT_EQ(r.message, c.message) << c.option;
  }
}

TEST(KanjiStringMode, QkcGivesDefaultsThatArgumentsOverride) {
  {
    ScopedQkc qkc("-j");
    EXPECT_EQ(Convert({"-s"}, "\xb0\xa1").text, "\x88\x9f");
    EXPECT_EQ(Convert({}, "\xb0\xa1").text, "\x1b$B0!\x1b(J") << "the QKC option alone";
  }
  {
    // Tab and repeated spaces both separate words. Of the three, -s alone counts, so the result is
    // Shift-JIS and not what bj would give.
    ScopedQkc qkc("j\t-s  bj");  // words without "-" are ignored
    EXPECT_EQ(Convert({}, "\xb0\xa1").text, "\x88\x9f");
  }
  {
    ScopedQkc qkc("-x");
    const Outcome r = Convert({"-s"}, "\xb0\xa1");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "CodeConvertor: Invalid command line option: 'x'");
  }
  {
    ScopedQkc qkc("-j");
    EXPECT_EQ(Convert({"-nkf", "-s"}, "\xb0\xa1").text, "\x88\x9f") << "nkf mode reads no QKC";
  }
}

TEST(KanjiStringMode, NothingCarriesOverToTheNextCall) {
  unsetenv("QKC");
  const std::string jis_kana = "\x1b$B4A\x1b(B\x0e\x31\x0f";
  // The first call turns on seven-bit kana. If that outlived the call, the second would read 0x0E
  // 0x31 0x0F as one kana and give 0x8A 0xBF 0xB1.
  ASSERT_TRUE(Convert({"-z", "-7"}, jis_kana).ok);
  EXPECT_EQ(Convert({"-s"}, jis_kana).text, "\x8a\xbf\x0e\x31\x0f") << "SevenBitKana is off again";
}

TEST(KanjiStringMode, RotIsUndoneByASecondRot) {
  unsetenv("QKC");
  const std::string sjis =
      "abc\x8a\xbf\x8e\x9a"
      "xyz";
  // The kanji turn within their JIS bytes: "4A;z" becomes "cpjK", still printable, so the escape
  // sequences around it stay valid. ASCII takes ROT13, abc to nop.
  const Outcome once = Convert({"-nkf", "-r"}, sjis);
  ASSERT_TRUE(once.ok);
  EXPECT_EQ(once.text.substr(0, 3), "nop");
  EXPECT_NE(once.text.find("\x1b$B"), std::string::npos);
  EXPECT_EQ(once.text.find("4A;z"), std::string::npos) << "the kanji go through ROT47";
  EXPECT_EQ(Convert({"-nkf", "-r", "-s"}, once.text).text, sjis);
}

TEST(KanjiStringMode, CallsWithoutOneText) {
  unsetenv("QKC");
  std::vector<char> out(100, '#');
  std::string message;
  // The count passed includes element 0, so two elements with -s leave no text at all. A lone dash
  // and a second text are refused as well.
  const char* only_options[] = {"", "-s"};
  EXPECT_FALSE(CodeConvertString(2, only_options, out.data(), out.size(), message));
  EXPECT_EQ(message, "CodeConvertor: No text to convert");
  const char* stdin_option[] = {"", "-", "text"};
  EXPECT_FALSE(CodeConvertString(3, stdin_option, out.data(), out.size(), message));
  const char* two_texts[] = {"", "-s", "one", "two"};
  EXPECT_FALSE(CodeConvertString(4, two_texts, out.data(), out.size(), message));
  EXPECT_EQ(out[0], '#');
}

TEST(KanjiStringMode, SixtyFourKibLimits) {
  unsetenv("QKC");
  const std::string kanji = "\x8a\xbf";  // makes the text Shift-JIS

  // 2 + 65,533 bytes is 65,535, which with the closing zero fills 64 KiB exactly. Kanji take two
  // bytes in both codes, so the size stays.
  const Outcome fits = Convert({"-e"}, kanji + std::string(65533, 'a'));
  ASSERT_TRUE(fits.ok) << fits.message;
  EXPECT_EQ(fits.text.size(), 65535u);

  const Outcome too_long = Convert({"-e"}, kanji + std::string(65534, 'a'));
  EXPECT_FALSE(too_long.ok) << "a text of 65,536 bytes is refused";

  // Half-width katakana double in EUC-JP: one byte over the limit.
  const Outcome grown = Convert({"-e"}, kanji + "\xb1" + std::string(65532, 'a'));
  // The input of 2 + 1 + 65,532 bytes is still allowed at 65,535, but the kana becomes 0x8E 0xB1
  // and the result reaches 65,536.
  EXPECT_FALSE(grown.ok);
  EXPECT_EQ(grown.message, "CodeConvertor: Write error");

  const Outcome doubled = Convert({"-e"}, kanji + std::string(40000, '\xb1'));
  EXPECT_EQ(doubled.message, "CodeConvertor: Write error");
}

TEST(KanjiStringMode, InPlaceAndCallerBufferSize) {
  unsetenv("QKC");
  // The callers convert in place: the text is the output buffer.
  char buf[32] = "\x1b$B4A;z\x1b(B";  // 10 bytes; the result needs 4 + zero
  // argv[2] and the output are the same memory, so the result must not overwrite text that is
  // still to be read.
  const char* argv[] = {"", "-s", buf};
  std::string message;
  ASSERT_TRUE(CodeConvertString(3, argv, buf, sizeof buf, message)) << message;
  EXPECT_STREQ(buf, "\x8a\xbf\x8e\x9a");

  // The result needs 3 + 2 + 3 bytes and a zero. Five are too few and the old content must
  // survive; nine are just enough.
  char small[5] = "abcd";
  const char* grow[] = {"", "-j", "\x8a\xbf"};  // 8 bytes of JIS
  EXPECT_FALSE(CodeConvertString(3, grow, small, sizeof small, message));
  EXPECT_STREQ(small, "abcd");
  char exact[9];
  EXPECT_TRUE(CodeConvertString(3, grow, exact, sizeof exact, message));
  EXPECT_STREQ(exact, "\x1b$B4A\x1b(J");
}

// This overload gets its options apart from the text, so no dash in the text has a meaning: "--"
// keeps both dashes here, where the argument form drops one. An empty text succeeds and stays
// empty.
TEST(KanjiStringText, TextIsNeverTakenForOptions) {
  unsetenv("QKC");
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"-x \x1b$B0!\x1b(B", "-x \x88\x9f"},
      {"--\x1b$B0!\x1b(B", "--\x88\x9f"},
      {"-", "-"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    std::string message;
    ASSERT_TRUE(CodeConvertString("-s", text, message)) << message;
    EXPECT_EQ(text, c.out);
  }
}

TEST(KanjiStringText, BinaryTextAndZeroBytes) {
  unsetenv("QKC");
  std::string message;
  std::string three(64, 'x');
  // Two bytes replace two, so the length stays 64. Three zero bytes among them make the text
  // binary, and the call still reports success.
  three.replace(0, 2, "\x8a\xbf");
  three[10] = three[20] = three[30] = '\0';
  std::string text = three;
  ASSERT_TRUE(CodeConvertString("-e", text, message));
  EXPECT_EQ(text, three) << "binary: left as it is";

  std::string two = three;
  two[30] = 'x';
  text = two;
  ASSERT_TRUE(CodeConvertString("-e", text, message));
  std::string expected = two;
  expected.replace(0, 2, "\xb4\xc1");
  EXPECT_EQ(text, expected) << "two control bytes in 64 are still text";

  text = "\x88\x9f";
  EXPECT_FALSE(CodeConvertString("-x", text, message));
  EXPECT_EQ(text, "\x88\x9f");
  EXPECT_FALSE(CodeConvertString("text", text, message)) << "not an option word";
}

TEST(KanjiStringText, ConcurrentCallsShareNothing) {
  unsetenv("QKC");
  const std::string sjis = "\x8a\xbf\x8e\x9a\xb1 abc";
  std::vector<std::thread> threads;
  // One counter per thread, so no lock is needed; they are read after the joins.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        std::string text = sjis;
        std::string message;
        // Threads with neighbouring numbers use different options in the same round, so a shared
        // flag or buffer would mix kana forms: 0xB1 must come out as 0x0E 0x31 0x0F in one and
        // 0x8E 0xB1 in the other.
        const bool seven = (i + t) % 2 == 0;
        // The result is not checked: a failed call leaves Shift-JIS in text, which matches neither
        // wanted form.
        CodeConvertString(seven ? "-7j" : "-e", text, message);
        const std::string want = seven ? "\x1b$B4A;z\x1b(J\x0e\x31\x0f abc" : "\xb4\xc1\xbb\xfa\x8e\xb1 abc";
        if (text != want) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
