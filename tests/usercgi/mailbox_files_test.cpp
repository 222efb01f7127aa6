// The mailbox files of an account: the switches read back as written, the
// hours of use, the shared folder line, the automatic-reply text kept in
// JIS, and the move of a mailbox to a new account name.
#include "usercgi/mailbox_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/accounts/domain_store.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/registry/registry.h"
#include "tests/usercgi/cgi_test_support.h"
#include "usercgi/data_file.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;

// Every test works on the mailbox folder mail/kim under the scratch root. The tests fill the
// request, call a writer, look at the files, and then read them back into the request.
class MailboxFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mail_ = s_.root.path() / "mail";
    platform::RegWriteString("SOFTWARE\\TRALM\\ZEB", "MailInBoxDir", (mail_ / "%USERNAME%").string());
    common::DomainStore(s_.layer).AddLocalDomain("example.test");
    r().SetText(Field::id, "kim");
    r().SetText(Field::group, "example.test,ZEBUsers");
  }
  Request& r() { return s_.ctx.request; }
  // Finds the file whatever the case of its name, but only in kim's folder. A test that needs
  // another folder has to read the file itself.
  std::string Read(const std::string& name) {
    std::string text;
    platform::ReadFile(platform::PathNoCase(mail_ / "kim", name), text);
    return text;
  }

  test::ScratchContext s_;
  fs::path mail_;
};

TEST_F(MailboxFilesTest, SwitchesReadBackAsWritten) {
  r().SetNumber(Field::auth, 1);
  r().SetText(Field::boxsize, "123456789012");
  r().SetNumber(Field::usedpop3, 1);
  r().SetText(Field::sharedfolder, "team");
  r().SetNumber(Field::sharedwrite, 1);
  ASSERT_TRUE(WriteMailboxFiles(s_.ctx, "Kim-1", true));
  EXPECT_EQ(Read("size.ctl"), "123456789012");
  EXPECT_EQ(Read("$Shared"), "team w");
  // The switch works by the mere presence of a file: usedpop3 at 1 creates $offpop3, and usedimap4
  // left at 0 creates no marker.
  EXPECT_TRUE(fs::exists(mail_ / "kim" / "$offpop3"));
  EXPECT_FALSE(fs::exists(mail_ / "kim" / "$offimap4"));
  // Both services' password files have the same default name: one file.
  EXPECT_EQ(platform::ListFolder(mail_ / "kim").size(), 4u);

  // Everything is forgotten before the read, so the values below come from the files. The id in
  // capitals must still lead to the folder kim.
  r().Reset();
  r().SetText(Field::id, "KIM");
  r().SetText(Field::group, "example.test");
  std::string password;
  ASSERT_TRUE(ReadMailboxFiles(s_.ctx, &password));
  EXPECT_EQ(password, "Kim-1");
  EXPECT_TRUE(r().on(Field::auth));
  EXPECT_EQ(r().text(Field::boxsize), "123456789012");
  EXPECT_TRUE(r().on(Field::usedpop3));
  EXPECT_FALSE(r().on(Field::usedimap4));
  EXPECT_EQ(r().text(Field::sharedfolder), "team");
  EXPECT_TRUE(r().on(Field::sharedwrite));

  // A marker written in another case by hand is still found, and removed.
  fs::remove(mail_ / "kim" / "$offpop3");
  // Creates an empty file and closes it at once; the marker needs no content.
  std::ofstream(mail_ / "kim" / "$OFFPOP3");
  // A caller that does not want the password passes a null pointer.
  ASSERT_TRUE(ReadMailboxFiles(s_.ctx, nullptr));
  EXPECT_TRUE(r().on(Field::usedpop3));
  r().SetNumber(Field::usedpop3, 0);
  r().SetText(Field::sharedfolder, "");
  r().SetText(Field::boxsize, "");
  r().SetNumber(Field::auth, 0);
  // Empty or switched-off values remove their files instead of writing empty ones. The folder
  // itself stays, without a single entry.
  ASSERT_TRUE(WriteMailboxFiles(s_.ctx, "", true));
  EXPECT_TRUE(platform::ListFolder(mail_ / "kim").empty());
}

// The page shows $Shared as the IMAP server reads it: the first word is
// the folder, a second word "w" the right to write.
TEST_F(MailboxFilesTest, SharedLineOfABlankAndWAloneNamesNoWriteRight) {
  fs::create_directories(mail_ / "kim");
  platform::PublishFile(mail_ / "kim" / "$Shared", " w");
  ASSERT_TRUE(ReadMailboxFiles(s_.ctx, nullptr));
  // The leading blank is skipped, so "w" is the first word and therefore the folder. No second
  // word is left to give the right to write.
  EXPECT_EQ(r().text(Field::sharedfolder), "w");
  EXPECT_FALSE(r().on(Field::sharedwrite));
  // A folder name the line could not keep as one word is not written.
  r().SetText(Field::sharedfolder, "team two");
  // Written as it is, "team two" would read back as the folder "team" followed by a second word
  // "two".
  EXPECT_FALSE(WriteMailboxFiles(s_.ctx, "", true));
}

