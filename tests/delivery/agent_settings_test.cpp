// Values the start routine works out from the settings it read, and the
// settings dump (which never shows a password).
#include <gtest/gtest.h>

#include <algorithm>

#include "delivery/agent_settings.h"

namespace orvel::delivery {
namespace {

AgentSettings Completed(void (*fill)(common::SettingValues&)) {
  AgentSettings s;
  common::SettingValues& v = s.values;
  v.SetDword("Timeout", 120);
  v.SetDword("SendMaxRetryTime", 8);
  v.SetDword("SendOtherTime", 24);
  v.SetString("PostMaster", "administrator");
  v.SetString("DefaultCode", "us-ascii");
  fill(v);
  CompleteSettings(s, "/spool/", "/prog/");
  return s;
}

TEST(AgentSettingsDerived, PostmasterAndMailboxPattern) {
  AgentSettings s = Completed([](common::SettingValues& v) {
    v.SetList("DomainNamesAreLocal", {"first.test", "second.test"});
    v.SetString("PostMaster", "admin");
    v.SetString("MailInBoxDir", "/home/mail/");
    v.SetString("DefaultCode", "iso-2022-jp extra");
  });
  EXPECT_EQ(s.post_master, "admin@first.test");
  EXPECT_EQ(s.mail_in_box_dir, "/home/mail/%USERNAME%");
  EXPECT_EQ(s.default_code, "iso-2022-jp");
  EXPECT_EQ(s.queue_folder, "/spool/incoming/");

  s = Completed([](common::SettingValues& v) { v.SetString("PostMaster", ""); });
  EXPECT_EQ(s.post_master, "administrator");  // no local domain: stays bare
}

TEST(AgentSettingsDerived, RetryTicks) {
  AgentSettings s = Completed([](common::SettingValues&) {});
  EXPECT_EQ(s.max_retry_ticks, 240u);
  EXPECT_EQ(s.other_ticks, 720u);
  s = Completed([](common::SettingValues& v) { v.SetDword("Timeout", 0); });  // counted as 1
  EXPECT_EQ(s.max_retry_ticks, 8u * 3600);
  EXPECT_EQ(s.other_ticks, 24u * 3600);
}

TEST(AgentSettingsDump, ShowsNoSecret) {
  AgentSettings s = Completed([](common::SettingValues& v) {
    v.SetString("SMTPAUTHPass", "hunter2");
    v.SetString("SMTPAUTHMode", "cram-md5 login");
    v.SetString("LDAPAdminPW", "ldap-secret");
    v.SetDword("LDAP", 1);
    v.SetDword("UserManager", 1);
    v.SetDword("SenderlogEnabled", 2);
    v.SetDword("ThreadType", 0);
  });
  const std::vector<std::string> dump = SettingsDump(s);
  for (const std::string& line : dump) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos);
    EXPECT_EQ(line.find("ldap-secret"), std::string::npos);
  }
  auto has = [&](const std::string& line) {
    return std::find(dump.begin(), dump.end(), line) != dump.end();
  };
  EXPECT_TRUE(has("SMTP AUTH PASS      **********"));
  EXPECT_TRUE(has("SMTP AUTH           CRAM-MD5 LOGIN"));
  EXPECT_TRUE(has("User Manager        LDAP use"));
  EXPECT_TRUE(has("SenderLog           Level 2"));
  EXPECT_TRUE(has("Thread Type         single=1"));
  EXPECT_EQ(dump.front(), "---- regestry ----");
  EXPECT_EQ(dump.back(), "-------------------");
}

}  // namespace
}  // namespace orvel::delivery
