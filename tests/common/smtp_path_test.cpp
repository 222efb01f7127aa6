// The SMTP path parser against its golden table: each command line of
// golden/smtp_path.in, parsed, must read as the matching line of
// golden/smtp_path.ref. The same table runs over SMTP in
// tests/receiver/test_smtp_path.py.
#include "common/mailtext/smtp_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/ascii_case.h"
#include "tests/common/golden.h"

using namespace orvel::common;

namespace {

// The command lines of the .in file: "#" lines and empty lines are left
// out; "\b" stands for a backspace.
std::vector<std::string> InputLines() {
  std::vector<std::string> lines;
  std::ifstream in(orvel::testing::GoldenFile("smtp_path.in"), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    for (std::size_t at; (at = line.find("\\b")) != std::string::npos;) line.replace(at, 2, "\b");
    lines.push_back(line);
  }
  return lines;
}

std::string Shown(std::string text) {
  for (std::size_t at; (at = text.find('\b')) != std::string::npos;) text.replace(at, 1, "\\b");
  return text;
}

// One case as the .ref file shows it: the line, then what the parser made
// of it.
std::string Render(const std::string& line) {
  const SmtpPathCommand command =
      orvel::platform::StartsWithNoCase(line, "RCPT") ? SmtpPathCommand::kRcptTo : SmtpPathCommand::kMailFrom;
  const SmtpPath path = ParseSmtpPath(line + "\r\n", command);
  std::string out = "> " + Shown(line) + "\n";
  if (path.status != SmtpPathStatus::kOk) {
    const std::string reply = SmtpPathReply(path);
    EXPECT_TRUE(reply.ends_with("\r\n")) << line;
    return out + reply.substr(0, reply.size() - 2) + "\n";
  }
  EXPECT_EQ(SmtpPathReply(path), "") << line;
  // A tab ends the address, which may itself hold ">" and blanks.
  std::string flags;
  if (!path.bracketed) flags += " bare";
  if (path.null_path) flags += " null";
  if (path.colon_before_bracket) flags += " colon";
  for (const SmtpParameter& p : path.parameters) {
    flags += " [" + p.keyword + (p.has_value ? "=" + p.value : "") + "]";
  }
  out += "ok <" + path.address + ">";
  if (!flags.empty()) out += "\t" + flags.substr(1);
  return out + "\n";
}

TEST(SmtpPath, GoldenTable) {
  std::ifstream ref_file(orvel::testing::GoldenFile("smtp_path.ref"), std::ios::binary);
  std::stringstream ref;
  ref << ref_file.rdbuf();
  std::string rendered;
  for (const std::string& line : InputLines()) rendered += Render(line);

  // Report the first case that differs, as a diff would.
  std::istringstream want(ref.str());
  std::istringstream got(rendered);
  std::string want_line;
  std::string got_line;
  int number = 0;
  while (true) {
    const bool more_want = static_cast<bool>(std::getline(want, want_line));
    const bool more_got = static_cast<bool>(std::getline(got, got_line));
    ++number;
    if (!more_want && !more_got) break;
    ASSERT_EQ(more_want ? want_line : "(end of smtp_path.ref)",
              more_got ? got_line : "(end of the parsed lines)")
        << "smtp_path.ref line " << number;
  }
}

TEST(SmtpPath, RepliesQuoteAtMostEightyCharactersOfTheClientsText) {
  EXPECT_EQ(SmtpUnrecognizedReply("\r\nMAIL"), "500 5.5.2 command unrecognized: \"\"\r\n");
  EXPECT_EQ(SmtpUnrecognizedReply(std::string(100, 'z') + "\r\n"),
            "500 5.5.2 command unrecognized: \"" + std::string(80, 'z') + "\"\r\n");
  const SmtpPath path =
      ParseSmtpPath("RCPT TO:<" + std::string(300, 'q') + ">\r\n", SmtpPathCommand::kRcptTo);
  EXPECT_EQ(path.status, SmtpPathStatus::kTooLong);
  EXPECT_EQ(path.address.size(), 300u);  // whole, for a caller that keeps part of it
  EXPECT_EQ(SmtpPathReply(path), "553 5.1.0 <" + std::string(80, 'q') + "> too long (255 bytes max)\r\n");
}

}  // namespace
