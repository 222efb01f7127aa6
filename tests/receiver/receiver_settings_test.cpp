// The receiver's settings table: values that depend on others, and the
// values derived for the connection threads.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "common/settings/settings_access.h"
#include "platform/registry/registry.h"
#include "receiver/receiver_settings.h"
#include "receiver/service_start.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;

namespace {

// Stores values in the registry under two keys, reads them back into ReceiverSettings and checks
// the defaults, dependencies and derived fields. A test writes under kS or kT, calls ReadBoth, and
// compares the returned struct, so the store is the only input. Nothing is kept between reads: a
// value written after a ReadBoth call shows only in the next one. The last test also renders the
// struct as text lines and checks which line follows which.
const std::string kT = "SOFTWARE\\TRALM\\ZEB";
const std::string kS(kServiceKey);

// Starts from a new struct on each call, so a second call in one test can't show values left from
// the first. DeriveSettings comes last because it works on what both reads have put into s.
ReceiverSettings ReadBoth() {
  ReceiverSettings s;
  common::ReadSettings(FirstBlockSettings(), s);
  common::ReadSettings(SecondBlockSettings(), s);
  DeriveSettings(s);
  return s;
}

class ReceiverSettingsTest : public ::testing::Test {
 protected:
  test::ScratchRoot root_;
};

TEST_F(ReceiverSettingsTest, StartTlsNeedsCertificateAndKey) {
  // When stored is false nothing is written, stored_value is ignored and the default is under
  // test. Rows 2 and 3 store 1 and still get 0, since one of the two paths is empty; row 5 shows a
  // stored 0 beating the default of 1.
  struct Case {
    const char* certificate;
    const char* key;
    bool stored;
    DWORD stored_value;
    DWORD used;
  } cases[] = {
      {"", "", false, 0, 0},
      {"/c.pem", "", true, 1, 0},
      {"", "/k.pem", true, 1, 0},
      {"/c.pem", "/k.pem", false, 0, 1},  // read, default 1
      {"/c.pem", "/k.pem", true, 0, 0},
  };
  for (const Case& c : cases) {
    // Row 4 stores nothing; without this clearing, the 1 stored by row 3 would remain and hide the
    // default.
    platform::RegDeleteTree(platform::RegRoot::kLocalMachine, "SYSTEM");
    platform::RegWriteString(kS, "Certificate", c.certificate);
    platform::RegWriteString(kS, "Private-Key", c.key);
    if (c.stored) platform::RegWriteDword(kS, "UsedSTARTTLS", c.stored_value);
    EXPECT_EQ(ReadBoth().used_starttls, c.used) << c.certificate << "|" << c.key;
  }
}

TEST_F(ReceiverSettingsTest, ValuesThatDependOnOthers) {
  // LDAP counts only when both readings are non-zero; the approval
  // rejection notices default on with incoming approval.
  ReceiverSettings s = ReadBoth();
  EXPECT_EQ(s.ldap_flag, 0u);
  EXPECT_EQ(s.mail_approval_reject_res, 0u);
  EXPECT_EQ(s.mail_in_box_dir, "%HOME%/INETMAIL/INBOX");

  platform::RegWriteDword(kT, "LDAP", 1);
  platform::RegWriteDword(kT, "MailApprovalRevers", 1);
  platform::RegWriteString(kT, "MailInBoxDir", "%home%/mail");
  s = ReadBoth();
  EXPECT_EQ(s.ldap_first, 1u);
  EXPECT_EQ(s.ldap_flag, 1u);
  EXPECT_EQ(s.mail_approval_reject_res, 1u);
  EXPECT_EQ(s.mail_in_box_dir, "%home%/mail");
}

TEST_F(ReceiverSettingsTest, DerivedValues) {
  // 31 sets the five low bits (1+2+4+8+16), and the result holds five SSL_OP_NO_ flags, which
  // leaves TLS 1.3 allowed.
  platform::RegWriteDword(kS, "SecureLayOption", 31);
  platform::RegWriteMultiString(kS, "ListenIP", {"127.0.0.1 25", "127.0.0.1 465*"});
  // Blanks and the line break both separate addresses. Five are given and three kept, so index 2
  // is 192.0.2.55.
  platform::RegWriteString("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "NameServer",
                           "192.0.2.53 192.0.2.54 192.0.2.55 192.0.2.56\r\n192.0.2.57");
  platform::RegWriteDword(kT, "MailInBoxSizeHigh", 1);
  platform::RegWriteDword(kT, "MailInBoxSize", 5);
  const ReceiverSettings s = ReadBoth();
  EXPECT_EQ(s.listen_ip_text, "127.0.0.1 25 127.0.0.1 465*");
  ASSERT_EQ(s.dns_servers.size(), 3u);
  EXPECT_EQ(s.dns_servers[2].address, "192.0.2.55");
  // The high part counts in units of 2^32: 4294967296 + 5. The shift needs a 64-bit operand.
  EXPECT_EQ(s.mailbox.mail_in_box_size, (std::uint64_t{1} << 32) + 5);
  EXPECT_EQ(s.tls_options,
            SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_2);
  EXPECT_EQ(s.timeout, 300u);
  EXPECT_EQ(s.port_no, 25u);
  EXPECT_EQ(s.smtp_auth_mode, "NO");
}

TEST_F(ReceiverSettingsTest, DumpShowsWhatIsSet) {
  platform::RegWriteDword(kS, "ListenMode", 1);
  platform::RegWriteMultiString(kS, "ListenIP", {"127.0.0.1 25", "::1 587*"});
  platform::RegWriteDword(kT, "MailInMaxSize", 1000);
  platform::RegWriteDword(kT, "MailInBoxSize", 7);
  platform::RegWriteDword(kS, "FTM", 1);
  platform::RegWriteDword(kT, "LDAP", 1);
  platform::RegWriteDword(kS, "VirusDoubtfulCheck", 1);
  ReceiverSettings s = ReadBoth();
  s.clustering = 1;
  const std::vector<std::string> lines = SettingsDumpLines(s);
  // Gives the line behind the first exact match, padding blanks included. The bound i + 1 keeps
  // lines[i + 1] in range, also for an empty list.
  auto after = [&](const std::string& line) {
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] == line) return lines[i + 1];
    }
    return std::string("<missing>");
  };
  EXPECT_EQ(after("Smtp IP              permit"), " \"127.0.0.1 25\"");
  EXPECT_EQ(after(" \"127.0.0.1 25\""), " \"::1 587*\"");
  EXPECT_EQ(after(" \"::1 587*\""), "");
  EXPECT_EQ(after("MailInMaxSize        "), "1000");
  EXPECT_EQ(after("MailInBoxSize        "), "7");
  EXPECT_EQ(after("7"), "");
  EXPECT_EQ(after("AD Cache live time   0(s)"), "LDAP query retry     6000(ms) x 100(time)");
  EXPECT_EQ(after("Thirdparty           off"), "FTM DB Expire        10 days");
  EXPECT_EQ(after("FTM DB Level         16 bytes"), "FTM DB Margin        95 %");
  EXPECT_EQ(after("VirusDoubtfulCheck   on recode"), "VirusMailSize        less than 1024000 bytes");
  EXPECT_EQ(after("LastMsgId            0000000000"), "Clustering           on");
}

}  // namespace
