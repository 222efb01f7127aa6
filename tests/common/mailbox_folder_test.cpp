#include "common/mailbox/mailbox_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/mailbox/domain_ip.h"
#include "mirror/reserved_name.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

class MailboxFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes "@" the prefix seen in expected folders such as "@con"; the value name "@con.example"
    // written below relies on it too.
    mirror::SetReservedWords("@");
    ASSERT_EQ(platform::RegWriteString("SOFTWARE\\ORVEL\\ZEB\\Domain\\Folder", "sales.example", "sales"),
              platform::ERROR_SUCCESS);
    ASSERT_EQ(platform::RegWriteString("SOFTWARE\\ORVEL\\ZEB\\Domain\\Folder", "@con.example", "con"),
              platform::ERROR_SUCCESS);
    s_.domain_names_are_local = {"main.example", "sales.example"};
    // Both spellings of the user are accepted, so the tests do not depend on the case in which the
    // name arrives. The domain is recorded for the test that checks which one a bare user is
    // given.
    s_.get_user_home = [](std::string_view user, std::string_view domain, std::string& home) {
      if (user == "taro" || user == "Taro") {
        home = "/home/taro";
        last_home_domain = std::string(domain);
        return kAccountFound;
      }
      if (user == "nohome") return kAccountFound;  // exists, but without a home folder
      return kAccountNotFound;
    };
  }

  // Static so that the look-up lambda can set it without a capture. It outlives a single test, so
  // read it only after a look-up made in the same test.
  static inline std::string last_home_domain;
  test::ScratchRoot root_;
  MailboxSettings s_;
};

TEST_F(MailboxFolderTest, FolderFromPattern) {
  struct Case {
    const char* pattern;
    const char* address;
    const char* folder;  // "" = no mailbox
  } cases[] = {
      // Default pattern: home folder, no user name added.
      {"%HOME%\\INETMAIL\\INBOX", "taro@main.example", "/home/taro/INETMAIL/INBOX/"},
      {"%home%/mail", "Taro", "/home/taro/mail/"},
      // "%USERNAME%" takes the domain's Folder value and the user name.
      {"/srv/mail/%USERNAME%", "taro@sales.example", "/srv/mail/sales/taro/"},
      {"/srv/mail/%username%/box", "taro@main.example", "/srv/mail/taro/box/"},
      {"D:\\MAIL\\%USERNAME%", "TARO@Sales.Example", "D:/MAIL/sales/taro/"},
      {"%home%/m/%USERNAME%", "taro@sales.example", "/home/taro/m/sales/taro/"},
      // Reserved device names get the prefix; lookalikes do not.
      {"/srv/mail/%USERNAME%", "con@main.example", "/srv/mail/@con/"},
      {"/srv/mail/%USERNAME%", "Con.x@main.example", "/srv/mail/@con.x/"},
      {"/srv/mail/%USERNAME%", "console@main.example", "/srv/mail/console/"},
      // A reserved domain's Folder value is looked up under its prefixed name
      // and a reserved value is prefixed too.
      {"/srv/mail/%USERNAME%", "x@con.example", "/srv/mail/@con/x/"},
      // Names that would leave their folder have no mailbox.
      {"/srv/mail/%USERNAME%", "../etc@main.example", ""},
      {"/srv/mail/%USERNAME%", "a/b@main.example", ""},
      {"/srv/mail/%USERNAME%", "..@main.example", ""},
      {"/srv/mail/%USERNAME%", "@main.example", ""},
      {"/srv/mail/%USERNAME%", "a\\b", ""},
      {"/srv/mail/%USERNAME%", "taro@../x", ""},
      {"/srv/mail/%USERNAME%", "a\x01", ""},
      // No home folder: no mailbox, never a folder below "/".
      {"%HOME%/INETMAIL/INBOX", "nohome@main.example", ""},
      {"%HOME%/INETMAIL/INBOX", "stranger@main.example", ""},
  };
  for (const Case& c : cases) {
    s_.mail_in_box_dir = c.pattern;
    // Starts non-empty so that a refusal has to clear it; a folder left over from an earlier call
    // must not pass for a result.
    std::string folder = "junk";
    const int result = GetMailBoxFolder(s_, c.address, folder);
    EXPECT_EQ(folder, c.folder) << c.pattern << " " << c.address;
    EXPECT_EQ(result, *c.folder ? 1 : 0) << c.pattern << " " << c.address;
  }
}

