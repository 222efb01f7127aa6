// The access-log line: user or "-", the command, the arguments or "-", the
// result word (empty for commands the dispatcher logs), and no client text
// that could start a line of its own.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "imap4/imap4_log.h"

namespace orvel::imap4 {
namespace {

TEST(Imap4Log, Lines) {
  std::tm local{};
  local.tm_year = 126;
  local.tm_mon = 11;
  local.tm_mday = 7;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 3;
  struct Case {
    std::string user;
    std::string command;
    std::optional<std::string> arguments;
    std::string result;
    std::string line;
  } cases[] = {
      {"", "CAPABILITY", std::nullopt, "", "[07/Dec/2026:09:05:03] - from 192.0.2.7 CAPABILITY - "},
      {"taro@example.test", "LOGIN", "taro@example.test ****", "Success",
       "[07/Dec/2026:09:05:03] taro@example.test from 192.0.2.7 LOGIN taro@example.test **** "
       "Success"},
      {"ta\r\nro", "SELECT", "in\nbox", "",
       "[07/Dec/2026:09:05:03] ta\\x0d\\x0aro from 192.0.2.7 SELECT in\\x0abox "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatImap4LogLine(c.user, "192.0.2.7", c.command, c.arguments, c.result, local), c.line);
  }
}

TEST(Imap4Log, NamesThatHoldControlCharactersAreNotKept) {
  EXPECT_EQ(UserForLogs("taro@example.test"), "taro@example.test");
  EXPECT_EQ(UserForLogs(std::string("\0taro\0secret", 12)), "");
  EXPECT_EQ(UserForLogs("taro\r\nforged"), "");
}

}  // namespace
}  // namespace orvel::imap4
