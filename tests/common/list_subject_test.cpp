/*
 * Runs WriteListSubject on subjects that already carry list tags, reply marks or another charset.
 * One call gives two results: the header line to be written, encoded if the prefix asks for it,
 * and the caller's subject, changed in place to the new tag plus the cleaned text. The tests
 * compare both and then check the length limit and line breaks.
 */
#include "common/lists/list_subject.h"

#include <gtest/gtest.h>

using namespace orvel::common;

// Encoded words below were checked with Python's base64 module.
TEST(ListSubject, TagsAndEncodings) {
  // The pattern finds older tags and the tag is the new one to put in front. For example,
  // "(03)a(04)Re: b" loses both old tags and the reply mark, giving "(05)ab".
  struct Case {
    const char* name;
    std::string pattern, tag, subject, prefix;
    std::string line, after;  // the written line and the subject left behind
  } cases[] = {
      {"older tag and Re: removed", "[ml %05d] ", "[ml 00013] ", "Re: [ml 00012] Re: text", "",
       "[ml 00013] Re: text\r\n", "[ml 00013] Re: text"},
      {"no pattern: as the caller holds it", "", "", "Subject text\r\n", "", "Subject text\r\n",
       "Subject text\r\n"},
      {"no older tag", "[ml %05d] ", "[ml 00001] ", "hello", "", "[ml 00001] hello\r\n", "[ml 00001] hello"},
      {"every reply mark of a segment", "[ml %03d]", "[ml 004]", "[ml 003]RE: re:Re: rE: x", "",
       "[ml 004]x\r\n", "[ml 004]x"},
      {"several older tags", "(%02d)", "(05)", "(03)a(04)Re: b", "", "(05)ab\r\n", "(05)ab"},
      {"empty and blank segments dropped", "(%02d)", "(05)", "(03) (04)", "", "(05)\r\n", "(05)"},
      {"suffix out of place: unchanged", "[ml %05d] ", "[ml 00002] ", "[ml 1] Re: hi", "",
       "[ml 00002] [ml 1] Re: hi\r\n", "[ml 00002] [ml 1] Re: hi"},
      {"fixed tag", "[fixed] ", "[fixed] ", "Re: [fixed] Re: news", "", "[fixed] Re: news\r\n",
       "[fixed] Re: news"},
      {"utf-8 word", "[ml %02d] ", "[ml 07] ", "\x93\xFA\x96\x7B", "=?UTF-8?B?",
       "[ml 07] =?utf-8?B?5pel5pys?=\r\n", "[ml 07] \x93\xFA\x96\x7B"},
      {"utf-7 word", "[ml %02d] ", "[ml 07] ", "\x93\xFA\x96\x7B", "=?utf-7?Q?",
       "[ml 07] =?utf-7?B?K1plVm5MQS0=?=\r\n", "[ml 07] \x93\xFA\x96\x7B"},
      {"other charset, Q becomes B", "[ml %02d] ", "[ml 07] ", "\x1B$BF|K\\\x1B(B", "=?iso-2022-jp?q?",
       "[ml 07] =?iso-2022-jp?B?GyRCRnxLXBsoQg==?=\r\n", "[ml 07] \x1B$BF|K\\\x1B(B"},
  };
  for (auto& c : cases) {
    std::string line;
    // The call rewrites its subject argument, so it works on a copy and the table row stays as
    // written.
    std::string subject = c.subject;
    WriteListSubject(line, c.pattern, c.tag, subject, c.prefix);
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_EQ(subject, c.after) << c.name;
  }
}

// The cleaned subject keeps within 128 bytes and is never cut inside a
// character; a cut ISO-2022-JP text is closed with ESC ( B.
TEST(ListSubject, LimitKeepsWholeCharacters) {
  std::string sjis;
  for (int i = 0; i < 100; ++i) sjis += "\x82\xA0";  // あ x 100 = 200 bytes
  std::string line, subject = "(01) " + sjis;
  WriteListSubject(line, "(%02d) ", "(02) ", subject, "");
  // The limit applies to the text without the tag: 128 bytes are 64 two-byte characters, and the
  // five bytes of the tag come on top.
  EXPECT_EQ(subject, "(02) " + sjis.substr(0, 128));

  std::string jis = "\x1B$B";
  for (int i = 0; i < 100; ++i) jis += "$\"";  // あ x 100
  jis += "\x1B(B";
  subject = "(01) " + jis;
  line.clear();
  WriteListSubject(line, "(%02d) ", "(02) ", subject, "");
  // Skips the five bytes of "(02) ".
  std::string body = subject.substr(5);
  EXPECT_LE(body.size(), 128u);
  EXPECT_EQ(body.substr(0, 3), "\x1B$B");
  EXPECT_EQ(body.substr(body.size() - 3), "\x1B(B");
  // The two escape sequences take three bytes each. What remains must be even, as each character
  // is two bytes, so at most 122 bytes or 61 characters fit.
  EXPECT_EQ((body.size() - 6) % 2, 0u);

  // A subject with a line break cannot add a header line.
  line.clear();
  subject = "(01) a\r\nBcc: x";
  WriteListSubject(line, "(%02d) ", "(02) ", subject, "");
  EXPECT_EQ(line, "(02) aBcc: x\r\n");
}
