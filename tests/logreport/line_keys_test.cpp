/*
 * Runs sample log lines through the line parser and compares the keys it extracts with expected
 * ones. A table pairs a log type, a counting mode and a line with the expected result of
 * CountLogLine, and one loop walks it, so a new line form needs just a new row. TimeSlotOfLine is
 * also checked on its own, for choosing between two stamps and for refusing a broken one. A last
 * test builds a line longer than kLogLineLimit and checks where the sender is cut. The tests touch
 * no files and share no changing state, so their order does not matter.
 */
#include "logreport/line_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::logreport {
namespace {

using Keys = std::vector<std::string>;

struct Case {
  // Names the row in a failure message, since the rows share one set of checks.
  const char* what;
  int type;
  // The same line can count in one mode and not in another: an acceptlog session counts by address
  // and by IP but not by slot, and a connect line does the reverse.
  CountMode mode;
  std::string line;
  bool counted;
  // Takes the main key of the mode, be it sender, client or time slot. An empty list and a list
  // holding one empty string differ: a null sender is the key "", whereas a refused session has no
  // sender key at all.
  Keys from;
  // Vectors compare element by element, so recipients must come in the order of the line.
  Keys to;
};

// Lines as the services write them, and what each counts in each mode.
const Case kCases[] = {
    // acceptlog: connects count per slot only; sessions count in modes 0 and 1.
    {"connect, by slot",
     kAcceptLog,
     kByTime,
     "[17/Dec/2026:10:23:45], (mx.example.test), [192.0.2.7]:25, Client accept now.",
     true,
     {"10 20"},
     {}},
    {"connect, by address",
     kAcceptLog,
     kByAddress,
     "[17/Dec/2026:10:23:45], (mx.example.test), [192.0.2.7]:25 SSL, Client accept now.",
     false,
     {},
     {}},
    {"connect, by IP",
     kAcceptLog,
     kByIp,
     "[17/Dec/2026:10:23:45], (mx.example.test), [192.0.2.7]:25, Client accept now.",
     false,
     {},
     {}},
    {"session, sender",
     kAcceptLog,
     kByAddress,
     "[17/Dec/2026:10:23:45], (mx.example.test), client.test[192.0.2.7], taro@example.test,<B0000000012>,ok",
     true,
     {"taro@example.test"},
     {}},
    {"session, client host",
     kAcceptLog,
     kByIp,
     "[17/Dec/2026:10:23:45], (mx.example.test), client.test[192.0.2.7], taro@example.test,<B0000000012>,ok",
     true,
     {"client.test"},
     {}},
    {"session, not per slot",
     kAcceptLog,
     kByTime,
     "[17/Dec/2026:10:23:45], (mx.example.test), client.test[192.0.2.7], taro@example.test,<B0000000012>,ok",
     false,
     {},
     {}},
    {"AUTH session gives its user",
     kAcceptLog,
     kByAddress,
     "[17/Dec/2026:10:23:45], (mx.example.test), client.test[192.0.2.7], AUTH-PLAIN:hanako [success],"
     "<B0000000013>,ok",
     true,
     {"hanako"},
     {}},
    {"null sender",
     kAcceptLog,
     kByAddress,
     "[17/Dec/2026:10:23:45], (mx.example.test), 127.0.0.1[127.0.0.1], ,<B0000000001>,ok",
     true,
     {""},
     {}},
    {"timed-out session",
     kAcceptLog,
     kByAddress,
     "[17/Dec/2026:10:23:45], (mx.example.test), client.test[192.0.2.7], taro@example.test,<B0000000000>,"
     "connection timeout",
     true,
     {"taro@example.test"},
     {}},
    {"refused session has no sender",
     kAcceptLog,
     kByAddress,
     "[17/Dec/2026:10:23:45], (mx.example.test), bad.test[192.0.2.9], \"Revers DNS\" was failed.,"
     "<B0000000000>,abort",
     true,
     {},
     {}},
    {"blocklisted session has no sender",
     kAcceptLog,
     kByAddress,
     "[17/Dec/2026:10:23:45], (mx.example.test), bad.test[192.0.2.9], It was in the ORDB "
     "IP.,<B0000000000>,abort",
     true,
     {},
     {}},
    {"refused session keeps its host",
     kAcceptLog,
     kByIp,
     "[17/Dec/2026:10:23:45], (mx.example.test), bad.test[192.0.2.9], It was in the ORDB "
     "IP.,<B0000000000>,abort",
     true,
     {"bad.test"},
     {}},
    {"sender holding the close mark",
     kAcceptLog,
     kByAddress,
     "[17/Dec/2026:10:23:45], (mx.example.test), c.test[192.0.2.7], a<b@example.test,<B0000000014>,abort",
     true,
     {"a<b@example.test"},
     {}},
    {"IPv6 connect takes the stamp's slot",
     kAcceptLog,
     kByTime,
     "[17/Dec/2026:09:05:00], (mx.example.test), [2001:db8::1]:25, Client accept now.",
     true,
     {"09 00"},
     {}},

    // inlog: the sender and each recipient; the client address; the slot.
    {"inlog by address",
     kInLog,
     kByAddress,
     "<B0000000003@mx.example.test> [17/Dec/2026:10:23:45] 192.0.2.7 client.test a@x.test b@example.test "
     "c@example.test",
     true,
     {"a@x.test"},
     {"b@example.test", "c@example.test"}},
    {"inlog by IP",
     kInLog,
     kByIp,
     "<B0000000003@mx.example.test> [17/Dec/2026:10:23:45] 192.0.2.7 client.test a@x.test b@example.test",
     true,
     {"192.0.2.7"},
     {}},
    {"inlog null sender",
     kInLog,
     kByAddress,
     "<B0000000001@mx.example.test> [17/Dec/2026:10:23:45] 127.0.0.1 h.test  alice@example.test",
     true,
     {""},
     {"alice@example.test"}},
    {"inlog by slot",
     kInLog,
     kByTime,
     "<B0000000003@mx.example.test> [17/Dec/2026:23:59:59] ::1 client.test a@x.test b@example.test",
     true,
     {"23 50"},
     {}},
    {"inlog without stamp", kInLog, kByAddress, "garbage line", true, {}, {}},

    // outlog, outlocallog, faillog: sender after "from ", recipients after "to".
    {"outlocallog",
     kOutLocalLog,
     kByAddress,
     "B0000000001@mx.example.test sent on [17/Dec/2026:10:23:45] to  example.test from a@x.test to "
     "b@example.test",
     true,
     {"a@x.test"},
     {"b@example.test"}},
    {"outlog by IP counts addresses too",
     kOutLog,
     kByIp,
     "B0000000002@mx.example.test sent on [17/Dec/2026:10:23:45] to 192.0.2.25 mx.far.test from a@x.test to "
     "b@far.test c@far.test",
     true,
     {"a@x.test"},
     {"b@far.test", "c@far.test"}},
    {"faillog counts one recipient",
     kFailLog,
     kByAddress,
     "B0000000004@mx.example.test send fail on [17/Dec/2026:10:23:45] from a@x.test to b@example.test "
     "[550 5.1.1 unknown user c@example.test]",
     true,
     {"a@x.test"},
     {"b@example.test"}},
    {"faillog null sender",
     kFailLog,
     kByAddress,
     "B0000000005@mx.example.test send fail on [17/Dec/2026:10:23:45] from  to b@example.test [gone]",
     true,
     {""},
     {"b@example.test"}},
    {"sent line without a blank after the sender",
     kOutLog,
     kByAddress,
     "x sent on [..] from a@x.test",
     true,
     {},
     {}},
    {"faillog by slot",
     kFailLog,
     kByTime,
     "B0000000004@mx.example.test send fail on [17/Dec/2026:10:23:45] from a@x.test to b@example.test [x]",
     true,
     {"10 20"},
     {}},

    // pop3log: logins only, the command in any case.
    {"USER line, by user",
     kPop3Log,
     kByAddress,
     "alice@example.test from 192.0.2.7 USER alice@example.test [17/Dec/2026:10:23:45] ",
     true,
     {"alice@example.test"},
     {}},
    {"lower-case user line",
     kPop3Log,
     kByAddress,
     "../x from 192.0.2.7 user ../x [17/Dec/2026:10:23:45] ",
     true,
     {"../x"},
     {}},
    {"APOP line, by IP",
     kPop3Log,
     kByIp,
     "bob from 192.0.2.8 APOP bob 0123456789abcdef OK [17/Dec/2026:10:23:45] ",
     true,
     {"192.0.2.8"},
     {}},
    {"PASS line",
     kPop3Log,
     kByAddress,
     "alice from 192.0.2.7 PASS **** OK [17/Dec/2026:10:23:45] ",
     false,
     {},
     {}},
    {"PASS line by slot",
     kPop3Log,
     kByTime,
     "alice from 192.0.2.7 PASS **** OK [17/Dec/2026:10:23:45] ",
     false,
     {},
     {}},
    {"IPv6 client: the slot comes from the stamp",
     kPop3Log,
     kByTime,
     "alice from 2001:db8::7 USER alice [17/Dec/2026:10:23:45] ",
     true,
     {"10 20"},
     {}},
    {"IPv6 client by IP",
     kPop3Log,
     kByIp,
     "alice from 2001:db8::7 USER alice [17/Dec/2026:10:23:45] ",
     true,
     {"2001:db8::7"},
     {}},

    // imap4log: LOGIN and AUTHENTICATE, the user after the stamp.
    {"LOGIN, by user",
     kImap4Log,
     kByAddress,
     "[17/Dec/2026:10:23:45] hanako from 192.0.2.7 LOGIN hanako OK",
     true,
     {"hanako"},
     {}},
    {"authenticate in lower case",
     kImap4Log,
     kByIp,
     "[17/Dec/2026:10:23:45] hanako from 192.0.2.7 authenticate PLAIN OK",
     true,
     {"192.0.2.7"},
     {}},
    {"SELECT is no login",
     kImap4Log,
     kByAddress,
     "[17/Dec/2026:10:23:45] hanako from 192.0.2.7 SELECT INBOX OK",
     false,
     {},
     {}},

    // Folders without a line form: every line counts, without a key.
    {"inbox line", kInbox, kByAddress, "anything", true, {}, {}},
};

// The checks are EXPECT, not ASSERT, so one wrong row does not hide the rows after it. In the
// by-slot rows the stamp 10:23:45 becomes "10 20" and 23:59:59 becomes "23 50": the minute is cut
// down to its ten and the seconds are dropped.
TEST(LineKeysTest, EachLogFormAndMode) {
  for (const Case& c : kCases) {
    // The trace lasts until the end of this pass, so it tags the checks below with this row and no
    // later one.
    SCOPED_TRACE(c.what);
    const LineCount got = CountLogLine(c.type, c.mode, c.line);
    EXPECT_EQ(got.counted, c.counted);
    EXPECT_EQ(got.from, c.from);
    EXPECT_EQ(got.to, c.to);
  }
}

// A slot needs a complete bracketed stamp with a two-digit day. In the second case
// "[1/Jan/2024:10:23:45]" is passed over and the search goes on to "[02/Feb/2024:11:45:00]", which
// gives "11 40". A bare time outside brackets and a stamp without its closing bracket give no
// slot.
TEST(LineKeysTest, SlotOnlyFromAWholeStamp) {
  struct {
    std::string line;
    bool found;
    std::string key;
  } cases[] = {
      {"[01/Jan/2024:00:09:59]", true, "00 00"},
      {"x [1/Jan/2024:10:23:45] [02/Feb/2024:11:45:00]", true, "11 40"},
      {"from 10:23:45 [no stamp]", false, ""},
      {"[02/Feb/2024:11:45:00", false, ""},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so that a key left by the case before cannot make a check pass.
    std::string key;
    EXPECT_EQ(TimeSlotOfLine(c.line, key), c.found) << c.line;
    // The content of key is checked only after success; callers should not rely on it when no slot
    // was found.
    if (c.found) {
      EXPECT_EQ(key, c.key) << c.line;
    }
  }
}

// The rest of a line beyond the limit is dropped, not read as another line.
TEST(LineKeysTest, LongLineIsCutAtTheLimit) {
  // Long enough that the limit falls inside the sender. The text before it takes 75 characters, so
  // the test holds for limits above 75 and up to 2075; a larger limit would need a longer sender
  // here.
  const std::string sender(2000, 'a');
  const std::string line = "<B0000000003@mx.example.test> [17/Dec/2026:10:23:45] 192.0.2.7 client.test " +
                           sender + " b@example.test";
  const LineCount got = CountLogLine(kInLog, kByAddress, line);
  // Must be an ASSERT, because the next check indexes the first element.
  ASSERT_EQ(got.from.size(), 1u);
  // What is left of the limit after the 75 leading characters goes to the sender, which is still a
  // key although the blank after it was cut off.
  EXPECT_EQ(got.from[0].size(), kLogLineLimit - (line.find(sender)));
  EXPECT_TRUE(got.to.empty());
}

}  // namespace
}  // namespace orvel::logreport
