// The user file: export of a domain, import into an empty one giving the
// same records and mailbox files, and hostile lines changing nothing.
#include "usercgi/user_transfer.h"

#include <gtest/gtest.h>

#include <map>

#include "common/accounts/account_db.h"
#include "common/accounts/account_db_writer.h"
#include "common/accounts/domain_store.h"
#include "common/accounts/user_file_line.h"
#include "common/mailtext/scrambled_text.h"
#include "platform/files/text_file.h"
#include "platform/registry/registry.h"
#include "tests/usercgi/cgi_test_support.h"
#include "usercgi/mailbox_files.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;

// Every file below a folder with its content.
std::map<std::string, std::string> Tree(const fs::path& root) {
  // Keys are paths relative to the root, and folders are entered with empty content. Two equal
  // maps therefore mean that no file or folder was added, removed or changed. A root that does not
  // exist gives an empty map, where the iterator would throw.
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string content;
    if (e.is_regular_file()) platform::ReadFile(e.path(), content);
    tree[fs::relative(e.path(), root).string()] = content;
  }
  return tree;
}

// Sets up two local domains on one scratch root, so that users can be exported from one.test and
// imported into two.test. UseDomain decides which of them the next export or import works on.
class UserTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prog_ = s_.root.path() / "prog";
    mail_ = s_.root.path() / "mail";
    fs::create_directories(prog_);
    // The %USERNAME% part stands for the account, so each one gets a mailbox folder of its own.
    platform::RegWriteString("SOFTWARE\\TRALM\\ZEB", "MailInBoxDir", (mail_ / "%USERNAME%").string());
    common::DomainStore(s_.layer).AddLocalDomain("one.test");
    common::DomainStore(s_.layer).AddLocalDomain("two.test");
    s_.ctx.values.account_folder = prog_;
    s_.ctx.values.program_folder = prog_;
  }
  // The form fields and the path of the account database have to change together, or mailbox files
  // and account records would belong to different domains.
  void UseDomain(const std::string& domain) {
    Request& r = s_.ctx.request;
    r.SetText(Field::group, domain);
    r.SetText(Field::domname, domain);
    s_.ctx.values.account_db = common::AccountDbPath(prog_, domain);
  }
  // Creates a user in one.test in two steps: the account record first, then the mailbox files,
  // which take the id, auth and box size from the form fields set in between.
  void AddWithMailbox(const std::string& account, const std::string& password, bool auth,
                      const std::string& box) {
    ASSERT_EQ(common::AppendAccountRecord(prog_ / "one.test.idx",
                                          {account, password, "Full " + account, "one.test", ""}, false),
              common::AccountDbStatus::kOk);
    UseDomain("one.test");
    Request& r = s_.ctx.request;
    r.SetText(Field::id, account);
    r.SetNumber(Field::auth, auth ? 1 : 0);
    r.SetText(Field::boxsize, box);
    r.SetNumber(Field::usedimap4, 1);
    ASSERT_TRUE(WriteMailboxFiles(s_.ctx, password, true));
  }

  test::ScratchContext s_;
  fs::path prog_, mail_;
};

