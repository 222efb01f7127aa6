// Taking command lines apart: message numbers, TOP's arguments, the parts
// the handlers echo.
#include <gtest/gtest.h>

#include <climits>

#include "pop3/command_parse.h"

namespace orvel::pop3 {
namespace {

// Tables of raw command lines go through the parsing functions, and the numbers or text that come
// back are compared with the expected values. The functions get the line as a client sends it,
// with or without its CR LF, and nothing is kept between calls.
TEST(CommandParse, MessageNumberReadLikeAtoiFromItsPlace) {
  const struct {
    const char* line;
    long number;
  } cases[] = {
      {"RETR 3", 3},  {"RETR  12", 12}, {"RETR", 0},
      {"RETR x", 0},  {"RETR -1", -1},  {"RETR 0", 0},
      {"RETR 2x", 2}, {"DELE +4", 4},   {"RETR 99999999999999999999999", LONG_MAX},
  };
  // Position 5 is the first character after a four-letter verb and one blank. For "RETR" it lies
  // beyond the end of the line, and the result must be 0.
  for (const auto& c : cases) EXPECT_EQ(NumberAt(c.line, 5), c.number) << c.line;
}

TEST(CommandParse, TopArguments) {
  const struct {
    const char* line;
    long message;
    long lines;
  } cases[] = {
      {"TOP 1 0", 1, 0}, {"TOP 2 10", 2, 10}, {"TOP 3", 3, 0},    {"TOP 1 -5", 1, 0},
      {"TOP", 0, 0},     {"TOP x 3", 0, 0},   {"TOP 1  7", 1, 7},
  };
  for (const auto& c : cases) {
    // No row expects -9, so an output that TopArguments leaves unset fails the comparison.
    long message = -9, lines = -9;
    TopArguments(c.line, message, lines);
    EXPECT_EQ(message, c.message) << c.line;
    EXPECT_EQ(lines, c.lines) << c.line;
  }
}

TEST(CommandParse, ArgumentsAndEchoes) {
  EXPECT_FALSE(HasArgument("STAT"));
  EXPECT_FALSE(HasArgument("STAT "));
  EXPECT_FALSE(HasArgument("STAT   \r\n"));
  EXPECT_TRUE(HasArgument("STAT 1"));
  EXPECT_EQ(CommandVerb("stls\r\n"), "stls");
  EXPECT_EQ(CommandVerb("USER a b"), "USER");
  EXPECT_EQ(RestAfterBlank("USER taro yamada\r\n", 256), "taro yamada");
  EXPECT_EQ(RestAfterBlank("PASS", 64), "");
  // The limit cuts the argument: of 100 characters the first 64 remain.
  EXPECT_EQ(RestAfterBlank("PASS " + std::string(100, 'p'), 64), std::string(64, 'p'));
  EXPECT_EQ(UnknownEcho(std::string(200, 'x')), std::string(80, 'x'));
  EXPECT_EQ(UnknownEcho("\r\nrest"), "");
  EXPECT_EQ(UnknownEcho("abc\rdef"), "abc");
}

}  // namespace
}  // namespace orvel::pop3
