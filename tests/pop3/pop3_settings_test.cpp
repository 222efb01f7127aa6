// The POP3 server's settings as its start routine reads and completes them,
// and the dump it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/settings/settings_table.h"
#include "platform/registry/registry.h"
#include "pop3/pop3_settings.h"
#include "pop3/service_start.h"
#include "tests/platform/scratch_root.h"

namespace orvel::pop3 {
namespace {

// Settings are read from the registry in two blocks, completed by DeriveSettings, and then checked
// both as values and as lines of the dump. The tests write registry values under the shared, POP3
// and IMAP4 keys and read everything again through ReadAll to see their effect.
const std::string kShared = "SOFTWARE\\TRALM\\ZEB";
const std::string kService(kServiceKey);
const std::string kImap(kImap4ServiceKey);

// DeriveSettings comes last because it works on values from the blocks, such as switching STARTTLS
// off when the private key is not set.
Pop3Settings ReadAll() {
  Pop3Settings s;
  common::ReadSettings(FirstBlockSettings(), s);
  common::ReadSettings(SecondBlockSettings(), s);
  DeriveSettings(s);
  return s;
}

// The whole line must match, so the column spacing of the dump is tested as well.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Pop3Settings, DefaultsAndTheDump) {
  test::ScratchRoot root;
  // No registry value is written in this test, so the checks below show the defaults.
  const Pop3Settings s = ReadAll();
  EXPECT_EQ(s.port_no, 110u);
  EXPECT_EQ(s.timeout, 300u);
  EXPECT_EQ(s.mail_extension, "MSG");
  EXPECT_EQ(s.auth_mode, "PLAIN LOGIN CRAM-MD5");
  EXPECT_EQ(s.mailbox.password_file, "apop.dat");
  EXPECT_EQ(s.used_starttls, 0u);
  EXPECT_EQ(s.accounts.off_marker, "$offpop3");
  EXPECT_EQ(s.lockout.extension, "pop3");
  const std::vector<std::string> dump = SettingsDumpLines(s);
  EXPECT_EQ(dump.front(), "---- regestry ----");
  EXPECT_EQ(dump.back(), "-------------------");
  EXPECT_TRUE(HasLine(dump, "Pop3 IP              permit"));
  EXPECT_TRUE(HasLine(dump, " all"));
  EXPECT_TRUE(HasLine(dump, "Accept limit         0(Unlimited)"));
  EXPECT_TRUE(HasLine(dump, "MailDataExtension    *.MSG"));
  EXPECT_TRUE(HasLine(dump, "APOP command         enable"));
}

TEST(Pop3Settings, ValuesTheStartRoutineCompletes) {
  test::ScratchRoot root;
  // The IMAP4 server's extension decides, not the POP3 key's.
  platform::RegWriteString(kService, "MailExtension", "EML");
  // A certificate without its key offers no STLS.
  platform::RegWriteString(kService, "Certificate", "/x/cert.pem");
  // The value is 1 here but reads back as 0 until the private key is also set.
  platform::RegWriteDword(kService, "UsedSTARTTLS", 1);
  platform::RegWriteString(kService, "AUTHMode", "plain login");
  platform::RegWriteString(kShared, "MailInBoxDir", root.path().string() + "/mail/");
  platform::RegWriteDword(kService, "ListenMode", 1);
  // The entries are joined with one blank in listen_ip_text, while the dump shows each of these in
  // quotes on a line of its own.
  platform::RegWriteMultiString(kService, "ListenIP", {"127.0.0.1 110", "127.0.0.1 995*"});
  Pop3Settings s = ReadAll();
  EXPECT_EQ(s.mail_extension, "MSG");
  EXPECT_EQ(s.used_starttls, 0u);
  EXPECT_EQ(s.auth_mode, "PLAIN LOGIN");
  // The folder was written without a user part, and %USERNAME% is added to it.
  EXPECT_EQ(s.mailbox.mail_in_box_dir, root.path().string() + "/mail/%USERNAME%");
  EXPECT_EQ(s.listen_ip_text, "127.0.0.1 110 127.0.0.1 995*");
  const std::vector<std::string> dump = SettingsDumpLines(s);
  EXPECT_TRUE(HasLine(dump, " \"127.0.0.1 995*\""));
  EXPECT_TRUE(HasLine(dump, "STARTTLS             off"));

  platform::RegWriteString(kImap, "MailExtension", "EML");
  platform::RegWriteString(kService, "Private-Key", "/x/key.pem");
  // A fresh read replaces the whole structure. The two values just added change both results: the
  // extension becomes "EML" and STARTTLS stays on.
  s = ReadAll();
  EXPECT_EQ(s.mail_extension, "EML");
  EXPECT_EQ(s.used_starttls, 1u);
}

}  // namespace
}  // namespace orvel::pop3