// A root exists only when the pattern holds no home mark, since homes share no common folder.
// Otherwise it is the text before the user mark, with slashes turned, and it is empty when the
// mark comes first.
TEST(MailboxRootFolder, PartBeforeTheUserMark) {
  const std::pair<const char*, const char*> cases[] = {
      {"/var/mail/%USERNAME%", "/var/mail/"},
      {"/var/mail/%username%/INBOX", "/var/mail/"},
      {"C:\\mail\\%USERNAME%", "C:/mail/"},
      {"/var/mail", "/var/mail"},  // completed with the user mark right after it
      {"%HOME%/INETMAIL/INBOX", ""},
      {"%home%/%USERNAME%", ""},
      {"", ""},  // the default lies in the homes
      {"%USERNAME%/x", ""},
  };
  for (const auto& [pattern, root] : cases) EXPECT_EQ(MailboxRootFolder(pattern), root) << pattern;
}

TEST_F(MailboxFolderTest, HomeLookUpGetsTheFirstLocalDomainForABareUser) {
  s_.mail_in_box_dir = "%HOME%/INETMAIL/INBOX";
  std::string folder;
  ASSERT_EQ(GetMailBoxFolder(s_, "taro", folder), 1);
  EXPECT_EQ(last_home_domain, "main.example");
  ASSERT_EQ(GetMailBoxFolder(s_, "taro@sales.example", folder), 1);
  EXPECT_EQ(last_home_domain, "sales.example");
}

// The local list is cut to sales.example because main.example has no Folder value and would give
// the same path with the flag on or off.
TEST_F(MailboxFolderTest, DeliveryFormTakesTheFirstLocalDomainsFolder) {
  s_.mail_in_box_dir = "/srv/mail/%USERNAME%";
  s_.domain_names_are_local = {"sales.example"};
  std::string folder;
  ASSERT_EQ(GetMailBoxFolder(s_, "taro", folder), 1);
  EXPECT_EQ(folder, "/srv/mail/taro/");
  s_.bare_user_takes_first_local_domain = true;
  ASSERT_EQ(GetMailBoxFolder(s_, "taro", folder), 1);
  EXPECT_EQ(folder, "/srv/mail/sales/taro/");
}

TEST_F(MailboxFolderTest, OverlongNameIsRefusedNotCut) {
  s_.mail_in_box_dir = "/srv/mail/%USERNAME%";
  const std::string prefix = "/srv/mail/";
  std::string folder;
  // The limit counts the path without its closing slash: the 10 characters of the prefix plus the
  // name come to exactly kMaxMailboxFolder. One more character is refused.
  const std::string fits(kMaxMailboxFolder - prefix.size(), 'a');
  ASSERT_EQ(GetMailBoxFolder(s_, fits, folder), 1);
  EXPECT_EQ(folder, prefix + fits + "/");
  EXPECT_EQ(GetMailBoxFolder(s_, fits + "b", folder), 0);
  EXPECT_EQ(folder, "");
}

// An empty pattern becomes the home default, one without a mark gets the user mark added, and one
// with a home mark in either case stays as it is.
TEST_F(MailboxFolderTest, NormalizeMailInBoxDir) {
  EXPECT_EQ(NormalizeMailInBoxDir(""), "%HOME%/INETMAIL/INBOX");
  EXPECT_EQ(NormalizeMailInBoxDir("/srv/mail/"), "/srv/mail/%USERNAME%");
  EXPECT_EQ(NormalizeMailInBoxDir("%home%/x"), "%home%/x");
}

