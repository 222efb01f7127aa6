// XOAUTH2 tokens of the SMTP client: the token command's answer read, the
// refresh grant put in its place, the token files kept scrambled and
// private, and the command started without a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "delivery/xoauth2_token.h"
#include "platform/files/text_file.h"
#include "tests/delivery/spool_fixture.h"

namespace orvel::delivery::test {
namespace {

const std::string kScript =
    (std::filesystem::path(__FILE__).parent_path() / "fixtures" / "xoauth2_token.sh").string();

TEST(XOAuth2Token, CommandAnswers) {
  struct Case {
    const char* output;
    std::optional<std::string> access;
  } cases[] = {
      {R"({"access_token":"abc","refresh_token":"r"})", "abc"},
      {R"({ "access_token" : "abc" })", "abc"},
      {"{\"access_token\":\n \"abc\"}", "abc"},
      {R"({"note":"access_token","access_token":"t2"})", "t2"},
      {R"({"access_token":123})", std::nullopt},
      {R"({"access_token":"unterminated)", std::nullopt},
      {R"({"error":"invalid_grant"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TokenValue(c.output, "access_token"), c.access) << c.output;
}

TEST(XOAuth2Token, RefreshGrantAndUser) {
  EXPECT_EQ(RefreshCommand("get \"client_id=c1&grant_type=password&x=1\"", "r/1+2 ~x"),
            "get \"client_id=c1&grant_type=refresh_token&refresh_token=r%2F1%2B2%20~x\"");
  EXPECT_EQ(RefreshCommand("get \"client_id=c1\"", "r"), "get \"client_id=c1\"");
  GatewayCredentials g;
  g.user = "get client_id=app-7 \"grant_type=x\"";
  EXPECT_EQ(XOAuth2User(g, "s@o.test"), "app-7");
  g.user = "get \"user=x&grant_type=x\"";
  EXPECT_EQ(XOAuth2User(g, "s@o.test"), "s@o.test");
}

TEST_F(SpoolTest, TokenFilesAndTheTokenCommand) {
  const std::string log = (root_ / "token.log").string();
  GatewayCredentials g;
  g.gateway = true;
  g.mode = "1";
  g.user =
      kScript + " " + log + " \"user=s@o.test&grant_type=password\" ;touch " + (root_ / "pwned").string();
  std::string token;
  ASSERT_TRUE(TakeXOAuth2Token("Gw.Test", g, token));
  EXPECT_EQ(token, "valid-s@o.test");
  const std::string folder = spool("oauth2") + "gw.test/";
  for (const char* name : {"access_token.dat", "refresh_token.dat"}) {
    struct stat st {};
    ASSERT_EQ(::stat((folder + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    std::string text;
    platform::ReadFile(folder + name, text);
    EXPECT_EQ(text.find("s@o.test"), std::string::npos) << name;  // scrambled
  }
  // The stored token serves the next connection without the command.
  ASSERT_TRUE(TakeXOAuth2Token("gw.test", g, token));
  // A refused token is forgotten; the next one comes by the refresh grant.
  DropXOAuth2Token("gw.test");
  ASSERT_TRUE(TakeXOAuth2Token("gw.test", g, token));
  EXPECT_EQ(token, "valid-s@o.test");
  std::vector<std::string> calls;
  platform::ReadTextLines(log, calls);
  ASSERT_EQ(calls.size(), 2u);
  // The command line reached the command as arguments, not through a shell.
  EXPECT_EQ(calls[0], "argc=3 user=s@o.test&grant_type=password ;touch " + (root_ / "pwned").string());
  EXPECT_EQ(calls[1], "argc=1 user=s@o.test&grant_type=refresh_token&refresh_token=r%2Fs%40o.test");
  EXPECT_FALSE(std::filesystem::exists(root_ / "pwned"));
  // The refresh answer carried no refresh token: the old one is gone.
  EXPECT_FALSE(PathExists(folder + "refresh_token.dat"));
  // No command, no stored token: no token. A server name that cannot be a
  // folder: no token either.
  DropXOAuth2Token("gw.test");
  GatewayCredentials empty;
  EXPECT_FALSE(TakeXOAuth2Token("gw.test", empty, token));
  EXPECT_FALSE(TakeXOAuth2Token("../gw", g, token));
}

}  // namespace
}  // namespace orvel::delivery::test
