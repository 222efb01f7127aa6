// What the milter client makes of a filter's reply texts, and the macros
// it sends with each step.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "receiver/milter_client.h"

using namespace orvel::receiver;

namespace {

TEST(MilterClient, ReplyCodeTexts) {
  const std::vector<std::tuple<const char*, bool, const char*>> cases = {
      {"550 5.7.1 Blocked", true, "550 5.7.1 Blocked\r\n"},
      {"451 4.7.1 try later\r\n", true, "451 4.7.1 try later\r\n"},
      {"550-5.7.1 first\r\n550 5.7.1 second", true, "550-5.7.1 first\r\n550 5.7.1 second\r\n"},
      // Lines are all made replies of the one code: nothing else can be
      // slipped to the client.
      {"550 no\r\n250 2.0.0 ok", true, "550-no\r\n550 250 2.0.0 ok\r\n"},
      {"554 100%% sure", true, "554 100% sure\r\n"},
      {"554 a\tb\x01", true, "554 a b \r\n"},
      {"5x0 odd", true, "552 5.7.1 Requested mail action aborted: unconnected mail filter.\r\n"},
      {"4", false, ""},
      {"250 2.0.0 fine", false, ""},
      {"", false, ""},
  };
  for (const auto& [text, refuses, want] : cases) {
    std::string reply;
    ASSERT_EQ(MilterReplyCodeText(text, reply), refuses) << text;
    if (refuses) {
      EXPECT_EQ(reply, want) << text;
    }
  }
}

TEST(MilterClient, MacrosOfEachStep) {
  ClientContext ctx;
  ctx.local_name = "mx.example.test";
  ctx.client_address_text = "192.0.2.7";
  ctx.transaction.sender = "a@remote.test";
  ctx.msg_number = 42;
  using Macros = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(BuildMacros(ctx, "j, {client_addr}", 'C'),
            (Macros{{"j", "mx.example.test"}, {"{client_addr}", "192.0.2.7"}}));
  EXPECT_EQ(BuildMacros(ctx, "{mail_host}, {mail_addr},{unknown}", 'M'),
            (Macros{{"{mail_host}", "remote.test"}, {"{mail_addr}", "a@remote.test"}}));
  // Names outside their step are left out.
  EXPECT_EQ(BuildMacros(ctx, "{mail_addr}, i, {rcpt_addr}", 'C'), Macros{});
  EXPECT_EQ(BuildMacros(ctx, "{rcpt_host}, {rcpt_addr}", 'R', "taro@example.test"),
            (Macros{{"{rcpt_host}", "example.test"}, {"{rcpt_addr}", "taro@example.test"}}));
  EXPECT_EQ(BuildMacros(ctx, "i", 'E'), (Macros{{"i", "B0000000042"}}));
  ctx.transaction.sender.clear();
  EXPECT_EQ(BuildMacros(ctx, "{mail_host}", 'M'), (Macros{{"{mail_host}", ""}}));
  EXPECT_EQ(BuildMacros(ctx, "", 'H'), Macros{});
}

}  // namespace
