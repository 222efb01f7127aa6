// Search programs: what the key reader accepts and refuses, and which
// messages of a small folder each program finds — flags, numbers, dates,
// sizes, and strings in the codes Japanese mail is stored in, where ASCII
// letters match without regard to case but an octet of a double-byte
// character never does.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imap4/message_flags.h"
#include "imap4/search_keys.h"
#include "imap4/search_match.h"
#include "tests/platform/scratch_root.h"

namespace orvel::imap4 {
namespace {

namespace fs = std::filesystem;

// No literals are attached, so quotes, parentheses and spaces in the text keep their meaning as
// syntax; a test that needs a literal adds its range to the returned command.
common::ImapCommand Command(const std::string& text) {
  common::ImapCommand command;
  command.text = text;
  return command;
}

// The range given to the reader is the whole text, from offset 0 to its size, so whatever stands
// after a complete key, as in "SEEN)", is judged too.
SearchParseResult Parse(const std::string& text, SearchKey* out = nullptr) {
  SearchKey key;
  const SearchParseResult result = ParseSearchKeys(Command(text), 0, text.size(), key);
  if (out != nullptr) *out = key;
  return result;
}

// Three kinds of refusal are told apart: kBad for a malformed program, kBadCharset for a
// well-formed one in an unknown charset, and kTooComplex for too many keys. Forty nested
// parentheses count as kBad, not as kTooComplex.
TEST(SearchKeys, WhatTheReaderAcceptsAndRefuses) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += "SEEN ";
  // The twenty nines of the LARGER case exceed even an unsigned 64-bit number, whose maximum is
  // about 1.8 * 10^19, so the size must be refused rather than wrapped. The quoted "SEEN" shows
  // that a key name may not be a string, while charset names and dates may be.
  const struct {
    std::string text;
    SearchParseResult result;
  } cases[] = {
      {"ALL", SearchParseResult::kOk},
      {"unseen not deleted", SearchParseResult::kOk},
      {"OR OR SEEN FLAGGED (DELETED NOT DRAFT)", SearchParseResult::kOk},
      {"1:3,*,7 UID 2:* NOT 4", SearchParseResult::kOk},
      {"CHARSET UTF-8 SUBJECT \"a \\\"b\\\" c\"", SearchParseResult::kOk},
      {"CHARSET \"shift-jis\" TEXT x", SearchParseResult::kOk},
      {"CHARSET SHIFT_JIS TEXT x", SearchParseResult::kOk},
      {"HEADER X-Mailer: \"\"", SearchParseResult::kOk},
      {"SENTSINCE 1-Feb-1994 BEFORE \"01-Mar-2026\" LARGER 10 SMALLER 99", SearchParseResult::kOk},
      {"KEYWORD $Forwarded UNKEYWORD foo", SearchParseResult::kOk},
      {"", SearchParseResult::kBad},
      {"FOO", SearchParseResult::kBad},
      {"SUBJECT", SearchParseResult::kBad},
      {"OR SEEN", SearchParseResult::kBad},
      {"NOT", SearchParseResult::kBad},
      {"(SEEN", SearchParseResult::kBad},
      {"SEEN)", SearchParseResult::kBad},
      {"()", SearchParseResult::kBad},
      {"SUBJECT \"open", SearchParseResult::kBad},
      {"\"SEEN\"", SearchParseResult::kBad},
      {"0:3", SearchParseResult::kBad},
      {"UID x", SearchParseResult::kBad},
      {"ON 31-Feb-2026", SearchParseResult::kBad},
      {"SINCE yesterday", SearchParseResult::kBad},
      {"LARGER -1", SearchParseResult::kBad},
      {"LARGER 99999999999999999999", SearchParseResult::kBad},
      {"SUBJECT (x)", SearchParseResult::kBad},
      {std::string(40, '(') + "SEEN" + std::string(40, ')'), SearchParseResult::kBad},
      {"CHARSET X-NONE TEXT x", SearchParseResult::kBadCharset},
      {many, SearchParseResult::kTooComplex},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.result) << c.text;
}

TEST(SearchKeys, LiteralsAreStringsAndDatesReadEitherWay) {
  // A literal's bytes are the string, whatever they hold.
  common::ImapCommand command = Command("SUBJECT a(\"b) SEEN");
  // Offset and length within the text: "SUBJECT " fills octets 0 to 7, so the five octets a("b)
  // start at 8. Without this entry the parenthesis and the lone quote would be read as syntax.
  command.literals.push_back({8, 5});
  SearchKey key;
  ASSERT_EQ(ParseSearchKeys(command, 0, command.text.size(), key), SearchParseResult::kOk);
  // Keys side by side become children of one top key, all of which must match. The fatal check
  // keeps the indexing below within bounds.
  ASSERT_EQ(key.children.size(), 2u);
  EXPECT_EQ(key.children[0].patterns[0].bytes, "a(\"b)");
  EXPECT_EQ(key.children[1].kind, SearchKeyKind::kFlags);

  // A date becomes the number year * 10000 + month * 100 + day, so 1 February 1994 is 19940201 and
  // dates compare as plain integers. Zero means that no valid date was read.
  EXPECT_EQ(ParseSearchDate("1-Feb-1994"), 19940201u);
  EXPECT_EQ(ParseSearchDate("1 feb 1994"), 19940201u);
  EXPECT_EQ(ParseSearchDate("Thu, 02 Jul 2026 10:00:00 +0200"), 20260702u);
  // A two-digit year is completed to four digits, here 26 to 2026.
  EXPECT_EQ(ParseSearchDate("2 Jul 26 10:00"), 20260702u);
  EXPECT_EQ(ParseSearchDate("Feb 1994"), 0u);
  // 2025 is no leap year, so the day is checked against the month of that very year.
  EXPECT_EQ(ParseSearchDate("29-Feb-2025"), 0u);
}

TEST(SearchKeys, FormsOfAJapaneseString) {
  // 日本 in each code; the forms come once each, quoted-printable too.
  std::vector<SearchPattern> forms;
  // An empty charset name takes the string as UTF-8.
  ASSERT_TRUE(SearchPatterns("", "\xe6\x97\xa5\xe6\x9c\xac", forms));
  std::vector<std::string> bytes;
  bytes.reserve(forms.size());
  for (const SearchPattern& p : forms) bytes.push_back(p.bytes);
  // The ISO-2022-JP form "F|K\" stands without its escape sequences, so it also matches in the
  // middle of a longer Japanese run. EUC-JP holds the same octets with the high bit set: 46 7c
  // becomes c6 fc. In the quoted-printable forms the hex digits are lower case and a printable
  // octet stays itself, as 7b does in "=96{".
  for (const std::string wanted : {"\xe6\x97\xa5\xe6\x9c\xac", "\x93\xfa\x96\x7b", "F|K\\",
                                   "\xc6\xfc\xcb\xdc", "=e6=97=a5=e6=9c=ac", "=93=fa=96{", "=c6=fc=cb=dc"}) {
    EXPECT_NE(std::find(bytes.begin(), bytes.end(), wanted), bytes.end()) << wanted;
  }
  // Four codes and three quoted-printable forms make seven; the ISO-2022-JP octets are all
  // printable ASCII, so their quoted-printable form would only repeat them.
  EXPECT_EQ(forms.size(), 7u);
  // The same string given in another code gives the same forms.
  for (const auto& [charset, text] : {std::pair<const char*, const char*>{"shift-jis", "\x93\xfa\x96\x7b"},
                                      {"EUC-JP", "\xc6\xfc\xcb\xdc"},
                                      {"iso-2022-jp", "\x1b$BF|K\\\x1b(B"}}) {
    std::vector<SearchPattern> other;
    ASSERT_TRUE(SearchPatterns(charset, text, other));
    for (const std::string& wanted : bytes) {
      EXPECT_TRUE(
          std::any_of(other.begin(), other.end(), [&](const SearchPattern& p) { return p.bytes == wanted; }))
          << charset << " lacks " << wanted;
    }
  }
  EXPECT_FALSE(SearchPatterns("x-none", "a", forms));
}

TEST(SearchKeys, AsciiLettersFoldButDoubleByteOctetsDoNot) {
  // Text counts as found when a single form occurs in it, since a stored message may use whichever
  // code. The check inside is non-fatal because a fatal one cannot be used in a function that
  // returns a value.
  const auto holds = [](const char* charset, const std::string& needle, const std::string& text) {
    std::vector<SearchPattern> forms;
    EXPECT_TRUE(SearchPatterns(charset, needle, forms));
    return std::any_of(forms.begin(), forms.end(),
                       [&](const SearchPattern& p) { return ContainsPattern(text, p); });
  };
  EXPECT_TRUE(holds("", "hello", "Say HeLLo there"));
  // The empty string is found in any text; the HEADER cases with "" rely on this to ask only
  // whether a field exists.
  EXPECT_TRUE(holds("", "", "anything"));
  EXPECT_FALSE(holds("", "hello", "hell o"));
  // ア is 83 41 in Shift-JIS; 83 61 is another character.
  EXPECT_TRUE(holds("", "\xe3\x82\xa2", "x\x83\x41y"));
  // 41 and 61 are "A" and "a" in ASCII, so folding octet by octet would wrongly take these two
  // characters for the same one.
  EXPECT_FALSE(holds("", "\xe3\x82\xa2", "x\x83\x61y"));
  // 漢 is "4A" in ISO-2022-JP; "4a" is another character.
  EXPECT_TRUE(holds("", "\xe6\xbc\xa2", "\x1b$B4A\x1b(B"));
  EXPECT_FALSE(holds("", "\xe6\xbc\xa2", "\x1b$B4a\x1b(B"));
  // Mixed text: the ASCII part folds, the Japanese part is exact.
  EXPECT_TRUE(holds("", "Re:\xe6\x97\xa5", "RE:\x93\xfa"));
}

// A folder of messages, each tested against programs.
class SearchFolder : public ::testing::Test {
 protected:
  struct Message {
    std::string flags;  // the six flag characters
    std::string text;   // stored form
    long mtime;         // file time (seconds)
  };

