// The header reader beyond what the golden table shows: the limits its
// callers set (line pieces, field size, lines of no field), the kinds and
// names it tells line by line, the forms of a field's lines, and a new
// header read with the same reader.
#include "common/mailtext/header_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::common {
namespace {

std::vector<HeaderField> Fields(HeaderReader& reader) {
  std::vector<HeaderField> fields;
  for (HeaderField field; reader.Next(field);) fields.push_back(std::move(field));
  return fields;
}

struct LimitCase {
  const char* name;
  HeaderLimits limits;
  std::string text;
  std::string value;  // of the first field
  bool cut;
  std::uint64_t size;  // octets of the header
};

TEST(HeaderReader, LimitsOfTheCaller) {
  const std::string long_line = "X: " + std::string(40, 'a') + "\r\n";
  const std::vector<LimitCase> cases = {
      {"no limit", {}, long_line + "\r\n", std::string(40, 'a'), false, long_line.size() + 2},
      // The rest of a line past max_line is passed over; its line end still
      // ends it, and the next line is read as usual.
      {"line pieces",
       {13, 65536, true},
       long_line + " b\r\n\r\n",
       std::string(10, 'a') + " b",
       true,
       long_line.size() + 6},
      {"a line that fits its piece exactly is not cut",
       {13, 65536, true},
       "X: 0123456789\r\n\r\n",
       "0123456789",
       false,
       17},
      {"field size", {0, 5, true}, "X: abcdefgh\r\n ijk\r\n\r\n", "abcde", true, 21},
      // A line of no field ends the header, or is passed over.
      {"a line of no field ends", {}, "X: 1\r\nnone\r\nY: 2\r\n\r\n", "1", false, 6},
      {"a line of no field is passed over",
       {0, 65536, false},
       "X: 1\r\nnone\r\n more\r\nY: 2\r\n\r\n",
       "1",
       false,
       27},
  };
  for (const LimitCase& c : cases) {
    HeaderReader reader(c.limits);
    reader.Feed(c.text);
    reader.Finish();
    const std::vector<HeaderField> fields = Fields(reader);
    ASSERT_FALSE(fields.empty()) << c.name;
    EXPECT_EQ(fields[0].value, c.value) << c.name;
    EXPECT_EQ(fields[0].cut, c.cut) << c.name;
    EXPECT_EQ(reader.size(), c.size) << c.name;
  }
  // The continuation after a passed-over line belongs to no field.
  HeaderReader reader(HeaderLimits{0, 65536, false});
  reader.Feed("X: 1\r\nnone\r\n more\r\nY: 2\r\n\r\n");
  const std::vector<HeaderField> fields = Fields(reader);
  ASSERT_EQ(fields.size(), 2U);
  EXPECT_EQ(fields[1].name, "Y");
  EXPECT_TRUE(reader.ended_at_empty_line());
}

TEST(HeaderReader, KindsAndNamesLineByLine) {
  struct Seen {
    HeaderLineKind kind;
    std::string name;
    std::string piece;
  };
  std::vector<Seen> seen;
  HeaderReader reader(HeaderLimits{0, 0, false});
  const std::string text = " early\r\nSubject : a\r\n b\r\nno field\r\n c\r\nTo: x\r\n\r\nbody\r\n";
  // Pieces that cut lines before their colon and inside their line end.
  std::size_t at = 0;
  for (const std::size_t cut : {3U, 9U, 10U, 28U, 40U, static_cast<unsigned>(text.size())}) {
    reader.Feed(std::string_view(text).substr(at, cut - at),
                [&](HeaderLineKind kind, std::string_view piece) {
                  seen.push_back({kind, reader.current_name(), std::string(piece)});
                });
    at = cut;
  }
  // Every octet of the header is handed over once, the body not at all.
  std::string joined;
  for (const Seen& s : seen) joined += s.piece;
  EXPECT_EQ(joined, text.substr(0, text.find("body")));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().kind, HeaderLineKind::kContinuation);
  EXPECT_EQ(seen.front().name, "");
  for (const Seen& s : seen) {
    if (s.piece.starts_with("Subject") || s.piece == " b\r\n") EXPECT_EQ(s.name, "Subject") << s.piece;
    if (s.piece.starts_with("no") || s.piece == " c\r\n") EXPECT_EQ(s.name, "") << s.piece;
    if (s.piece.starts_with("no")) EXPECT_EQ(s.kind, HeaderLineKind::kNotField);
  }
  EXPECT_EQ(seen.back().kind, HeaderLineKind::kEnd);
  EXPECT_EQ(reader.Line("body\r\n"), HeaderLineKind::kAfterEnd);
}

