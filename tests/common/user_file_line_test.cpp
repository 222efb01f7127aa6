// The user line of the two account programs' export and import: the ten
// fields as a table of lines and what they mean (fields 9 and 10 "1" when
// the service is refused), the line written back, and what the writer
// refuses.
#include "common/accounts/user_file_line.h"

#include <gtest/gtest.h>

#include "common/mailtext/scrambled_text.h"

namespace orvel::common {
namespace {

TEST(UserFileLine, FieldsAndTheirMeaning) {
  struct Case {
    const char* line;
    std::size_t fields;
    bool auth_files[2];
    std::uint64_t limit;
    bool limit_valid;
    bool refused[2];  // POP3, IMAP4
  } cases[] = {
      {"kim\tpw\tKim\td.test\t/home/kim\t1\t1\t5000\t0\t0", 10, {true, true}, 5000, true, {false, false}},
      {"kim\tpw\tKim\td.test\t/home/kim\t0\t1\t0\t1\t0", 10, {false, true}, 0, true, {true, false}},
      {"kim\tpw\t\t\t\t0\t0\t\t0\t1", 10, {false, false}, 0, true, {false, true}},
      // Missing fields: no password files, no limit, both services allowed.
      {"kim", 1, {false, false}, 0, true, {false, false}},
      {"kim\tpw\tKim\td.test\t/home/kim\t1", 6, {true, false}, 0, true, {false, false}},
      // Any decimal number but 0 sets a flag; the tenth field takes the rest.
      {"a\tb\tc\td\te\t007\t00\t1\t2\t1\textra\tmore", 10, {true, false}, 1, true, {true, true}},
      // A limit that is no number of bytes is no limit at all.
      {"a\tb\tc\td\te\t1\t1\t-2\t0\t0", 10, {true, true}, 0, false, {false, false}},
      {"a\tb\tc\td\te\t1\t1\t12abc\t0\t0", 10, {true, true}, 0, false, {false, false}},
      {"a\tb\tc\td\te\t1\t1\t99999999999999999999\t0\t0", 10, {true, true}, 0, false, {false, false}},
  };
  for (const Case& c : cases) {
    const UserFileLine l = ParseUserFileLine(c.line);
    EXPECT_EQ(l.fields, c.fields) << c.line;
    EXPECT_EQ(l.smtp_auth_file, c.auth_files[0]) << c.line;
    EXPECT_EQ(l.apop_file, c.auth_files[1]) << c.line;
    EXPECT_EQ(l.limit, c.limit) << c.line;
    EXPECT_EQ(l.limit_valid, c.limit_valid) << c.line;
    EXPECT_EQ(l.pop3_refused, c.refused[0]) << c.line;
    EXPECT_EQ(l.imap4_refused, c.refused[1]) << c.line;
    if (!c.limit_valid) continue;
    // Written back (with the password as the field held it), the line
    // keeps every meaning.
    UserFileLine w = l;
    w.password = ExportedPassword(l.password);
    const UserFileLine back = ParseUserFileLine(FormatUserFileLine(w, "\n"), "\t\r\n");
    EXPECT_EQ(back.account, l.account);
    EXPECT_EQ(back.password, l.password);
    EXPECT_EQ(back.limit, l.limit);
    EXPECT_EQ(back.pop3_refused, l.pop3_refused);
    EXPECT_EQ(back.imap4_refused, l.imap4_refused);
  }
}

TEST(UserFileLine, PasswordsAndWhatALineCannotHold) {
  EXPECT_EQ(ParseUserFileLine("a\t" + ScrambleText("p\tq")).password, "p\tq");
  EXPECT_EQ(ParseUserFileLine("a\tplain").password, "plain");
  UserFileLine w;
  w.account = "a";
  w.password = "**********";
  w.pop3_refused = true;
  w.limit = 10;
  EXPECT_EQ(FormatUserFileLine(w, "\r\n"), "a\t**********\t\t\t\t0\t0\t10\t1\t0\r\n");
  for (const std::string& bad :
       {std::string("x\ty"), std::string("x\ry"), std::string("x\ny"), std::string("x\0y", 3)}) {
    w.full_name = bad;
    EXPECT_EQ(FormatUserFileLine(w, "\r\n"), "");
  }
  EXPECT_TRUE(IsPasswordPlaceholder("{MD5}"));
  EXPECT_TRUE(IsPasswordPlaceholder("**********"));
  EXPECT_FALSE(IsPasswordPlaceholder("*********"));
}

}  // namespace
}  // namespace orvel::common
