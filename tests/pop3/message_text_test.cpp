// The text a client receives for a stored message: transmission form and
// the TOP extract.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pop3/message_text.h"

namespace orvel::pop3 {
namespace {

// Stored message text is turned into what goes over the wire, either in one call or through a
// filter fed in pieces, and TOP extracts are cut from such text. Both the filter and the extractor
// take any number of Feed calls and need one Finish, which completes an unfinished last line. An
// extract still has to pass through TransmissionForm, which stuffs dot lines and makes sure of the
// end line.
struct FormCase {
  const char* name;
  std::string stored;
  std::string sent;
};

TEST(TransmissionForm, StoredTextBecomesOneTerminatedMessage) {
  const FormCase cases[] = {
      {"stored end line kept once", "A: 1\r\n\r\nbody\r\n.\r\n", "A: 1\r\n\r\nbody\r\n.\r\n"},
      {"no end line gets one", "A: 1\r\n\r\nbody\r\n", "A: 1\r\n\r\nbody\r\n.\r\n"},
      {"last line without line end", "A: 1\r\n\r\nno end", "A: 1\r\n\r\nno end\r\n.\r\n"},
      {"stuffed line left as stored", "A\r\n\r\n..x\r\n.\r\n", "A\r\n\r\n..x\r\n.\r\n"},
      {"unstuffed dot line stuffed", "A\r\n\r\n.x\r\n", "A\r\n\r\n..x\r\n.\r\n"},
      {"lone dot inside the text is text", "A\r\n\r\n.\r\nmore\r\n", "A\r\n\r\n..\r\nmore\r\n.\r\n"},
      {"bare line feeds become CR LF", "A\n\nb\n", "A\r\n\r\nb\r\n.\r\n"},
      {"empty file", "", ".\r\n"},
      {"last dot without line end ends", "A\r\n.", "A\r\n.\r\n"},
      {"two dot lines: the last ends", "x\r\n.\r\n.\r\n", "x\r\n..\r\n.\r\n"},
      {"long line passed on whole", "A\r\n\r\n" + std::string(200000, 'z') + "\r\n",
       "A\r\n\r\n" + std::string(200000, 'z') + "\r\n.\r\n"},
  };
  for (const FormCase& c : cases) {
    EXPECT_EQ(TransmissionForm(c.stored), c.sent) << c.name;
  }
}

// A lone dot line is the end line only if nothing follows it, so the filter must carry its state
// from one Feed to the next. Pieces of 1 to 4 bytes split CR from LF and a dot from its line at
// different places.
TEST(TransmissionForm, PiecesGiveTheSameTextAsOneBlock) {
  const std::string stored = "H: v\r\n\r\n.a\r\n..b\r\n.\r\nc\r\n.\r\n";
  const std::string whole = TransmissionForm(stored);
  for (std::size_t piece = 1; piece <= 4; ++piece) {
    TransmissionFilter filter;
    std::string out;
    // substr shortens the last piece: 26 stored bytes in pieces of 4 leave 2 for the seventh call.
    for (std::size_t i = 0; i < stored.size(); i += piece) filter.Feed(stored.substr(i, piece), out);
    filter.Finish(out);
    EXPECT_EQ(out, whole) << "piece " << piece;
  }
}

struct TopCase {
  const char* name;
  long lines;
  std::string text;
  std::string extract;
};

// The count starts after the first empty line, and later empty lines count as body lines. With 2
// lines, "one" and the empty line after it are copied and "three" is not.
TEST(TopExtractor, HeaderEmptyLineAndTheFirstBodyLines) {
  const std::string message = "A: 1\r\nB: 2\r\n\r\none\r\n\r\nthree\r\n.\r\n";
  const TopCase cases[] = {
      {"no body lines", 0, message, "A: 1\r\nB: 2\r\n\r\n"},
      {"one line", 1, message, "A: 1\r\nB: 2\r\n\r\none\r\n"},
      {"an empty body line counts", 2, message, "A: 1\r\nB: 2\r\n\r\none\r\n\r\n"},
      {"more lines than the body", 50, message, message},
      {"no empty line: copied whole", 0, "A: 1\r\nB: 2\r\n", "A: 1\r\nB: 2\r\n"},
      {"last line without line end", 5, "A\r\n\r\nx", "A\r\n\r\nx\r\n"},
  };
  for (const TopCase& c : cases) {
    TopExtractor extractor(c.lines);
    std::string out;
    extractor.Feed(c.text, out);
    extractor.Finish(out);
    EXPECT_EQ(out, c.extract) << c.name;
    // Sent, the extract ends with one end line, its own or an added one.
    const std::string sent = TransmissionForm(out);
    // The second condition catches a doubled end line, as could happen when 50 lines are asked for
    // and the extract already holds the stored one.
    EXPECT_TRUE(sent.ends_with("\r\n.\r\n") && !sent.ends_with(".\r\n.\r\n")) << c.name;
  }
}

}  // namespace
}  // namespace orvel::pop3
