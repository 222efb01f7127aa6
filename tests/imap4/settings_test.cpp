// The IMAP4 server's settings as its start routine reads and completes
// them, the start marker and the broadcast tree's clearing at start.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/settings/settings_table.h"
#include "imap4/broadcast_sessions.h"
#include "imap4/imap4_settings.h"
#include "imap4/service_start.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::imap4 {
namespace {

namespace fs = std::filesystem;

// Writes registry values, runs both reading passes and the completing step through ReadAll, and
// compares the finished structure with literal values. Every ReadAll call starts from a fresh
// Imap4Settings, so a registry write shows only in the next call's result. The start tests work on
// real files below a scratch root and check what is left on disk.
const std::string kShared = "SOFTWARE\\TRALM\\ZEB";
const std::string kService(kServiceKey);

// DeriveSettings comes last so that it works on what both reads stored.
Imap4Settings ReadAll() {
  Imap4Settings s;
  common::ReadSettings(FirstBlockSettings(), s);
  common::ReadSettings(SecondBlockSettings(), s);
  DeriveSettings(s);
  return s;
}

TEST(Imap4Settings, DefaultsAndWhatTheStartRoutineCompletes) {
  test::ScratchRoot root;
  Imap4Settings s = ReadAll();
  EXPECT_EQ(s.port_no, 143u);
  EXPECT_EQ(s.timeout, 1800u);
  EXPECT_EQ(s.idle_timeout, 1800u);
  EXPECT_EQ(s.imap_auth_type, "CRAM-MD5,LOGIN,PLAIN");
  EXPECT_EQ(s.auth_flags, kAuthCramMd5 | kAuthLogin | kAuthPlain);
  EXPECT_EQ(s.inbox_alias, "&U9dP4TDIMOwwpA-");
  EXPECT_EQ(s.used_starttls, 0u);
  EXPECT_EQ(s.accounts.off_marker, "$offimap4");
  EXPECT_EQ(s.accounts.domain_ip_key, "Imap4IP");
  EXPECT_FALSE(s.accounts.restrict_by_local_address);
  EXPECT_EQ(s.lockout.extension, "imap");
  EXPECT_EQ(s.lockout.reject_list.filename(), "rejectimapip.dat");
  EXPECT_EQ(s.mailbox.domain_ip_key, "Imap4IP");

  // STARTTLS only with both files; a pattern without "%" gets the user name.
  platform::RegWriteString(kService, "Certificate", "/x/cert.pem");
  // STARTTLS is asked for while only the certificate is named, so the next ReadAll must give 0;
  // once Private-Key is written too, the same request gives 1.
  platform::RegWriteDword(kService, "UsedSTARTTLS", 1);
  platform::RegWriteString(kShared, "MailInBoxDir", root.path().string() + "/mail/");
  // Lower case and a blank between names are accepted, and the text replaces the default three
  // methods instead of adding to them.
  platform::RegWriteString(kService, "ImapAuthType", "plain xoauth2");
  s = ReadAll();
  EXPECT_EQ(s.used_starttls, 0u);
  EXPECT_EQ(s.mailbox.mail_in_box_dir, root.path().string() + "/mail/%USERNAME%");
  EXPECT_EQ(s.auth_flags, kAuthPlain | kAuthXOAuth2);
  platform::RegWriteString(kService, "Private-Key", "/x/key.pem");
  EXPECT_EQ(ReadAll().used_starttls, 1u);
}

TEST(Imap4Settings, AuthTypeFlags) {
  struct Case {
    std::string_view text;
    DWORD flags;
  } cases[] = {
      {"", 0},
      {"CRAM-MD5,LOGIN,PLAIN", kAuthCramMd5 | kAuthLogin | kAuthPlain},
      {"xoauth2", kAuthXOAuth2},
      {"cram-md5 plain", kAuthCramMd5 | kAuthPlain},
      {"GSSAPI", 0},
  };
  // A name without a flag, such as GSSAPI, gives 0 just as empty text does.
  for (const Case& c : cases) EXPECT_EQ(AuthTypeFlags(c.text), c.flags) << c.text;
}

TEST(Imap4Start, TheStartMarkerIsMadeAnew) {
  test::ScratchRoot root;
  const fs::path marker = root.path() / kStartMarker;
  std::ofstream(marker) << "left from an earlier run";
  // The old stamp lies an hour back, so a marker more than 59 minutes newer must have been written
  // just now; size 0 shows that the earlier text is gone.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(marker, old_time);
  ASSERT_TRUE(WriteStartMarker(root.path()));
  EXPECT_EQ(fs::file_size(marker), 0u);
  EXPECT_GT(fs::last_write_time(marker), old_time + std::chrono::minutes(59));
}

TEST(Imap4Start, BroadcastTreeIsEmptiedButKept) {
  test::ScratchRoot root;
  const fs::path tree = BroadcastSessionRoot(root.path());
  fs::create_directories(tree / "taro@example.test" / "deeper");
  // A file inside a user's folder and one directly in the tree make the clearing deal with both
  // levels.
  std::ofstream(tree / "taro@example.test" / "12345") << "x";
  std::ofstream(tree / "loose") << "x";
  ClearBroadcastSessions(root.path());
  EXPECT_TRUE(fs::is_directory(tree));
  EXPECT_TRUE(fs::is_empty(tree));
  EXPECT_EQ(tree, root.path() / "reg/SOFTWARE/ORVEL/ZEB/Domain/Imap4Session");
}

}  // namespace
}  // namespace orvel::imap4
