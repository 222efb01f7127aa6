// Commands taken apart: the dispatcher's split, IMAP strings read from the
// arguments, and what the logs may show of LOGIN and AUTHENTICATE.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "imap4/command_line.h"

namespace orvel::imap4 {
namespace {

using common::ImapCommand;

// A command with literals: "{" text "}" in `shape` marks a literal's bytes.
ImapCommand Make(std::string_view shape) {
  ImapCommand c;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '{') {
      const std::size_t end = shape.find('}', i);
      c.literals.push_back({c.text.size(), end - i - 1});
      c.text += shape.substr(i + 1, end - i - 1);
      i = end;
    } else {
      c.text += shape[i];
    }
  }
  return c;
}

TEST(CommandLine, Split) {
  struct Case {
    std::string shape;
    std::string tag;
    std::optional<std::string> command;
    std::optional<std::string> arguments;
  } cases[] = {
      {"a NOOP\r\n", "a", "NOOP", std::nullopt},
      {"a LOGIN x y\r\n", "a", "LOGIN", "x y"},
      {"a LOGIN \r\n", "a", "LOGIN", ""},
      {"tagonly\r\n", "tagonly", std::nullopt, std::nullopt},
      {"\r\n", "", std::nullopt, std::nullopt},
      {"a NOOP\rjunk\r\n", "a", "NOOP", std::nullopt},
      {"a NOOP\n", "a", "NOOP", std::nullopt},
      // A literal's line ends and blanks belong to it.
      {"a LOGIN {x\r\ny} {p w}\r\n", "a", "LOGIN", "x\r\ny p w"},
      {"a LOGIN {}\r\n", "a", "LOGIN", ""},
  };
  for (const Case& c : cases) {
    const CommandLine line = SplitCommand(Make(c.shape));
    EXPECT_EQ(line.tag, c.tag) << c.shape;
    EXPECT_EQ(line.command, c.command) << c.shape;
    EXPECT_EQ(line.arguments, c.arguments) << c.shape;
  }
}

TEST(CommandLine, Strings) {
  struct Case {
    std::string shape;                // the arguments (after "a X ")
    std::vector<std::string> values;  // the strings read, in order
    bool clean_end;                   // all of it read, nothing left
  } cases[] = {
      {"user pass", {"user", "pass"}, true},
      {"\"us er\" \"p\\\"a\\\\ss\"", {"us er", "p\"a\\ss"}, true},
      {"{us er} {p \"w\r\n}", {"us er", "p \"w\r\n"}, true},
      {"{} \"\"", {"", ""}, true},
      {"user  pass", {"user", "pass"}, true},
      // Malformed strings stop the reading where they begin.
      {"\"open", {}, false},
      {"\"a\"b", {}, false},
      {"us\"er pass", {}, false},
      {"\"a\\", {}, false},
      {"\"x{y}\"", {}, false},
      {"ab{cd}", {}, false},
      {"{cd}ab", {}, false},
      {"user pass extra", {"user", "pass", "extra"}, true},
  };
  for (const Case& c : cases) {
    const ImapCommand command = Make("a X " + c.shape + "\r\n");
    const CommandLine line = SplitCommand(command);
    ArgumentReader reader(command, line);
    std::vector<std::string> values;
    std::string value;
    while (reader.ReadString(value)) values.push_back(value);
    EXPECT_EQ(values, c.values) << c.shape;
    EXPECT_EQ(reader.AtEnd(), c.clean_end) << c.shape;
  }
}

TEST(CommandLine, WhatTheLogsShow) {
  struct Case {
    std::string shape;
    std::optional<std::string> logged;
  } cases[] = {
      {"a LOGIN taro@example.test secret\r\n", "taro@example.test ****"},
      {"a login \"taro\" \"se cret\"\r\n", "\"taro\" ****"},
      {"a LOGIN {taro} {secret}\r\n", "taro ****"},
      // Only up to the first blank of the user, whatever its form.
      {"a LOGIN \"taro secret\" x\r\n", "\"taro ****"},
      {"a LOGIN \"taro secret\r\n", "****"},
      {"a LOGIN  secret\r\n", "****"},
      {"a LOGIN {secret}\r\n", "****"},
      {"a LOGIN\r\n", std::nullopt},
      {"a AUTHENTICATE PLAIN AHRhcm8Ac2VjcmV0\r\n", "PLAIN"},
      {"a Authenticate plain{ AHRhcm8Ac2VjcmV0}\r\n", "plain"},
      {"a SELECT INBOX\r\n", "INBOX"},
  };
  for (const Case& c : cases) {
    const ImapCommand command = Make(c.shape);
    EXPECT_EQ(LoggedArguments(command, SplitCommand(command)), c.logged) << c.shape;
  }
  const ImapCommand command = Make("a LOGIN {ta\r\nro} {se\r\ncret}\r\n");
  EXPECT_EQ(LoggedCommand(command, SplitCommand(command)), "a LOGIN ta\\x0d\\x0aro ****");
}

}  // namespace
}  // namespace orvel::imap4