TEST_F(MailboxFilesTest, HoursOfUseOneLinePerDayInWeekOrder) {
  // Day 5 is filled in before day 1, yet the file lists Mon before Fri. The order comes from the
  // day numbers, and the last line has no line end.
  r().SetNumber(Field::usetime5, 1);
  r().SetText(Field::usetimefrom5, "13:00");
  r().SetText(Field::usetimeto5, "17:30");
  r().SetNumber(Field::usetime1, 1);
  r().SetText(Field::usetimefrom1, "9:00");
  r().SetText(Field::usetimeto1, "12:00");
  ASSERT_TRUE(WriteUseTime(s_.ctx));
  EXPECT_EQ(Read("usetime.dat"), "Mon,9:00-12:00\r\nFri,13:00-17:30");
  r().Reset();
  r().SetText(Field::id, "kim");
  r().SetText(Field::group, "example.test");
  ASSERT_TRUE(ReadUseTime(s_.ctx));
  EXPECT_TRUE(r().on(Field::usetime1));
  EXPECT_EQ(r().text(Field::usetimeto5), "17:30");
  EXPECT_FALSE(r().on(Field::usetime0));
  // No day: no file.
  r().SetNumber(Field::usetime1, 0);
  r().SetNumber(Field::usetime5, 0);
  ASSERT_TRUE(WriteUseTime(s_.ctx));
  EXPECT_FALSE(fs::exists(mail_ / "kim" / "usetime.dat"));
}

TEST_F(MailboxFilesTest, NewAccountInputReportsTheFirstProblem) {
  struct Case {
    const char* id;
    const char* group;
    const char* password;
    const char* message;
  } const cases[] = {
      {"a,b", "example.test", "", "アカウントに使用禁止のキャラクタを指定しています。"},
      {"", "example.test", "p", "登録したいメールアカウントを記入してください。"},
      {"kim", "", "p", "ドメインを記入してください。"},
      {"kim", "example.test", "", "パスワードを記入してください。(半角１４字以内）"},
      {"kim", "example.test", "p", ""},
  };
  // The order of the checks shows in the first row, which has both a forbidden comma and no
  // password: only the comma is reported. All rows share one context, so the last row also proves
  // that good input clears the message left by the row before it.
  for (const Case& c : cases) {
    r().SetText(Field::id, c.id);
    r().SetText(Field::group, c.group);
    r().SetText(Field::newpass, c.password);
    EXPECT_EQ(CheckNewAccountInput(s_.ctx), std::string(c.message).empty()) << c.id;
    EXPECT_EQ(s_.ctx.results.error, c.message);
  }
}

TEST_F(MailboxFilesTest, AutoReplyTextIsKeptInJisAndShownInShiftJis) {
  fs::create_directories(mail_ / "kim");
  const std::string sjis = "\x8e\xa9\x93\xae\x89\x9e\x93\x9a\n\nline two\n";
  ASSERT_TRUE(WriteDataFile(s_.ctx, "autorply.txt", sjis, false));
  const std::string stored = Read("autorply.txt");
  // Line feeds become CR LF on the way to disk. The escape sequences switch to two-byte characters
  // and back to ASCII, the second one before the line ends.
  EXPECT_EQ(stored, "\x1b$B<+F01~Ez\x1b(B\r\n\r\nline two\r\n");
  // The name in capitals still finds the file and still gets the conversion back, including single
  // line feeds.
  ASSERT_TRUE(ReadDataFile(s_.ctx, "AUTORPLY.TXT", false));
  EXPECT_EQ(s_.ctx.results.data, sjis);
  // A name has to stay inside the mailbox folder: empty names, either kind of slash, a colon and a
  // leading ".." are refused.
  for (const char* name : {"", "..", "a/b", "a\\b", "c:x", "..x"}) {
    EXPECT_FALSE(WriteDataFile(s_.ctx, name, "x", false)) << name;
  }
}

TEST_F(MailboxFilesTest, MoveKeepsWhatTheNewFolderHasAlready) {
  fs::create_directories(mail_ / "kim" / "Sent");
  platform::PublishFile(mail_ / "kim" / "a.msg", "old a");
  platform::PublishFile(mail_ / "kim" / "b.msg", "old b");
  fs::create_directories(mail_ / "kimberly");
  platform::PublishFile(mail_ / "kimberly" / "b.msg", "new b");
  r().SetText(Field::newid, "kimberly");
  // The move goes entry by entry. Sent and a.msg have no counterpart and change folders; b.msg has
  // one, so both copies stay where they are and the result is false.
  EXPECT_FALSE(MoveMailboxFolder(s_.ctx));  // b.msg stayed behind
  EXPECT_TRUE(fs::is_directory(mail_ / "kimberly" / "Sent"));
  EXPECT_EQ(Read("b.msg"), "old b");
  std::string text;
  platform::ReadFile(mail_ / "kimberly" / "b.msg", text);
  EXPECT_EQ(text, "new b");
  platform::ReadFile(mail_ / "kimberly" / "a.msg", text);
  EXPECT_EQ(text, "old a");
  // The new name becomes part of a path, so one that would lead out of the mail folder is refused.
  r().SetText(Field::newid, "../x");
  EXPECT_FALSE(MoveMailboxFolder(s_.ctx));
}

}  // namespace
}  // namespace orvel::usercgi