TEST(HeaderReader, ACarriageReturnAtTheEndOfAPiece) {
  // Whether a CR ends the line, the next piece tells.
  HeaderReader reader;
  reader.Line("X: a\r", false);
  reader.Line("\n", true);
  reader.Line("Y: b\r", false);
  reader.Line("c\r\n", true);
  reader.Line("\r\n");
  const std::vector<HeaderField> fields = Fields(reader);
  ASSERT_EQ(fields.size(), 2U);
  EXPECT_EQ(fields[0].value, "a");
  EXPECT_EQ(fields[0].raw, "X: a\r\n");
  EXPECT_EQ(fields[1].value, "b\rc");

  // A CR before the line end's CR is text, however the line is cut, also
  // where a limit cuts it right after that CR.
  const std::string text = "X: a\r\r\n Z\r\n\r\n";
  for (const std::size_t max_line : {0U, 5U}) {
    for (std::size_t size = 1; size <= text.size(); ++size) {
      HeaderReader pieces(HeaderLimits{max_line, 65536, true});
      for (std::size_t at = 0; at < text.size(); at += size)
        pieces.Feed(std::string_view(text).substr(at, size));
      const std::vector<HeaderField> got = Fields(pieces);
      ASSERT_EQ(got.size(), 1U) << size;
      EXPECT_EQ(got[0].value, "a\r Z") << max_line << " " << size;
    }
  }
}

TEST(HeaderReader, TheLinesOfAFieldAndANewHeader) {
  HeaderReader reader;
  reader.Feed("Subject: =?utf-8?B?YQ==?=\r\n =?utf-8?B?Yg==?=\r\n\tend\r\nX: y\r\n\r\n");
  std::vector<HeaderField> fields = Fields(reader);
  ASSERT_EQ(fields.size(), 2U);
  const HeaderField& subject = fields[0];
  EXPECT_EQ(subject.value, "=?utf-8?B?YQ==?= =?utf-8?B?Yg==?=\tend");
  EXPECT_EQ(subject.Lines(),
            (std::vector<std::string_view>{"=?utf-8?B?YQ==?=", " =?utf-8?B?Yg==?=", "\tend"}));
  EXPECT_EQ(subject.Joined(), "=?utf-8?B?YQ==?==?utf-8?B?Yg==?=end");
  EXPECT_EQ(subject.raw, "Subject: =?utf-8?B?YQ==?=\r\n =?utf-8?B?Yg==?=\r\n\tend\r\n");
  EXPECT_TRUE(subject.Is("SUBJECT"));
  EXPECT_EQ(fields[1].offset, subject.raw.size());

  // A part's header after the first: same limits, nothing left over.
  reader.Reset();
  EXPECT_FALSE(reader.ended());
  EXPECT_EQ(reader.Feed("Content-Type: text/plain\r\n\r\nbody"), 28U);
  fields = Fields(reader);
  ASSERT_EQ(fields.size(), 1U);
  EXPECT_EQ(fields[0].offset, 0U);
  EXPECT_EQ(reader.size(), 28U);
}

}  // namespace
}  // namespace orvel::common
