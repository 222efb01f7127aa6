/*
 * Checks how a mailbox's password and security level are read from its apop.dat, plain or
 * scrambled, and what stands in when the file or its second line is absent. The fixture builds the
 * mailbox folder under a scratch root; each test then writes the file or leaves it out and calls
 * GetAuthenticationFile on that folder.
 */
#include "common/accounts/password_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/scrambled_text.h"
#include "platform/registry/registry.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

class PasswordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.mail_in_box_dir = (root_.path() / "mail/%USERNAME%").string();
    // The level expected wherever the file gives no usable one.
    s_.from_sec_level = 3;
    ASSERT_EQ(GetMailBoxFolder(s_, "taro@example.org", folder_), 1);
    std::filesystem::create_directories(folder_);
  }
  // GetMailBoxFolder ends the folder with a separator, so the file name can be appended directly.
  void Write(const std::string& text) { std::ofstream(folder_ + "apop.dat", std::ios::binary) << text; }

  test::ScratchRoot root_;
  MailboxSettings s_;
  std::string folder_;
};

TEST_F(PasswordFileTest, PasswordAndSecurityLevel) {
  struct Case {
    std::string content;
    const char* password;
    std::uint32_t level;
  } cases[] = {
      {"secret\r\n5\r\n", "secret", 5},
      {"secret\n", "secret", 3},        // no second line: FROMSecLevel
      {"secret\r\n\r\n", "secret", 3},  // empty second line
      {"secret\r\nx\r\n", "secret", 3},
      {ScrambleText("s3cr3t!") + "\r\n1\r\n", "s3cr3t!", 1},
      {"", "", 3},
  };
  for (const Case& c : cases) {
    Write(c.content);
    // Values that no case expects, so a result left unset shows up. Even an empty file counts as
    // found: it returns 1 with an empty password and the default level.
    std::string password = "junk";
    std::uint32_t level = 99;
    EXPECT_EQ(GetAuthenticationFile(s_, folder_, "taro", password, level), 1);
    EXPECT_EQ(password, c.password);
    EXPECT_EQ(level, c.level);
  }
}

TEST_F(PasswordFileTest, MissingFileFallsBackToTheListPassword) {
  std::string password = "junk";
  std::uint32_t level = 99;
  // With neither file nor list the password is cleared, but the level keeps the caller's value.
  EXPECT_EQ(GetAuthenticationFile(s_, folder_, "taro", password, level), 0);
  EXPECT_EQ(password, "");
  EXPECT_EQ(level, 99u);

  ASSERT_EQ(
      platform::RegWriteString("SOFTWARE\\TRALM\\ZEB\\Lists\\news@example.org", "ListPassword", "listpw"),
      platform::ERROR_SUCCESS);
  EXPECT_EQ(GetAuthenticationFile(s_, folder_, "news@example.org", password, level), 1);
  EXPECT_EQ(password, "listpw");
  // A name that cannot be a file name is no list.
  EXPECT_EQ(GetAuthenticationFile(s_, folder_, "news@example.org?", password, level), 0);
}

}  // namespace
}  // namespace orvel::common
