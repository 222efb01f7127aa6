// The MIME walk and the part numbers on it: a corpus of nested messages,
// sections as octets of the text, the same tree whatever the piece size,
// and the stored text's dot-unstuffing before it.
#include "common/mailtext/mime_parts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "common/mailbox/stored_text.h"

namespace orvel::common {
namespace {

// multipart/mixed holding a text part, a multipart/alternative and a
// message/rfc822 whose message is itself multipart.
const std::string kNested =
    "From: a@example.test\r\n"
    "Content-Type: multipart/mixed;\r\n"
    "\tboundary=\"outer\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--outer\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "part one\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=inner\r\n"
    "\r\n"
    "--inner\r\n"
    "\r\n"
    "plain\r\n"
    "--inner\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<b>html</b>\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: message/rfc822\r\n"
    "\r\n"
    "Subject: inside\r\n"
    "Content-Type: multipart/mixed; boundary=\"deep\"\r\n"
    "\r\n"
    "--deep\r\n"
    "\r\n"
    "deep one\r\n"
    "--deep--\r\n"
    "--outer--\r\n"
    "epilogue\r\n";

std::string Section(const std::string& text, const MimeTree& tree, std::vector<std::uint32_t> path,
                    SectionText what) {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  if (!SectionRange(tree, path, what, begin, end)) return "<none>";
  return text.substr(begin, end - begin);
}

struct SectionCase {
  std::vector<std::uint32_t> path;
  SectionText what;
  std::string octets;
};

// Offsets index the original text, so a body is compared octet for octet. The line end before a
// boundary line belongs to that boundary: part 1 is "part one" with no CRLF after it.
TEST(MimeParts, NestedPartsAsOctetsOfTheText) {
  const MimeTree tree = WalkMime(kNested);
  ASSERT_FALSE(tree.truncated);
  // The tree covers the text to its last octet, including the epilogue, which belongs to no part.
  EXPECT_EQ(tree.size(), kNested.size());
  // Part 2.1 starts with an empty line, so its MIME header is just "\r\n". Part 3 is a message
  // holding a multipart, and the numbers pass straight through that multipart: 3.1 is "deep one",
  // with no extra level for it. Numbers start at 1, so {0} finds nothing, and the empty path
  // stands for the whole message, which has a header but no MIME section.
  const SectionCase cases[] = {
      {{},
       SectionText::kHeader,
       "From: a@example.test\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"outer\"\r\n\r\n"},
      {{1}, SectionText::kBody, "part one"},
      {{1}, SectionText::kMime, "Content-Type: text/plain\r\n\r\n"},
      {{2},
       SectionText::kBody,
       "--inner\r\n\r\nplain\r\n--inner\r\nContent-Type: text/html\r\n\r\n<b>html</b>\r\n--inner--"},
      {{2, 1}, SectionText::kBody, "plain"},
      {{2, 1}, SectionText::kMime, "\r\n"},
      {{2, 2}, SectionText::kBody, "<b>html</b>"},
      {{2, 3}, SectionText::kBody, "<none>"},
      {{3},
       SectionText::kHeader,
       "Subject: inside\r\nContent-Type: multipart/mixed; boundary=\"deep\"\r\n\r\n"},
      {{3}, SectionText::kText, "--deep\r\n\r\ndeep one\r\n--deep--"},
      {{3, 1}, SectionText::kBody, "deep one"},
      {{3, 2}, SectionText::kBody, "<none>"},
      {{1}, SectionText::kHeader, "<none>"},  // HEADER only of a message/rfc822 part
      {{4}, SectionText::kBody, "<none>"},
      {{0}, SectionText::kBody, "<none>"},
      {{}, SectionText::kMime, "<none>"},
  };
  for (const SectionCase& c : cases) {
    // The dotted number, such as "2.1.", followed by the section kind, tells which case failed.
    std::string name;
    for (std::uint32_t n : c.path) name += std::to_string(n) + ".";
    EXPECT_EQ(Section(kNested, tree, c.path, c.what), c.octets) << name << int(c.what);
  }
  // Parameter names are looked up without regard to case.
  EXPECT_EQ(tree.entities[0].content_type.Parameter("BOUNDARY"), "outer");
}

// A message that is not a multipart still has a part 1, which is its whole body; there is no part
// 2, and part 1 has no MIME header of its own. A header with no empty line after it runs to the
// end of the text and leaves an empty body.
TEST(MimeParts, SinglePartMessagesAndHeadersWithoutEnd) {
  struct Case {
    std::string text;
    std::vector<std::uint32_t> path;
    SectionText what;
    std::string octets;
  };
  // In the case with the boundaries "ab" and "a", the line "--ab--" also begins with "--a". It has
  // to close the outer multipart, and the inner part with it, so that 1.1 is "x". In the digest,
  // part 1 names no type and is taken as a message, which is why its HEADER section exists.
  const Case cases[] = {
      {"A: 1\r\n\r\nbody\r\n", {1}, SectionText::kBody, "body\r\n"},
      {"A: 1\r\n\r\nbody\r\n", {2}, SectionText::kBody, "<none>"},
      {"A: 1\r\n\r\nbody\r\n", {1}, SectionText::kMime, "<none>"},
      {"A: 1\r\n\r\nbody", {}, SectionText::kText, "body"},  // no final line end
      {"A: 1\r\nB: 2", {}, SectionText::kHeader, "A: 1\r\nB: 2"},
      {"A: 1\r\nB: 2", {}, SectionText::kText, ""},
      {"A\n\nlf only\n", {}, SectionText::kText, "lf only\n"},
      // A multipart whose boundary never comes is one part.
      {"Content-Type: multipart/mixed; boundary=x\r\n\r\nno parts\r\n",
       {1},
       SectionText::kBody,
       "no parts\r\n"},
      // A part that ends before its header does is all header.
      {"Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nH: 1\r\n--x--\r\n",
       {1},
       SectionText::kMime,
       "H: 1"},
      // A longer boundary of an outer part is not taken for the inner one.
      {"Content-Type: multipart/mixed; boundary=ab\r\n\r\n--ab\r\n"
       "Content-Type: multipart/mixed; boundary=a\r\n\r\n--a\r\n\r\nx\r\n--ab--\r\n",
       {1, 1},
       SectionText::kBody,
       "x"},
      // A digest's parts are messages.
      {"Content-Type: multipart/digest; boundary=d\r\n\r\n--d\r\n\r\nSubject: s\r\n\r\nt\r\n--d--\r\n",
       {1},
       SectionText::kHeader,
       "Subject: s\r\n\r\n"},
  };
  for (const Case& c : cases) {
    const MimeTree tree = WalkMime(c.text);
    EXPECT_EQ(Section(c.text, tree, c.path, c.what), c.octets) << c.text;
  }
}

// Pieces of 1, 2 and 7 octets split line ends and boundary lines between two calls of Feed, and
// the line of 3000 "x" is longer than the largest piece. The walker must therefore carry its state
// over from one call to the next and keep offsets that count from the start of the text, not of
// the piece.
TEST(MimeParts, PiecesOfAnySizeGiveTheSameTree) {
  const std::string text = kNested + std::string(3000, 'x') + "\r\n";
  const MimeTree whole = WalkMime(text);
  for (std::size_t piece : {1u, 2u, 7u, 1024u}) {
    MimeWalker walker;
    for (std::size_t i = 0; i < text.size(); i += piece) walker.Feed(std::string_view(text).substr(i, piece));
    const MimeTree tree = walker.Finish();
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(tree.entities.size(), whole.entities.size()) << piece;
    for (std::size_t i = 0; i < tree.entities.size(); ++i) {
      EXPECT_EQ(tree.entities[i].header_begin, whole.entities[i].header_begin) << piece;
      EXPECT_EQ(tree.entities[i].body_begin, whole.entities[i].body_begin) << piece;
      EXPECT_EQ(tree.entities[i].end, whole.entities[i].end) << piece;
    }
  }
}

// What the walk gathers for describing the parts: each body's line count
// as the octets of its section count them, and the first of each kept
// field, unfolded, within the tree's budget.
TEST(MimeParts, LineCountsAndKeptFieldsComeWithTheWalk) {
  // The 22 octets cut from kNested are its whole From line with the CRLF. The folded Subject and a
  // second Subject take its place.
  std::string text = "Subject: first\r\n folded\r\nSubject: second\r\n" + kNested.substr(22);
  // A part whose body begins and ends with an empty line.
  text.insert(text.find("--outer--"), "--outer\r\nContent-Type: text/plain\r\n\r\n\r\nends empty\r\n\r\n");
  MimeLimits limits;
  // The text spells the fields "Subject" and "Content-Type", so these comparisons hold because the
  // names arrive in lower case.
  limits.keep_field = [](std::string_view name) { return name == "subject" || name == "content-type"; };
  const MimeTree tree = WalkMime(text, limits);
  // The three parts of kNested and the one inserted before the closing boundary.
  ASSERT_EQ(tree.entities[0].children.size(), 4U);
  for (const MimeEntity& e : tree.entities) {
    const std::string body = text.substr(e.body_begin, e.end - e.body_begin);
    // A last line without a line end counts too: "part one" has no LF and is one line. The
    // inserted part has the body "\r\nends empty\r\n", since its last CRLF belongs to the
    // boundary; that gives two LF and two lines. An empty body has none.
    std::uint64_t lines = static_cast<std::uint64_t>(std::count(body.begin(), body.end(), '\n'));
    if (!body.empty() && body.back() != '\n') ++lines;
    EXPECT_EQ(e.body_lines, lines) << body;
  }
  ASSERT_NE(tree.entities[0].Field("subject"), nullptr);
  // Unfolding takes out the CRLF and keeps the blank after it. The tab in the Content-Type below
  // stays for the same reason.
  EXPECT_EQ(*tree.entities[0].Field("subject"), "first folded");
  EXPECT_EQ(tree.entities[0].Field("from"), nullptr);
  EXPECT_EQ(*tree.entities[0].Field("content-type"), "multipart/mixed;\tboundary=\"outer\"");

  // Past the budget a field is not kept, and the tree says so.
  limits.max_kept = 20;
  const MimeTree small = WalkMime(text, limits);
  EXPECT_TRUE(small.truncated);
  // Running out of budget costs fields, not entities.
  EXPECT_EQ(small.entities.size(), tree.entities.size());
  // With 20 to spend, the 12 characters of "first folded" fit, while the 33 of the Content-Type
  // value do not.
  EXPECT_NE(small.entities[0].Field("subject"), nullptr);
  EXPECT_EQ(small.entities[0].Field("content-type"), nullptr);
}

// The text has 51 entities, the message and its 50 parts. With a limit of 10 the message and nine
// parts are recorded, yet the walk goes on to the end, so the size is still that of the whole
// text.
TEST(MimeParts, LimitsStopTheRecordingNotTheWalk) {
  std::string text = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  for (int i = 0; i < 50; ++i) text += "--b\r\n\r\npart\r\n";
  text += "--b--\r\n";
  MimeLimits limits;
  limits.max_entities = 10;
  const MimeTree tree = WalkMime(text, limits);
  EXPECT_TRUE(tree.truncated);
  EXPECT_EQ(tree.entities.size(), 10u);
  EXPECT_EQ(tree.size(), text.size());
}

// Type and subtype come out in lower case, comments are dropped, and a backslash in a quoted
// string gives way to the character after it. A value without a subtype leaves the type empty, and
// segments that are empty or have no "=" do not hide the parameters behind them.
TEST(ContentType, TypesParametersQuotesAndComments) {
  const ContentType a =
      ParseContentType(" Text/HTML (a comment); charset=\"utf-8\"; Name=\"a \\\"b\\\".txt\"");
  EXPECT_EQ(a.type, "text");
  EXPECT_EQ(a.subtype, "html");
  EXPECT_EQ(a.Parameter("charset"), "utf-8");
  EXPECT_EQ(a.Parameter("name"), "a \"b\".txt");
  EXPECT_TRUE(ParseContentType("text").type.empty());
  EXPECT_TRUE(ParseContentType("").type.empty());
  EXPECT_EQ(ParseContentType("multipart/mixed;;junk; boundary = x").Parameter("boundary"), "x");
}

// A dot at the start of a line is taken off, and a line of one dot ends the text, so "after" is
// dropped. A lone dot at the very end counts as that line even without a line end. In ".\rz" no LF
// follows the CR, so the line goes on and loses just its dot.
TEST(StoredText, DotsComeOffAndTheEndLineEnds) {
  struct Case {
    std::string stored;
    std::string text;
  };
  const Case cases[] = {
      {"A: 1\r\n\r\n..x\r\n.\r\n", "A: 1\r\n\r\n.x\r\n"},
      {"..H: 1\r\n\r\nb\r\n", ".H: 1\r\n\r\nb\r\n"},  // header lines too
      {"A\r\n\r\n..\r\nmore\r\n.\r\nafter\r\n", "A\r\n\r\n.\r\nmore\r\n"},
      {"A\r\n\r\nno end", "A\r\n\r\nno end"},
      {"A\r\n\r\nx\r\n.", "A\r\n\r\nx\r\n"},
      {"A\n\n.\n", "A\n\n"},
      {"A\r\n\r\n.\rz\r\n", "A\r\n\r\n\rz\r\n"},
      {"", ""},
      {".\r\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageTextOf(c.stored), c.text) << c.stored;
    std::string pieces;
    StoredTextFilter filter;
    // Single bytes make the filter remember a dot or a CR until the next call. No call closes the
    // filter, so whatever is still held back at the end, such as a last lone dot, must be
    // droppable.
    for (char ch : c.stored) filter.Feed(std::string_view(&ch, 1), pieces);
    EXPECT_EQ(pieces, c.text) << "byte by byte: " << c.stored;
  }
}

}  // namespace
}  // namespace orvel::common
