// Text from clients: which command lines are refused for the bytes in them,
// and how quoted client text looks in replies and logs.
#include "common/mailtext/client_text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvel::common {
namespace {

TEST(ClientText, LinesWithControlCharactersAreRefusedWhole) {
  struct Case {
    std::string line;
    bool refused;
  } cases[] = {
      {"RCPT TO:<demo@demo.test>\r\n", false},
      {"RCPT TO:<demo@demo.test>\n", false},
      {"MAIL FROM:<a@b>\tSIZE=10\r\n", false},  // a tab is a blank
      {"NOOP", false},
      {"", false},
      {std::string("RCPT TO:<demo\0evil@demo.test>\r\n", 31), true},
      {std::string("\0\r\n", 3), true},
      {"USER taro\x01\r\n", true},
      {"MAIL FROM:<a@b>\r\rRSET\r\n", true},  // a CR inside the line
      {"QUIT\r\nRSET\r\n", true},             // a line end inside the line
      {"VRFY \x1b[2Jx\r\n", true},
      {"EHLO x\x7f\r\n", true},
      {"\r\n\r\n", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasControlCharacter(WithoutLineEnd(c.line)), c.refused) << c.line;
  }
  // A name decoded from an AUTH answer has no line end to leave out.
  EXPECT_TRUE(HasControlCharacter("taro\r\n"));
}

TEST(ClientText, QuotedTextHasItsControlCharactersEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"taro@demo.test", "taro@demo.test"},
      {"x\r\n+OK taro's mailbox", "x\\x0d\\x0a+OK taro's mailbox"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\x1f\x7f\t", "\\x01\\x1f\\x7f\t"},                   // a tab is a blank
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},  // text beyond ASCII stays
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControlCharacters(c.text), c.shown);
}

}  // namespace
}  // namespace orvel::common
