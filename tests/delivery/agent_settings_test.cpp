// Values the start routine works out from the settings it read, and the
// settings dump (which never shows a password).
#include <gtest/gtest.h>

#include <algorithm>

#include "delivery/agent_settings.h"
#include "delivery/agent_settings_dump.h"

namespace orvel::delivery {
namespace {

// Runs fill between the defaults and CompleteSettings, so the derived values are worked out from
// what the test set. As fill is a plain function pointer, the lambdas passed in cannot capture
// anything.
AgentSettings Completed(void (*fill)(AgentSettings&)) {
  AgentSettings s = DefaultSettings();
  fill(s);
  CompleteSettings(s, "/spool/", "/prog/");
  return s;
}

TEST(AgentSettingsDerived, PostmasterAndMailboxPattern) {
  AgentSettings s = Completed([](AgentSettings& v) {
    v.domain_names_are_local = {"first.test", "second.test"};
    v.post_master = "admin";
    v.mail_in_box_dir = "/home/mail/";
    v.default_code = "iso-2022-jp extra";
  });
  // A bare name gets the first local domain, not the second.
  EXPECT_EQ(s.post_master, "admin@first.test");
  EXPECT_EQ(s.mail_in_box_dir, "/home/mail/%USERNAME%");
  // Only the part before the space is kept.
  EXPECT_EQ(s.default_code, "iso-2022-jp");
  EXPECT_EQ(s.queue_folder, "/spool/incoming/");

  s = Completed([](AgentSettings& v) { v.post_master = ""; });
  EXPECT_EQ(s.post_master, "administrator");  // no local domain: stays bare
}

// The results fit 8 and 24 hours in seconds divided by the timeout: 28800 / 120 = 240 and 86400 /
// 120 = 720 with the defaults, and the undivided seconds when a timeout of 0 counts as 1.
TEST(AgentSettingsDerived, RetryTicks) {
  AgentSettings s = Completed([](AgentSettings&) {});
  EXPECT_EQ(s.max_retry_ticks, 240u);
  EXPECT_EQ(s.other_ticks, 720u);
  s = Completed([](AgentSettings& v) { v.timeout = 0; });  // counted as 1
  EXPECT_EQ(s.max_retry_ticks, 8u * 3600);
  EXPECT_EQ(s.other_ticks, 24u * 3600);
}

TEST(AgentSettingsDump, ShowsNoSecret) {
  AgentSettings s = Completed([](AgentSettings& v) {
    v.smtp_auth_pass = "hunter2";
    v.smtp_auth_mode = "cram-md5 login";
    v.ldap_admin_pw = "ldap-secret";
    v.ldap = 1;
    v.user_manager = 1;
    v.senderlog_enabled = 2;
    v.thread_type = 0;
  });
  const std::vector<std::string> dump = SettingsDump(s);
  // Every line is searched, not just the password's own, so a secret printed under another label
  // is caught too.
  for (const std::string& line : dump) {
    EXPECT_EQ(line.find("hunter2"), std::string::npos);
    EXPECT_EQ(line.find("ldap-secret"), std::string::npos);
  }
  // Matches whole lines, so the padding counts: each label checked below fills 20 columns before
  // its value.
  auto has = [&](const std::string& line) { return std::find(dump.begin(), dump.end(), line) != dump.end(); };
  // Ten stars for a seven-letter password: the mask does not give away its length.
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