  void SetUp() override {
    // The word sought lies 300000 octets into a single line, so a search that read only the start
    // of a line, or cut lines short, would miss it.
    const std::string long_line = std::string(300000, 'x') + "needle" + std::string(1000, 'y');
    // The flag characters stand for recent, answered, flagged, deleted, seen and draft, in that
    // order. In the second place 1 is answered, 2 forwarded and 3 both.
    messages_ = {
        {"110000",
         "From: Taro <taro@example.test>\r\nSubject: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=\r\n"
         "Date: Thu, 02 Jul 2026 10:00:00 +0200\r\n\r\nplain Body\r\n",
         1782986400},
        {"030010",
         "Subject: =?UTF-8?Q?caf=C3=A9?= =?UTF-8?B?5pel?=\r\n\t folded line\r\nTo: b@example.test\r\n"
         "Date: 1 Jan 2026 00:00 +0000\r\n\r\nsoft=3D quoted =E6=97=A5=E6=9C=AC\r\n..dotted\r\n.\r\n",
         1767225600},
        {"020101", "Subject: sjis\r\nX-Tag: \x83\x41\r\n\r\n\x93\xfa\x96\x7b\r\n", 1700000000},
        {"001000", "Subject: long\r\n\r\n" + long_line + "\r\n", 1700000000},
        {"000000", "Subject: jis\r\n\r\n\x1b$B4a\x1b(B end\r\n", 1700000000},
    };
    for (std::size_t i = 0; i < messages_.size(); ++i) {
      char name[32];
      // UIDs run from 11 to 15 while sequence numbers run from 1 to 5, so a mix-up of the two
      // shows in the results. The first name is 0000000011-110000.MSG.
      std::snprintf(name, sizeof name, "%010zu-%s.MSG", i + 11, messages_[i].flags.c_str());
      const fs::path file = root_.path() / name;
      // Binary mode keeps the CRLFs and the octet counts exact. The temporary stream closes at the
      // end of this statement, so its write cannot disturb the file time set afterwards.
      std::ofstream(file, std::ios::binary) << messages_[i].text;
      const struct timeval times[2] = {{messages_[i].mtime, 0}, {messages_[i].mtime, 0}};
      ::utimes(file.c_str(), times);
      files_.push_back(file);
    }
  }