TEST_F(UserTransferTest, ExportThenImportIntoAnEmptyDomainGivesTheSameRecords) {
  AddWithMailbox("kim", "Kim-1", true, "5000");
  AddWithMailbox("lee", "Lee-2", false, "");
  UseDomain("one.test");
  const std::string file = ExportUsers(s_.ctx);
  std::vector<std::string> lines = platform::SplitLines(file);
  ASSERT_EQ(lines.size(), 2u) << file;
  EXPECT_EQ(lines[0].rfind("kim\t\xff", 0), 0u) << "the password goes out scrambled";
  // Parsing the line undoes the scrambling, so the clear password can be compared.
  EXPECT_EQ(common::ParseUserFileLine(lines[0]).password, "Kim-1");
  // After the empty home come the two authentication flags, the limit of 5000 and the two refusal
  // flags. In lee's line auth=false gives 0 and 0, and the empty box size is exported as 0.
  EXPECT_NE(lines[0].find("\tFull kim\tone.test\t\t1\t1\t5000\t0\t1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\t0\t0\t0\t0\t1"), std::string::npos) << lines[1];

  // Moved into another domain whose mailboxes lie elsewhere.
  platform::RegWriteString("SOFTWARE\\ORVEL\\ZEB\\Domain\\Folder", "two.test", "two");
  UseDomain("two.test");
  // The return value counts the users added. They go into the domain chosen by UseDomain, although
  // the lines themselves name one.test, which is why kim's group is checked below.
  EXPECT_EQ(ImportUsers(s_.ctx, file), 2);
  common::AccountRecord kim;
  ASSERT_EQ(common::FindAccountRecord(prog_ / "two.test.idx", "kim", kim), 1);
  EXPECT_EQ(kim.password, "Kim-1");
  EXPECT_EQ(kim.full_name, "Full kim");
  EXPECT_EQ(kim.group, "two.test");
  std::vector<std::string> again = platform::SplitLines(ExportUsers(s_.ctx));
  ASSERT_EQ(again.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const common::UserFileLine a = common::ParseUserFileLine(lines[i]);
    const common::UserFileLine b = common::ParseUserFileLine(again[i]);
    // The group is left out of the comparison because it is meant to differ after the move.
    // Comparing both sides as tuples checks the other fields in one go.
    EXPECT_EQ(std::tie(a.account, a.password, a.full_name, a.home, a.smtp_auth_file, a.apop_file, a.limit,
                       a.pop3_refused, a.imap4_refused),
              std::tie(b.account, b.password, b.full_name, b.home, b.smtp_auth_file, b.apop_file, b.limit,
                       b.pop3_refused, b.imap4_refused));
  }
  // Importing again adds nothing and leaves the mailboxes alone.
  const auto before = Tree(s_.root.path());
  // Both accounts exist by now, so the count is 0, and the snapshot shows that their files were
  // not rewritten with other content.
  EXPECT_EQ(ImportUsers(s_.ctx, file), 0);
  EXPECT_EQ(Tree(s_.root.path()), before);
}

TEST_F(UserTransferTest, HostileLinesChangeNothing) {
  UseDomain("two.test");
  // The snapshot covers the whole scratch root and not just the mail folder, so a file written
  // through "../x" to a neighbouring folder would show up as well.
  const auto before = Tree(s_.root.path());
  const std::string lines[] = {
      "../x\tpw\tName\t\t\t1\t1\t10\t0\t0",
      "a/b\tpw",
      "..\tpw",
      "ok\tpw\tName\t\t\t1\t1\t10" + std::string(1100, '0'),  // over-long record
      "long" + std::string(300, 'n') + "\tpw",                // over the account field
      "box\tpw\tName\t\t\t0\t0\t12x",                         // a limit that is no number
  };
  // Each line is imported alone and compared with the same snapshot, so a failure points to one
  // line. The message is cut to 40 characters because some lines are very long.
  for (const std::string& line : lines) {
    EXPECT_EQ(ImportUsers(s_.ctx, line + "\n"), 0) << line.substr(0, 40);
    EXPECT_EQ(Tree(s_.root.path()), before) << line.substr(0, 40);
  }
  // A line with only an account name imports it with an empty password,
  // which the account database refuses to store.
  EXPECT_EQ(ImportUsers(s_.ctx, "only\n"), 0);
}

TEST(UserLineTest, DownloadName) {
  // Each character that is not kept becomes one underscore, without merging neighbours: CR LF
  // gives two, and so does the colon with its blank. Letters and dots stay.
  EXPECT_EQ(CleanDownloadName("ex\"ample.test\r\nX: y"), "ex_ample.test__X__y");
}

}  // namespace
}  // namespace orvel::usercgi