TEST_F(MailboxFolderTest, BaseDirectoryTakesTheDomainServedOnTheLocalAddress) {
  const char* key = "SOFTWARE\\ORVEL\\ZEB\\Domain\\SmtpIP";
  ASSERT_EQ(platform::RegWriteString(key, "main.example", "192.0.2.10"), platform::ERROR_SUCCESS);
  // One domain may list several addresses, separated by commas; each is compared as a whole entry.
  ASSERT_EQ(platform::RegWriteString(key, "sales.example", "192.0.2.1, 192.0.2.2"), platform::ERROR_SUCCESS);
  ASSERT_EQ(platform::RegWriteString("SOFTWARE\\ORVEL\\ZEB\\Domain\\Pop3IP", "sales.example", "127.0.0.5"),
            platform::ERROR_SUCCESS);

  struct Case {
    const char* ip;
    const char* domain;
  } cases[] = {
      {"192.0.2.1", "sales.example"},
      {"192.0.2.2", "sales.example"},
      {"192.0.2.10", "main.example"},
      {"192.0.2.100", ""},  // no entry holds it, though "192.0.2.10" begins so
      {"2.1", ""},          // part of an entry is no entry
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string domain = "junk";
    GetDomainByIP(s_, c.ip, domain);
    EXPECT_EQ(domain, c.domain) << c.ip;
  }

  s_.mail_in_box_dir = "/srv/mail/%USERNAME%";
  std::string folder;
  // The bare user takes sales.example from the address 192.0.2.2. In the next call the domain
  // written in the name wins over that address, and an address nobody lists adds no domain folder.
  ASSERT_EQ(GetBaseDirectory(s_, "Taro", "192.0.2.2", folder), 1);
  EXPECT_EQ(folder, "/srv/mail/sales/taro/");
  ASSERT_EQ(GetBaseDirectory(s_, "taro@main.example", "192.0.2.2", folder), 1);
  EXPECT_EQ(folder, "/srv/mail/taro/");
  ASSERT_EQ(GetBaseDirectory(s_, "taro", "198.51.100.1", folder), 1);
  EXPECT_EQ(folder, "/srv/mail/taro/");

  // The POP3 server's form: "%" separates user and domain; Pop3IP serves.
  s_.percent_separator = true;
  s_.domain_ip_key = "Pop3IP";
  ASSERT_EQ(GetBaseDirectory(s_, "taro%sales.example", "", folder), 1);
  EXPECT_EQ(folder, "/srv/mail/sales/taro/");
  ASSERT_EQ(GetBaseDirectory(s_, "taro", "127.0.0.5", folder), 1);
  EXPECT_EQ(folder, "/srv/mail/sales/taro/");

  // With the 16 characters of "/srv/mail/sales/" this user would make a path of 266; the answer
  // must be 0, not a shortened name.
  const std::string long_user(250, 'u');
  EXPECT_EQ(GetBaseDirectory(s_, long_user, "127.0.0.5", folder), 0);
}

TEST_F(MailboxFolderTest, LocalDomainsAndSmtpMarker) {
  // A name without a domain counts as local. A domain must match whole, so neither a longer name
  // nor a mere tail of one does.
  EXPECT_EQ(IsLocalDomain(s_, "user"), 1);
  EXPECT_EQ(IsLocalDomain(s_, "user@SALES.example"), 1);
  EXPECT_EQ(IsLocalDomain(s_, "user@sales.example.org"), 0);
  EXPECT_EQ(IsLocalDomain(s_, "user@example"), 0);

  // A real folder is needed here, since the marker is looked for on disk.
  s_.mail_in_box_dir = (root_.path() / "mail/%USERNAME%").string();
  std::string folder;
  ASSERT_EQ(GetMailBoxFolder(s_, "hanako@main.example", folder), 1);
  std::filesystem::create_directories(folder);
  EXPECT_EQ(CheckUserSmtpFile(s_, "hanako", "main.example"), 0);
  std::ofstream(folder + "$OFFSMTP").put('x');  // found whatever its case
  EXPECT_EQ(CheckUserSmtpFile(s_, "hanako", "main.example"), 1);
  EXPECT_EQ(CheckUserSmtpFile(s_, "hanako@main.example", ""), 1);
  // A name that would leave its folder answers 0, the same as a mailbox without the marker.
  EXPECT_EQ(CheckUserSmtpFile(s_, "../hanako", "main.example"), 0);
}

}  // namespace
}  // namespace orvel::common
