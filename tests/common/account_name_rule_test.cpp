/*
 * Runs a table of names through IsValidAccountName twice, with 0 and then 1 as second argument,
 * and compares both answers.
 */
#include "common/accounts/account_name_rule.h"

#include <gtest/gtest.h>

namespace orvel::common {
namespace {

TEST(AccountNameRule, WithAndWithoutTheDotRule) {
  // The columns differ only for a leading, trailing or doubled dot: ".taro" gives 1, then 0. A
  // lone dot fails both ways, and a blank is accepted in front but not at the end.
  struct Case {
    std::string name;
    int without_dot_rule;
    int with_dot_rule;
  } const cases[] = {
      {"taro", 1, 1},   {"taro.yamada", 1, 1}, {".taro", 1, 0},   {"taro.", 1, 0}, {"ta..ro", 1, 0},
      {"taro ", 0, 0},  {" taro", 1, 1},       {"   ", 0, 0},     {"", 0, 0},      {".", 0, 0},
      {"taro@x", 0, 0}, {"a,b", 0, 0},         {"a\"b", 0, 0},    {"a/b", 0, 0},   {"a\\b", 0, 0},
      {"[a]", 0, 0},    {"a;b", 0, 0},         {"a:b", 0, 0},     {"a|b", 0, 0},   {"a=b", 0, 0},
      {"a+b", 0, 0},    {"*", 0, 0},           {"a?b", 0, 0},     {"<a>", 0, 0},   {"*)(uid=*", 0, 0},
      {"a\tb", 0, 0},   {"caf\xc3\xa9", 0, 0}, {"a~b-c_d", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidAccountName(c.name, 0), c.without_dot_rule) << c.name;
    EXPECT_EQ(IsValidAccountName(c.name, 1), c.with_dot_rule) << c.name;
  }
}

}  // namespace
}  // namespace orvel::common
