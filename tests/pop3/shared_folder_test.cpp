// In shared mode the POP3 folder is the IMAP4 INBOX as it exists, in
// whatever case it was made; a new one is "INBOX".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pop3/mailbox_path.h"
#include "tests/platform/scratch_root.h"

namespace orvel::pop3 {
namespace {

TEST(SharedFolder, IsTheImapInboxWhateverItsCase) {
  test::ScratchRoot root;
  const std::string mailbox = root.path().string() + "/";
  EXPECT_EQ(Pop3FolderOf(mailbox, false), mailbox);
  EXPECT_EQ(Pop3FolderOf(mailbox, true), mailbox + "INBOX/");
  std::filesystem::create_directories(mailbox + "inbox");
  EXPECT_EQ(Pop3FolderOf(mailbox, true), mailbox + "inbox/");
  std::ofstream(mailbox + "$sharepop3") << "";
  EXPECT_EQ(Pop3FolderOf(mailbox, false), mailbox + "inbox/");
}

}  // namespace
}  // namespace orvel::pop3
