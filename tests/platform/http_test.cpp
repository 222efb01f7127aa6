// What the download routine reads from addresses and from a server's
// request for credentials.
#include <gtest/gtest.h>

#include "platform/http/http_get.h"

namespace orvel::platform {
namespace {

TEST(HttpTest, RealmOfAChallenge) {
  const struct {
    std::string_view header;
    std::string_view realm;
  } cases[] = {
      {R"(Basic realm="orvel updates")", "orvel updates"},
      {R"(Basic realm="orvel updates", charset="UTF-8")", "orvel updates"},
      {R"(Digest qop="auth", REALM="a \"quoted\" one", nonce="x")", "a \"quoted\" one"},
      {"Basic realm=plain", "plain"},
      {"Basic realm = \"spaced\"", "spaced"},
      // The first realm of several challenges; a token68 is no parameter.
      {R"(Negotiate YWJj==, Basic realm="second", Digest realm="third")", "second"},
      {"Basic realm=\"ends open", "ends open"},
      {"Basic realm=\"line\x01\x7f break\"", "line break"},
      // A parameter whose name only holds "realm", a scheme named so.
      {R"(Basic myrealm="no")", ""},
      {"realm", ""},
      {"Basic", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AuthRealm(c.header), c.realm) << c.header;
}

TEST(HttpTest, ServersOfAddresses) {
  EXPECT_EQ(ServerName("http://Updates.Example.test/list"), "updates.example.test");
  EXPECT_EQ(ServerName("http://127.0.0.1:8080/list"), "127.0.0.1:8080");
  EXPECT_EQ(ServerName("not an address"), "");

  const struct {
    std::string_view a;
    std::string_view b;
    bool same;
  } cases[] = {
      {"http://example.test/a", "http://EXAMPLE.test/b", true},
      {"http://example.test/a", "http://example.test:80/b", true},
      {"http://example.test:8080/a", "http://example.test:8081/a", false},
      {"http://example.test/a", "http://other.test/a", false},
      {"http://example.test/a", "ftp://example.test/a", false},
      {"http://example.test/a", "/relative", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameServer(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace orvel::platform