  // The sequence numbers (UIDs with `uid`) that `program` finds.
  std::vector<std::uint32_t> Find(const std::string& program,
                                  std::uint64_t whole_limit = kWholeMessageLimit) {
    // Parses the program once, then tests each file in order. The result holds sequence numbers
    // even for a UID program: "UID 12:13" gives {2, 3}.
    SearchKey key;
    std::string error;
    EXPECT_EQ(ParseSearchKeys(Command(program), 0, program.size(), key, &error), SearchParseResult::kOk)
        << program << ": " << error;
    SearchOptions options;
    // These two give "*" its value: 5 in a set of sequence numbers, 15 in a set of UIDs.
    options.message_count = static_cast<std::uint32_t>(files_.size());
    options.highest_uid = static_cast<std::uint32_t>(files_.size() + 10);
    // Message 2's file time is exactly midnight UTC on 1 January 2026; in local time a zone west
    // of Greenwich would put it in December and change the date results.
    options.local_time = false;
    options.whole_limit = whole_limit;
    std::vector<std::uint32_t> found;
    for (std::size_t i = 0; i < files_.size(); ++i) {
      // Flags are taken from the file name, not the contents, so flag keys still work when the
      // file itself is gone.
      SearchMessage message(static_cast<std::uint32_t>(i + 1), static_cast<std::uint32_t>(i + 11),
                            FlagsOfName(files_[i].filename().string()), files_[i], whole_limit);
      if (SearchMatches(key, message, options)) found.push_back(static_cast<std::uint32_t>(i + 1));
    }
    return found;
  }

