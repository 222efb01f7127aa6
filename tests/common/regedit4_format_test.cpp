// The REGEDIT4 text form: value lines by type, folding of hex lines, and the
// reader that turns files (written by this tool or by hand) back into keys
// and values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/settings/regedit4_reader.h"
#include "common/settings/regedit4_writer.h"

namespace orvel::common::regedit4 {

namespace {

// Takes the length from the view, so zero bytes survive only when the caller passes a std::string
// built with an explicit length; a bare literal would end at its first zero.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Lowest byte first, the order in which the value data is stored: 30 becomes 1e 00 00 00.
std::vector<uint8_t> Dword(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Gives 1, 8, 15 and so on, wrapping at 256 (index 36 is 253, index 37 is 4). As 7 is odd, 256
// bytes pass before the pattern repeats, so a lost or swapped byte at a fold shows up.
std::vector<uint8_t> Sequence(size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(i * 7 + 1));
  return out;
}

// Collects errors as well as sections and values, because a bad line is returned as an item and
// does not end the reading. One item object is reused for all calls, so a field the reader left
// over from an earlier line would show in the copy.
std::vector<Regedit4Item> ReadAll(std::string_view text) {
  Regedit4Reader reader(text);
  std::vector<Regedit4Item> items;
  Regedit4Item item;
  while (reader.Next(item)) items.push_back(item);
  return items;
}

TEST(Regedit4Writer, ValueLinesByType) {
  struct Case {
    const char* what;
    std::string name;
    uint32_t type;
    std::vector<uint8_t> data;
    std::string expected;
  };
  // A quoted value has to fit on one line, so text with a line end is written as hex with its type
  // number and a closing zero byte: "a\r\nb" gives 61,0d,0a,62,00. Other text is quoted as it
  // stands, with no escaping, up to its first zero byte. Multi-strings are written byte for byte,
  // including the terminators already in the data.
  const std::vector<Case> cases = {
      {"dword of 30, eight lower-case digits", "PortNo", kRegDword, Dword(30),
       "\"PortNo\"=dword:0000001e\r\n"},
      {"dword high bits", "Mask", kRegDword, Dword(0xDEADBEEF), "\"Mask\"=dword:deadbeef\r\n"},
      {"string up to its zero byte", "Host", kRegSz, Bytes(std::string("mx.example\0junk", 15)),
       "\"Host\"=\"mx.example\"\r\n"},
      {"expandable string, backslash and percent kept", "Dir", kRegExpandSz, Bytes("%SystemRoot%\\mail\\x"),
       "\"Dir\"=\"%SystemRoot%\\mail\\x\"\r\n"},
      {"quotation mark kept unescaped", "Q", kRegSz, Bytes("a\"b"), "\"Q\"=\"a\"b\"\r\n"},
      {"binary", "Bin", kRegBinary, {0x00, 0xab, 0xff}, "\"Bin\"=hex:00,ab,ff\r\n"},
      {"empty binary", "Empty", kRegBinary, {}, "\"Empty\"=hex:\r\n"},
      {"multi-string with its terminators", "ListenIP", kRegMultiSz, Bytes(std::string("a\0b\0\0", 5)),
       "\"ListenIP\"=hex(7):61,00,62,00,00\r\n"},
      {"REG_NONE writes nothing", "None", kRegNone, {1, 2}, ""},
      {"text holding a line end goes in hex form", "Notice", kRegSz, Bytes("a\r\nb"),
       "\"Notice\"=hex(1):61,0d,0a,62,00\r\n"},
      {"expandable text holding a line end", "Notice", kRegExpandSz, Bytes("a\nb"),
       "\"Notice\"=hex(2):61,0a,62,00\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatValue(c.name, c.type, c.data), c.expected) << c.what;
  }
}

TEST(Regedit4Writer, FoldsHexLinesAtColumn74) {
  // An 8-character name starts the count at 13: bytes 0..20 fit on the
  // first line, byte 21 is the first one that would pass column 74.
  std::vector<uint8_t> data = Sequence(40);
  std::string text = FormatValue("Binary40", kRegBinary, data);
  // These 15 characters count as 13 in the writer's reckoning, so the fold is not at the physical
  // column 74: the whole first line is 15 + 21 * 3 + 1 = 79 characters long.
  std::string first = "\"Binary40\"=hex:";
  for (size_t i = 0; i <= 20; ++i) {
    // Room for two digits, the comma and the terminating zero.
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x,", data[i]);
    first += pair;
  }
  first += "\\\r\n";
  ASSERT_EQ(text.substr(0, first.size()), first);
  std::string second = "  ";
  // The 19 bytes left over fit on one continuation line. The last byte of the value takes no
  // comma, which tells a finished value from a folded one.
  for (size_t i = 21; i < 40; ++i) {
    char pair[4];
    std::snprintf(pair, sizeof pair, i + 1 < 40 ? "%02x," : "%02x", data[i]);
    second += pair;
  }
  EXPECT_EQ(text.substr(first.size()), second + "\r\n");

  // Continuation lines take 25 bytes each (count 2 + 3 per byte).
  std::string long_text = FormatValue("B", kRegMultiSz, Sequence(200));
  // Skips the first line, whose capacity depends on the name and type word. With 200 bytes the
  // second line is sure to be a full one.
  size_t start = long_text.find("\r\n") + 2;
  size_t end = long_text.find("\r\n", start);
  // Two spaces, 25 bytes of three characters and the backslash make 78. The 25th byte still fits
  // because the count before it is 2 + 24 * 3 = 74.
  EXPECT_EQ(long_text.substr(start, end - start).size(), 2 + 25 * 3 + 1);
}

TEST(Regedit4Reader, ReadsWhatTheWriterWrites) {
  struct Case {
    std::string name;
    uint32_t type;
    std::vector<uint8_t> data;
    uint32_t read_type;  // what comes back
  };
  // Large enough to be folded over hundreds of lines, so the reader has to join a long run of
  // continuations.
  std::vector<uint8_t> big = Sequence(16384);
  // The type read back can differ from the one written. The quoted form carries no type, so an
  // expandable string returns as kRegSz, but one with a line end goes out as hex(2) and keeps its
  // type. For text in hex form the data comes back without the zero byte the writer added.
  const std::vector<Case> cases = {
      {"PortNo", kRegDword, Dword(30), kRegDword},
      {"Max", kRegDword, Dword(0xffffffff), kRegDword},
      {"Binary40", kRegBinary, Sequence(40), kRegBinary},
      {"DomainNamesAreLocal", kRegBinary, big, kRegBinary},
      {"Empty", kRegBinary, {}, kRegBinary},
      {"ListenIP", kRegMultiSz, Bytes(std::string("127.0.0.1,25\0[::1],587*\0\0", 26)), kRegMultiSz},
      {"Path", kRegSz, Bytes("C:\\a\\b"), kRegSz},
      {"Expand", kRegExpandSz, Bytes("%ORVEL_ROOT%\\x"), kRegSz},
      {"Notice", kRegSz, Bytes("line one\r\nline two\n"), kRegSz},
      {"NoticeX", kRegExpandSz, Bytes("%x%\r\n"), kRegExpandSz},
      {"Blank", kRegSz, {}, kRegSz},
  };
  for (const Case& c : cases) {
    std::string text = "REGEDIT4\r\n\r\n" + SectionLine("SOFTWARE\\TRALM\\ZEB") + "\r\n" +
                       FormatValue(c.name, c.type, c.data);
    std::vector<Regedit4Item> items = ReadAll(text);
    // The header and the empty line give no items, leaving the section and the value. This must be
    // an ASSERT because both are indexed below.
    ASSERT_EQ(items.size(), 2u) << c.name;
    EXPECT_EQ(items[0].kind, Regedit4Item::Kind::kSection);
    // SectionLine was given the path without a root key; the writer puts HKEY_LOCAL_MACHINE in
    // front, and the reader keeps it in the section name.
    EXPECT_EQ(items[0].section, "HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB");
    ASSERT_EQ(items[1].kind, Regedit4Item::Kind::kValue) << c.name << ": " << items[1].error;
    EXPECT_EQ(items[1].name, c.name);
    EXPECT_EQ(items[1].type, c.read_type) << c.name;
    EXPECT_EQ(items[1].data, c.data) << c.name;
  }
}

TEST(Regedit4Reader, HandWrittenForms) {
  // The forms people write by hand: LF line ends, upper-case hex and type
  // words, comments, continuation lines indented differently, a value text
  // that is empty, blank lines between values.
  const std::string text =
      "REGEDIT4\n"
      "; settings for a test installation\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB]\n"
      "\"MailSpoolDir\"=\"/var/spool/orvel\"\n"
      "\"PortNo\"=DWORD:00000019\n"
      "\"Empty\"=\"\"\n"
      "\"Local\"=HEX:65,78,2E,6F,72,67,00,\\\n"
      "    61,2e,6f,72,67,00\n"
      "\n"
      "\"Tail\"=hex:01,02 \n";
  std::vector<Regedit4Item> items = ReadAll(text);
  // One section and five values; the header, the comment and the empty lines are passed over
  // without an item.
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].section, "HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB");
  EXPECT_EQ(items[1].name, "MailSpoolDir");
  EXPECT_EQ(items[1].data, Bytes("/var/spool/orvel"));
  EXPECT_EQ(items[2].type, kRegDword);
  // The digits after dword: are hexadecimal, so 00000019 is 25.
  EXPECT_EQ(items[2].data, Dword(25));
  EXPECT_EQ(items[3].type, kRegSz);
  EXPECT_TRUE(items[3].data.empty());
  EXPECT_EQ(items[4].type, kRegBinary);
  // Seven bytes from the first line and six from its continuation. Both zero bytes stay, since a
  // plain hex value is binary and is not cut like text.
  EXPECT_EQ(items[4].data, Bytes(std::string("ex.org\0a.org\0", 13)));
  EXPECT_EQ(items[4].line_no, 8u);
  EXPECT_EQ(items[5].data, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(items[5].line_no, 11u);
}

TEST(Regedit4Reader, ValueLineEdgeCases) {
  struct Case {
    const char* what;
    std::string line;
    Regedit4Item::Kind kind;
    std::string name;
    uint32_t type;
    std::vector<uint8_t> data;
  };
  using K = Regedit4Item::Kind;
  // A name runs to its closing quotation mark, not to the first "=", and a text ends at the next
  // quotation mark even after a backslash, as nothing is escaped. Dword reading is lenient: 1fz9
  // gives 0x1f, and nine digits that pass 32 bits give 0xffffffff. Hex is strict: each byte needs
  // two digits and a separator, and a fault makes the whole line an error.
  const std::vector<Case> cases = {
      {"a text holding a quotation mark is cut at it", "\"Q\"=\"a\"b\"", K::kValue, "Q", kRegSz, Bytes("a")},
      {"a backslash inside a text stays", "\"P\"=\"a\\\\b\\\"", K::kValue, "P", kRegSz, Bytes("a\\\\b\\")},
      {"a name holding \"=\" keeps it", "\"a=b\"=\"c\"", K::kValue, "a=b", kRegSz, Bytes("c")},
      {"dword reading stops at a non-hex character", "\"D\"=dword:1fz9", K::kValue, "D", kRegDword,
       Dword(0x1f)},
      {"dword without digits is 0", "\"D\"=dword:", K::kValue, "D", kRegDword, Dword(0)},
      {"dword too large saturates", "\"D\"=dword:123456789", K::kValue, "D", kRegDword, Dword(0xffffffff)},
      {"hex word with another number is binary", "\"H\"=hex(3):01", K::kValue, "H", kRegBinary, {1}},
      {"@ names the default value", "@=\"d\"", K::kValue, "", kRegSz, Bytes("d")},
      {"the first character is not tested", "xN\"=\"v\"", K::kValue, "N", kRegSz, Bytes("v")},
      {"unknown type word", "\"U\"=word:1", K::kError, "", 0, {}},
      {"deletion mark of other tools", "\"U\"=-", K::kError, "", 0, {}},
      {"bad hex byte", "\"H\"=hex:1,02", K::kError, "", 0, {}},
      {"hex digits without separator", "\"H\"=hex:0102", K::kError, "", 0, {}},
      {"name without closing quotation mark", "\"N=x", K::kError, "", 0, {}},
      {"text without closing quotation mark", "\"N\"=\"x", K::kError, "", 0, {}},
      {"no name at all", "=1", K::kError, "", 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<Regedit4Item> items = ReadAll(c.line + "\r\n");
    ASSERT_EQ(items.size(), 1u) << c.what;
    EXPECT_EQ(items[0].kind, c.kind) << c.what << ": " << items[0].error;
    // An error item is judged by its kind and by having a message; the name, type and data in
    // those rows are not compared.
    if (c.kind != K::kValue) {
      EXPECT_FALSE(items[0].error.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(items[0].name, c.name) << c.what;
    EXPECT_EQ(items[0].type, c.type) << c.what;
    EXPECT_EQ(items[0].data, c.data) << c.what;
  }
}

TEST(Regedit4Reader, SectionsAndSkippedLines) {
  std::vector<Regedit4Item> items = ReadAll(
      "REGEDIT4\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l\\Members\\x]y@example.com]\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\r\n"
      "just words\r\n"
      "[]\r\n");
  // Five lines give three items: the header and the loose words are skipped without an error,
  // while a section without its closing bracket is reported.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].kind, Regedit4Item::Kind::kSection);
  // The bracket inside the member name does not end the section; the one at the end of the line
  // does.
  EXPECT_EQ(items[0].section, "HKEY_LOCAL_MACHINE\\SOFTWARE\\TRALM\\ZEB\\Lists\\l\\Members\\x]y@example.com");
  EXPECT_EQ(items[1].kind, Regedit4Item::Kind::kError);
  EXPECT_EQ(items[1].line_no, 3u);
  EXPECT_EQ(items[2].kind, Regedit4Item::Kind::kSection);
  EXPECT_EQ(items[2].section, "");
}

TEST(Regedit4Reader, ContinuationEndsAtEmptyLineOrFileEnd) {
  // An empty line ends a value whose last line still carried a backslash;
  // the line after it is read as a line of its own.
  std::vector<Regedit4Item> items = ReadAll("\"A\"=hex:01,\\\r\n\r\n\"B\"=hex:02,\\\r\n  03,\\");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].data, (std::vector<uint8_t>{1}));
  // The final backslash has no line after it, not even a line end, and the value is still returned
  // with both bytes. The comma left before a backslash adds no byte and raises no error.
  EXPECT_EQ(items[1].data, (std::vector<uint8_t>{2, 3}));
}

}  // namespace
}  // namespace orvel::common::regedit4
