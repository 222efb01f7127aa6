// The halves of an address and the address a mailbox text names, with the
// quoted local parts, source routes, comments and groups that RFC 5321 and
// RFC 5322 allow.
#include "common/mailtext/address_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::common {
namespace {

TEST(AddressText, LocalPartAndDomain) {
  struct Case {
    const char* address;
    const char* local;
    const char* domain;
  } const cases[] = {
      {"taro@example.test", "taro", "example.test"},
      {"Taro@Example.Test", "Taro", "Example.Test"},
      {"no-domain", "no-domain", ""},
      {"", "", ""},
      {"taro@", "taro", ""},
      {"@example.test", "", "example.test"},
      // A quoted local part may hold "@"; a domain never does.
      {"\"a@b\"@example.test", "\"a@b\"", "example.test"},
      {"\"a\\\"@b\"@example.test", "\"a\\\"@b\"", "example.test"},
      {"\"only@quoted\"", "\"only@quoted\"", ""},
      {"a@b@example.test", "a@b", "example.test"},
      // A source route ends before the real local part.
      {"@relay.test:taro@example.test", "@relay.test:taro", "example.test"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalPartOf(c.address), c.local) << c.address;
    EXPECT_EQ(DomainOf(c.address), c.domain) << c.address;
  }
}

TEST(AddressText, TheAddressOfAMailbox) {
  struct Case {
    const char* text;
    const char* address;
  } const cases[] = {
      {"taro@example.test", "taro@example.test"},
      {"  taro@example.test \r\n", "taro@example.test"},
      {"<taro@example.test>", "taro@example.test"},
      {"Taro <taro@example.test>", "taro@example.test"},
      {"<taro@example.test", "taro@example.test"},
      {"< taro@example.test >", "taro@example.test"},
      // A "<" inside a quoted name or a comment is no bracket.
      {"\"Doe, <Jr>\" <j@example.test>", "j@example.test"},
      {"(see <x@y>) <j@example.test>", "j@example.test"},
      {"<\"a>b\"@example.test>", "\"a>b\"@example.test"},
      // Without brackets the comments go.
      {"j@example.test (John Doe)", "j@example.test"},
      {"(first) j@example.test", "j@example.test"},
      {"\"a (b)\"@example.test", "\"a (b)\"@example.test"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressInAngles(c.text), c.address) << c.text;
}

TEST(AddressText, TheAddressesOfAList) {
  struct Case {
    const char* text;
    std::vector<std::string> addresses;
  } const cases[] = {
      {"a@example.test, b@example.test", {"a@example.test", "b@example.test"}},
      {"\"Doe, John\" <j@example.test>, (x, y) k@example.test", {"j@example.test", "k@example.test"}},
      {"team: a@example.test, B <b@example.test>;, c@example.test",
       {"a@example.test", "b@example.test", "c@example.test"}},
      {"undisclosed-recipients:;", {}},
      {"<@relay.test:a@example.test>, user@[IPv6:::1]", {"@relay.test:a@example.test", "user@[IPv6:::1]"}},
      {" , ,", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressesOfList(c.text), c.addresses) << c.text;
}

TEST(AddressText, ThePlainFormOfAnAddress) {
  struct Case {
    const char* address;
    const char* plain;
  } const cases[] = {
      {"taro@example.test", "taro@example.test"},
      // Comments and folding blanks between the words go.
      {"user-from (comment)@ (comment) domain.org", "user-from@domain.org"},
      {"first . last @ example . test", "first.last@example.test"},
      {"a(x(nested)y)@example.test(tail)", "a@example.test"},
      // Quotes that a dot-atom does not need go; others stay whole.
      {"\"john.q\"@example.test", "john.q@example.test"},
      {"\"a b\"@example.test", "\"a b\"@example.test"},
      {"\"a..b\"@example.test", "\"a..b\"@example.test"},
      {"\".a\"@example.test", "\".a\"@example.test"},
      {"\"a@b\"@example.test", "\"a@b\"@example.test"},
      {"\"a\\\"b\"@example.test", "\"a\\\"b\"@example.test"},
      {"\"\"@example.test", "\"\"@example.test"},
      {"\"(kept)\" @example.test", "\"(kept)\"@example.test"},
      {"\"unclosed@example.test", "\"unclosed@example.test"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainAddress(c.address), c.plain) << c.address;
}

}  // namespace
}  // namespace orvel::common
