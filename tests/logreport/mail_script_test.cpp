/*
 * Checks the mailing script in two ways: words quoted by ShellQuote are run through a real shell,
 * and the text from MailScriptText is compared without running it. FourLogs supplies the settings
 * for the daily and the test form, so a change there shifts both expected texts.
 */
#include "logreport/mail_script.h"

#include <gtest/gtest.h>

#include "platform/process/child_process.h"

namespace orvel::logreport {
namespace {

// What the shell makes of a quoted word: each hostile text comes back as
// exactly one argument.
TEST(MailScriptTest, QuotedWordsStayOneArgument) {
  const std::string texts[] = {"plain",      "",  "it's",  "a b\tc", "$(touch /tmp/x)", "`id`",
                               "x;rm -rf /", "'", "\\'\"", "*",      "line\nbreak",     "%USERNAME%"};
  // The loop prints each argument in brackets, so a split, lost or expanded word changes the
  // output; the empty text must appear as "[]".
  std::string script = "for a in";
  for (const std::string& t : texts) script += " " + ShellQuote(t);
  script += "; do printf '[%s]' \"$a\"; done";
  platform::SpawnOptions options;
  options.argv = {"/bin/sh", "-c", script};
  options.pipe_stdout = true;
  const platform::RunResult r = platform::RunProcess(options, {}, 10000);
  std::string want;
  for (const std::string& t : texts) want += "[" + t + "]";
  EXPECT_EQ(r.output, want);
}

// The array counts from 0 and the analyzer's options from 1: log[0], log[1], log[4] and log[8]
// become -l1, -l2, -l5 and -l9. The last log also takes -p90 from log9percent and -a from
// log9send.
MailerSettings FourLogs() {
  MailerSettings s;
  s.to = "admin@example.test";
  s.analyzekey = 1;
  s.log[0] = s.log[1] = s.log[4] = s.log[8] = true;
  s.log9percent = 90;
  s.log9send = true;
  return s;
}

// Four chosen logs: after OK each analyzer line is followed by its mail
// line; for Send test four analyzer lines and one mail line for the last.
TEST(MailScriptTest, DailyAndSendTestForms) {
  // The attachment has a relative name, so the script must stop if cd fails.
  const std::string head =
      "#!/bin/sh\nORVEL_ROOT='/var/lib/orvel'\nexport ORVEL_ROOT\ncd '/opt/orvel/' || exit 1\n";
  const std::string mail = "'/opt/orvel/tallysend' 'admin@example.test' '-subject=";
  const std::string tail = "' '-message=Attached log' '-attach=Tallyrawin.txt'\n";
  const std::string a1 = "'/opt/orvel/tallyra' '-n' '-d' '-v1' '-m1' '-l1'\n";
  const std::string a2 = "'/opt/orvel/tallyra' '-n' '-d' '-v1' '-m1' '-l2'\n";
  const std::string a5 = "'/opt/orvel/tallyra' '-n' '-d' '-v1' '-m1' '-l5'\n";
  const std::string a9 = "'/opt/orvel/tallyra' '-n' '-d' '-v1' '-m1' '-l9' '-p90' '-a'\n";
  EXPECT_EQ(MailScriptText("/opt/orvel/", FourLogs(), Language::kEnglish, false, "/var/lib/orvel"),
            head + a1 + mail + "Accept log" + tail + a2 + mail + "SMTP Recived log" + tail + a5 + mail +
                "POP3 log" + tail + a9 + mail + "Use of Mailbox" + tail);
  EXPECT_EQ(MailScriptText("/opt/orvel/", FourLogs(), Language::kEnglish, true, "/var/lib/orvel"),
            head + a1 + a2 + a5 + a9 + mail + "Use of Mailbox" + tail);
  const std::string ja =
      MailScriptText("/opt/orvel/", FourLogs(), Language::kJapanese, true, "/var/lib/orvel");
  EXPECT_NE(ja.find("'-subject=メールボックス使用状況' '-message=ログが添付されています。'"),
            std::string::npos);
}

// Settings and folders that hold shell syntax stay data.
TEST(MailScriptTest, HostileFieldsRunNothing) {
  MailerSettings s;
  s.to = "a@x.test'; touch /tmp/orvel-pwned; '";
  s.log[6] = true;
  const std::string text = MailScriptText("/opt/it's $(x)/", s, Language::kEnglish, false, "/r'oot");
  // A quote inside a word closes it, adds an escaped quote and opens it again, so it's becomes
  // 'it'\''s', while $(x) stays literal between single quotes.
  EXPECT_NE(text.find("cd '/opt/it'\\''s $(x)/' || exit 1\n"), std::string::npos);
  EXPECT_NE(text.find("'a@x.test'\\''; touch /tmp/orvel-pwned; '\\'''"), std::string::npos);
  EXPECT_NE(text.find("ORVEL_ROOT='/r'\\''oot'\n"), std::string::npos);
}

}  // namespace
}  // namespace orvel::logreport
