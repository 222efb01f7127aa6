// Which mailbox files a user may write and a page may show: the allow-list
// against names that look like its entries, and PasswordFile settings that
// name one of them.
#include "common/mailbox/mailbox_user_files.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace orvel::common {
namespace {

TEST(MailboxUserFiles, UsersWriteOnlyTheListedTexts) {
  const std::array<std::string, 2> defaults = {"apop.dat", "apop.dat"};
  const std::array<std::string, 2> renamed = {"apop.dat", "NoReply.txt"};  // the POP3 server's
  struct Case {
    std::string name;
    bool writable;
    bool readable;
    bool writable_renamed;  // with the POP3 server's PasswordFile noreply.txt
  } cases[] = {
      {"autorply.txt", true, true, true},
      {"AUTORPLY.TXT", true, true, true},
      {"noreply.txt", true, true, false},
      {"YesReply.Txt", true, true, true},
      {"key.txt", true, true, true},
      {"permitfrom.txt", true, true, true},
      {"zeb.ctl", false, true, false},
      {"ZEB.CTL", false, true, false},
      {"size.ctl", false, true, false},
      {"send.txt", false, true, false},
      {"$offpop3", false, true, false},
      {"usetime.dat", false, true, false},
      {"B0000000001.MSG", false, true, false},
      {"apop.dat", false, false, false},
      {"APOP.DAT", false, false, false},
      {"autorply.txt ", false, true, false},  // not the name the agent reads
      {"autorply.txt.lnk", false, true, false},
      {"../autorply.txt", false, false, false},
      {"sub/autorply.txt", false, false, false},
      {"c:autorply.txt", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUserWritableMailboxFile(c.name, defaults), c.writable) << "[" << c.name << "]";
    EXPECT_EQ(IsUserReadableMailboxFile(c.name, defaults), c.readable) << "[" << c.name << "]";
    EXPECT_EQ(IsUserWritableMailboxFile(c.name, renamed), c.writable_renamed) << "[" << c.name << "]";
  }
  // A password file is never shown, whichever name the setting gives it.
  EXPECT_FALSE(IsUserReadableMailboxFile("noreply.txt", renamed));
}

}  // namespace
}  // namespace orvel::common
