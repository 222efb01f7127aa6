// What the access log and the session trace may show of a command.
#include <gtest/gtest.h>

#include "pop3/pop3_log.h"

namespace orvel::pop3 {
namespace {

// Command lines are masked before they reach the log: PASS loses its argument, APOP keeps the
// name, and AUTH PLAIN keeps just the mechanism. The log line formatter is given the raw command
// and must show it masked too.
TEST(Pop3Log, SecretsNeverShow) {
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"PASS secret", "PASS ****"},
      {"pass secret\r\n", "PASS ****"},
      {"PASS", "PASS ****"},
      {"APOP taro c4c9334bac560ecc979e58001b3e22fb", "APOP taro ****"},
      {"apop taro", "APOP taro ****"},
      {"AUTH PLAIN AHRhcm8Ac2VjcmV0", "AUTH PLAIN"},
      {"AUTH CRAM-MD5 OK", "AUTH CRAM-MD5 OK"},
      {"AUTH XOAUTH2 ", "AUTH XOAUTH2"},
      {"AUTH", "AUTH"},
      {"USER taro", "USER taro"},
      {"RETR 1\r\n", "RETR 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskCommandForLog(c.line), c.shown) << c.line;
}

TEST(Pop3Log, AccessLogLine) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 mean January 2026.
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 8;
  t.tm_sec = 7;
  EXPECT_EQ(FormatPop3LogLine("taro@example.test", "127.0.0.1", "pass x", true, "+OK ...\r\n", t),
            "taro@example.test from 127.0.0.1 PASS **** OK [05/Jan/2026:09:08:07] ");
  // A failure puts the reply after the time, without its CR LF, where success shows OK before it.
  EXPECT_EQ(FormatPop3LogLine("", "::1", "PASS x", false, "-ERR taro logon failed (-1) in PASS\r\n", t),
            " from ::1 PASS **** [05/Jan/2026:09:08:07] -ERR taro logon failed (-1) in PASS");
}

}  // namespace
}  // namespace orvel::pop3