  test::ScratchRoot root_;
  std::vector<Message> messages_;
  std::vector<fs::path> files_;
};

using Numbers = std::vector<std::uint32_t>;

TEST_F(SearchFolder, ProgramsFindTheirMessages) {
  // OR takes exactly the next two keys: "OR SEEN FLAGGED DELETED" means (2 or 4) and 3, which is
  // empty, while a second OR draws DELETED into the choice. Size limits are exclusive: message 3
  // has 34 octets, so SMALLER 34 leaves it out and SMALLER 35 finds it; message 1 has exactly 130
  // and fails LARGER 130. Messages 3 to 5 have no Date field and match no SENT key, not even
  // SENTBEFORE.
  const struct {
    std::string program;
    Numbers found;
  } cases[] = {
      {"ALL", {1, 2, 3, 4, 5}},
      {"RECENT", {1}},
      {"NEW", {1}},
      {"OLD", {2, 3, 4, 5}},
      // The Answered character: "1" and "3" answered, "2" only forwarded.
      {"ANSWERED", {1, 2}},
      {"UNANSWERED", {3, 4, 5}},
      {"KEYWORD $Forwarded", {2, 3}},
      {"UNKEYWORD $forwarded", {1, 4, 5}},
      {"KEYWORD other", {}},
      {"SEEN", {2}},
      {"NOT SEEN", {1, 3, 4, 5}},
      {"UNSEEN", {1, 3, 4, 5}},
      {"DELETED", {3}},
      {"DRAFT", {3}},
      {"FLAGGED", {4}},
      {"OR SEEN FLAGGED DELETED", {}},
      {"OR OR SEEN FLAGGED DELETED", {2, 3, 4}},
      {"(OR SEEN FLAGGED) NOT 4", {2}},
      {"NOT (SEEN FLAGGED)", {1, 2, 3, 4, 5}},
      {"2:3,5", {2, 3, 5}},
      {"*", {5}},
      {"4:*", {4, 5}},
      {"UID 12:13", {2, 3}},
      {"UID *", {5}},
      {"UID 1:11", {1}},
      // Internal dates (the file's time, UTC here) and sent dates.
      {"ON 2-Jul-2026", {1}},
      {"BEFORE 1-Jan-2026", {3, 4, 5}},
      {"SINCE 1-Jan-2026", {1, 2}},
      {"SENTON 2-Jul-2026", {1}},
      {"SENTBEFORE 2-Jul-2026", {2}},
      {"SENTSINCE 1-Jan-2026", {1, 2}},
      // Sizes of the message text (without stuffing and end line), strictly.
      {"SMALLER 34", {5}},
      {"SMALLER 35", {3, 5}},
      {"LARGER 130", {2, 4}},
      {"LARGER 300000", {4}},
      // Encoded words: ISO-2022-JP in Base64 found by UTF-8 and Shift-JIS,
      // two adjacent words joined, a folded field unfolded.
      {"SUBJECT \xe6\x97\xa5\xe6\x9c\xac", {1}},
      {"CHARSET SHIFT_JIS SUBJECT \x93\xfa\x96\x7b", {1}},
      {"SUBJECT \"caf\xc3\xa9\xe6\x97\xa5\"", {2}},
      {"SUBJECT \"FOLDED LINE\"", {2}},
      {"subject Jis", {3, 5}},
      {"HEADER x-tag \xe3\x82\xa2", {3}},
      {"HEADER X-Tag \"\"", {3}},
      {"HEADER X-None \"\"", {}},
      {"FROM TARO", {1}},
      {"TO example", {2}},
      {"CC example", {}},
      // Bodies: quoted-printable decoded, dot-unstuffed, long lines.
      {"BODY \xe6\x97\xa5\xe6\x9c\xac", {2, 3}},
      {"BODY \"soft= quoted\"", {2}},
      {"BODY \".dotted\"", {2}},
      {"BODY \"..dotted\"", {}},
      {"BODY needle", {4}},
      {"BODY plain", {1}},
      {"BODY Subject", {}},
      {"TEXT Subject", {1, 2, 3, 4, 5}},
      {"TEXT \"TARO@EXAMPLE\"", {1}},
      // 漢 is not the 4a of message 5.
      {"TEXT \xe6\xbc\xa2", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Find(c.program), c.found) << c.program;
    // The same answers when no message is held in memory.
    EXPECT_EQ(Find(c.program, 0), c.found) << c.program << " (streamed)";
  }
}

TEST_F(SearchFolder, AMessageThatCannotBeReadMatchesNoStringKey) {
  // Only the file goes; its path stays in the list, so the message is still tested as number 1.
  fs::remove(files_[0]);
  EXPECT_EQ(Find("SUBJECT \xe6\x97\xa5\xe6\x9c\xac"), Numbers{});
  // The unreadable message fails BODY, and NOT turns that failure into a match, so message 1 is
  // found along with the four that lack the word.
  EXPECT_EQ(Find("NOT BODY plain"), (Numbers{1, 2, 3, 4, 5}));
  // A message that cannot be read has no size to compare, so it fails even the lowest limit.
  EXPECT_EQ(Find("LARGER 0"), (Numbers{2, 3, 4, 5}));
  EXPECT_EQ(Find("RECENT"), Numbers{1});
}

}  // namespace
}  // namespace orvel::imap4
