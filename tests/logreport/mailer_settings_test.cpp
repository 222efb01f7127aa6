#include "logreport/mailer_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.h"

namespace orvel::logreport {
namespace {

using test::ScratchFolder;
using test::WriteText;

MailerSettings Read(std::string_view text) {
  ScratchFolder folder;
  WriteText(folder.path() / "sendmail.ini", text);
  MailerSettings s;
  EXPECT_TRUE(ReadMailerSettings(folder.path() / "sendmail.ini", s));
  return s;
}

TEST(MailerSettingsTest, ReadingRules) {
  // A blank before "=" makes another key; the same line without it is read.
  EXPECT_EQ(Read("port =587\n").port, 25);
  EXPECT_EQ(Read("port=587\n").port, 587);
  EXPECT_EQ(Read("PORT=  587 ' submission\r\n").port, 587);
  // A line starting with "'" matches no key; a line without "=" is ignored.
  EXPECT_EQ(Read("'port=587\nport 465\n").port, 25);
  // Checks: on unless the value begins with "0".
  const MailerSettings checks = Read("esmtp=1\nssl=0 ' off\nlog1=yes\nlog2=0\nlog9send=\n");
  EXPECT_TRUE(checks.esmtp);
  EXPECT_FALSE(checks.ssl);
  EXPECT_TRUE(checks.log[0]);
  EXPECT_FALSE(checks.log[1]);
  EXPECT_TRUE(checks.log9send);
  // Text values are taken whole, apostrophes and trailing blanks included.
  const MailerSettings texts = Read("name=Pat O'Brien\nauthpass=it's=secret \nfrom=  o'neil@example.test\n");
  EXPECT_EQ(texts.name, "Pat O'Brien");
  EXPECT_EQ(texts.authpass, "it's=secret ");
  EXPECT_EQ(texts.from, "o'neil@example.test");
  // The rest of an over-long line is dropped, never read as a line.
  const std::string long_name = "name=" + std::string(300, 'n') + "port=1\n";
  const MailerSettings cut = Read(long_name);
  EXPECT_EQ(cut.name.size(), kSettingsLineLimit - 5);
  EXPECT_EQ(cut.port, 25);
}

TEST(MailerSettingsTest, WrittenInOrderWithModeOwnerOnly) {
  ScratchFolder folder;
  const fs::path file = folder.path() / "sendmail.ini";
  WriteText(file, "old\n");
  ::chmod(file.c_str(), 0644);
  MailerSettings s;
  s.from = "report@example.test";
  s.name = "Report";
  s.smtpserver = "mx.example.test";
  s.port = 587;
  s.esmtp = true;
  s.authid = "report";
  s.authpass = "pa'ss";
  s.ssl = true;
  s.cafile = "/etc/orvel/ca.pem";
  s.to = "admin@example.test";
  s.analyzekey = 2;
  s.starttime = 5;
  s.log[0] = s.log[4] = s.log[8] = true;
  s.log9percent = 90;
  s.scheduleno = 3;
  ASSERT_TRUE(WriteMailerSettings(file, s, "iso-2022-jp", true));
  std::string text;
  ASSERT_TRUE(platform::ReadFile(file, text));
  EXPECT_EQ(text,
            "family=0\nfrom=report@example.test\nname=Report\ncharset=iso-2022-jp\n"
            "smtpserver=mx.example.test\nport=587\nesmtp=1\nauthid=report\nauthpass=pa'ss\nssl=1\n"
            "cafile=/etc/orvel/ca.pem\ndebug=0\nto=admin@example.test\nanalyzekey=2\nstarttime=5\n"
            "log1=1\nlog2=0\nlog3=0\nlog4=0\nlog5=1\nlog6=0\nlog7=0\nlog8=0\nlog9=1\n"
            "log9percent=90\nlog9send=0\nscheduleno=3\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // What was written reads back as it was.
  MailerSettings back;
  ASSERT_TRUE(ReadMailerSettings(file, back));
  EXPECT_EQ(MailerSettingsText(back, "iso-2022-jp", true), text);
  EXPECT_EQ(MailerSettingsText(back, "ascii", false).find("scheduleno"), std::string::npos);
}

}  // namespace
}  // namespace orvel::logreport
