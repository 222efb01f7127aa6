/*
 * Drives the calls that append, update, delete, rename and remove account records on real files in
 * a scratch directory, then checks the outcome mostly by comparing whole files byte for byte, with
 * golden files or with a copy read earlier. Inside a test the steps build on one another: each
 * call starts from the file the last one left, so moving a step changes what the later ones must
 * give. Refused calls have to leave the bytes as they were. Two tests fork, one to kill a writer
 * halfway and one to let two writers compete for the same file.
 */
#include "common/accounts/account_db_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "common/mailtext/scrambled_text.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

// Found through __FILE__, so the sources must still be there at the path the compiler was given; a
// relative one resolves against the working directory of the run.
const fs::path kGolden = fs::path(__FILE__).parent_path() / "account_db" / "writer";

// Binary mode keeps the CR LF line ends. A file that cannot be opened gives an empty string and no
// error, so where absence matters the tests ask fs::exists.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

AccountRecord Record(std::string account, std::string password, std::string full_name = "",
                     std::string group = "", std::string home = "") {
  // Filled by position, so this depends on the member order of AccountRecord: swapped string
  // members would still compile and put values in the wrong fields.
  return {std::move(account), std::move(password), std::move(full_name), std::move(group), std::move(home)};
}

class AccountDbWriterTest : public ::testing::Test {
 protected:
  test::ScratchRoot root_;
  // Built from root_, which therefore has to be declared first. This is only a path; the file
  // appears with a test's first write.
  fs::path file_ = root_.path() / "example.org.idx";
};

TEST_F(AccountDbWriterTest, StepsGiveTheExpectedBytes) {
  ASSERT_EQ(AppendAccountRecord(file_, Record("taro", "pass1", "Taro Yamada", "", "/home/taro"), false),
            AccountDbStatus::kOk);
  ASSERT_EQ(AppendAccountRecord(
                file_, Record("Hanako", "hana", "Hanako Sato", "sales.example.org", "/home/hanako"), false),
            AccountDbStatus::kOk);
  // 40 + 40 + 40 + 30 + 35 = 185 bytes and four tabs make 189, which is 252 Base64 characters and
  // still fits the 254 of a line.
  const AccountRecord longest = Record(std::string(40, 'm'), std::string(40, 'p'), std::string(40, 'f'),
                                       std::string(30, 'g'), std::string(35, 'h'));
  ASSERT_EQ(AppendAccountRecord(file_, longest, false), AccountDbStatus::kOk);
  EXPECT_EQ(Bytes(file_), Bytes(kGolden / "append.idx"));
  // A new database holds passwords: its owner alone reads it.
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The record is looked up without regard to case, so HANAKO finds Hanako, and the new account
  // name renames it in the same step.
  ASSERT_EQ(
      WriteAccountRecord(file_, "HANAKO", Record("hanako2", "newpass", "H. Sato", "", "/srv/hanako"), false),
      AccountDbStatus::kOk);
  EXPECT_EQ(Bytes(file_), Bytes(kGolden / "update.idx"));

  ASSERT_EQ(DeleteAccountRecord(file_, "TARO"), AccountDbStatus::kOk);
  EXPECT_EQ(Bytes(file_), Bytes(kGolden / "delete.idx"));
  EXPECT_EQ(CountAccountRecords(file_), 2);
  // Changes are written to this temporary, which is then renamed over the database, so none may be
  // left after a success.
  EXPECT_FALSE(fs::exists(root_.path() / "example.org.idx.~mp"));
}

TEST_F(AccountDbWriterTest, RefusedRecordsLeaveTheFileAsItWas) {
  ASSERT_EQ(AppendAccountRecord(file_, Record("taro", "pass1"), false), AccountDbStatus::kOk);
  const std::string before = Bytes(file_);
  // Two literals need care. "41" stands apart because a hex escape takes every hex digit after it,
  // and \x4041 would be one character out of range. The home with the NUL passes its length, 12,
  // or the string would end at the NUL and be valid.
  struct Case {
    AccountRecord record;
    AccountDbStatus status;
  } const cases[] = {
      // 190 joined bytes need 256 Base64 characters: one over the limit.
      {Record(std::string(41, 'm'), std::string(40, 'p'), std::string(40, 'f'), std::string(30, 'g'),
              std::string(35, 'h')),
       AccountDbStatus::kTooLong},
      {Record("saburo", "", "x"), AccountDbStatus::kEmptyPassword},
      {Record("", "pw"), AccountDbStatus::kRefusedField},
      {Record("../x", "pw"), AccountDbStatus::kRefusedField},
      {Record("a/b", "pw"), AccountDbStatus::kRefusedField},
      {Record("tab\tname", "pw"), AccountDbStatus::kRefusedField},
      {Record("jiro", "pw", "Jiro\tSato"), AccountDbStatus::kRefusedField},
      {Record("jiro", "pw\r\nx"), AccountDbStatus::kRefusedField},
      {Record("jiro",
              "\xff\x40"
              "41"),
       AccountDbStatus::kRefusedField},  // reads as scrambled
      {Record("jiro", "pw", "", "../other"), AccountDbStatus::kRefusedField},
      {Record("jiro", "pw", "", "", std::string("/home/jiro\0x", 12)), AccountDbStatus::kRefusedField},
      {Record("TARO", "other"), AccountDbStatus::kExists},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppendAccountRecord(file_, c.record, false), c.status) << c.record.account;
    EXPECT_EQ(Bytes(file_), before) << c.record.account;
  }
  // An empty account is refused when appending, but in an update it means that the name stays, so
  // the missing record is what gets reported.
  EXPECT_EQ(WriteAccountRecord(file_, "nobody", Record("", "pw"), false), AccountDbStatus::kNotFound);
  EXPECT_EQ(DeleteAccountRecord(file_, "nobody"), AccountDbStatus::kNotFound);
  EXPECT_EQ(DeleteAccountRecord(root_.path() / "none.idx", "taro"), AccountDbStatus::kNotFound);
  EXPECT_EQ(Bytes(file_), before);
  // A scrambled password takes 2 + 2n bytes: 170 joined plain bytes fit,
  // the same record with its password scrambled does not.
  const AccountRecord near = Record("ichiro", std::string(60, 'p'), std::string(100, 'f'));
  // Plain: 6 + 60 + 100 and four tabs are 170 bytes. Scrambled, the password grows from 60 to 122,
  // giving 232, over the limit of 189. The failed call must also clear what the first one left in
  // line.
  std::string line;
  EXPECT_EQ(EncodeAccountLine(near, false, line), AccountDbStatus::kOk);
  EXPECT_EQ(EncodeAccountLine(near, true, line), AccountDbStatus::kTooLong);
  EXPECT_TRUE(line.empty());
}

TEST_F(AccountDbWriterTest, UpdatesFindTheRecordByName) {
  ASSERT_EQ(AppendAccountRecord(file_, Record("taro", "pass1", "Taro"), false), AccountDbStatus::kOk);
  ASSERT_EQ(AppendAccountRecord(file_, Record("hanako", "hana", "Hanako", "b.example", "/h"), true),
            AccountDbStatus::kOk);
  ASSERT_EQ(AppendAccountRecord(file_, Record("jiro", "jp"), false), AccountDbStatus::kOk);

  // The scrambled password reads back plain; an update without a password
  // keeps it as stored, scrambled.
  AccountRecord r;
  ASSERT_EQ(FindAccountRecord(file_, "Hanako", r), 1);
  EXPECT_EQ(r.password, "hana");
  AccountRecord raw;
  std::ifstream in(file_, std::ios::binary);
  std::string stored_line;
  // Read twice to reach the second record, hanako. DecodeAccountLine leaves the password as
  // stored, where FindAccountRecord gives it back plain.
  std::getline(in, stored_line);
  std::getline(in, stored_line);
  ASSERT_TRUE(DecodeAccountLine(stored_line, raw));
  // Where char is signed, a byte above 0x7f would compare as a negative number without the cast.
  EXPECT_EQ(static_cast<unsigned char>(raw.password[0]), kScrambleMarker);
  ASSERT_EQ(WriteAccountRecord(file_, "hanako", Record("", "", "Hanako S.", "b.example", "/h"), false),
            AccountDbStatus::kOk);
  ASSERT_EQ(FindAccountRecord(file_, "hanako", r), 1);
  EXPECT_EQ(r.password, "hana");
  EXPECT_EQ(r.full_name, "Hanako S.");

  // A new name held by another record is refused; the record stays where it was.
  EXPECT_EQ(WriteAccountRecord(file_, "hanako", Record("JIRO", "x"), false), AccountDbStatus::kExists);
  // The new name differs from the old only in case, so the match is the record itself and not a
  // clash.
  ASSERT_EQ(WriteAccountRecord(file_, "jiro", Record("Jiro", "jp2"), false), AccountDbStatus::kOk);
  std::vector<std::string> order;
  ForEachAccountRecord(file_, [&](const AccountRecord& rec) {
    order.push_back(rec.account + ":" + rec.password);
    return true;
  });
  EXPECT_EQ(order, (std::vector<std::string>{"taro:pass1", "hanako:hana", "Jiro:jp2"}));
  EXPECT_EQ(fs::file_size(file_), 3 * kAccountLineSize);
}

TEST_F(AccountDbWriterTest, DeleteRemovesEveryRecordOfTheNameAndKeepsOtherLines) {
  // Lines of an older writer: a duplicate in another case, a blank record,
  // and a last line without its line end.
  std::string taro, hanako, dup;
  EncodeAccountLine(Record("taro", "a"), false, taro);
  EncodeAccountLine(Record("hanako", "b"), false, hanako);
  EncodeAccountLine(Record("TARO", "c"), false, dup);
  const std::string blank = std::string(254, ' ') + "\r\n";
  // Cutting the duplicate at 254 characters drops just its CR LF.
  std::ofstream(file_, std::ios::binary) << taro << blank << hanako << dup.substr(0, 254);
  ASSERT_EQ(DeleteAccountRecord(file_, "Taro"), AccountDbStatus::kOk);
  EXPECT_EQ(Bytes(file_), blank + hanako);
  AccountRecord r;
  EXPECT_EQ(FindAccountRecord(file_, "taro", r), 0);
}

TEST_F(AccountDbWriterTest, RenameNeverReplacesAnotherDatabaseAndDeleteRemovesOne) {
  const fs::path other = root_.path() / "other.org.idx";
  const fs::path renamed = root_.path() / "renamed.org.idx";
  ASSERT_EQ(AppendAccountRecord(file_, Record("taro", "pass1"), false), AccountDbStatus::kOk);
  ASSERT_EQ(AppendAccountRecord(other, Record("jiro", "pass2"), false), AccountDbStatus::kOk);
  const std::string taro = Bytes(file_);
  const std::string jiro = Bytes(other);

  EXPECT_EQ(RenameAccountDb(file_, other), AccountDbStatus::kExists);
  EXPECT_EQ(Bytes(other), jiro);
  // Renaming a database to itself succeeds, although the target exists.
  EXPECT_EQ(RenameAccountDb(file_, file_), AccountDbStatus::kOk);
  EXPECT_EQ(RenameAccountDb(file_, renamed), AccountDbStatus::kOk);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(Bytes(renamed), taro);
  // The source is already gone, moved by the rename above.
  EXPECT_EQ(RenameAccountDb(file_, root_.path() / "x.idx"), AccountDbStatus::kNotFound);

  EXPECT_EQ(DeleteAccountDb(other), AccountDbStatus::kOk);
  EXPECT_FALSE(fs::exists(other));
  EXPECT_EQ(DeleteAccountDb(other), AccountDbStatus::kNotFound);
}

TEST_F(AccountDbWriterTest, ExistingModeIsKept) {
  ASSERT_EQ(AppendAccountRecord(file_, Record("taro", "a"), false), AccountDbStatus::kOk);
  // Differs from the 0600 a new file gets, so the rewrite has to carry the mode over to its
  // replacement.
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  ASSERT_EQ(AppendAccountRecord(file_, Record("hanako", "b"), false), AccountDbStatus::kOk);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

#ifdef ORVEL_TEST_HOOKS
TEST_F(AccountDbWriterTest, AWriterKilledBeforeTheRenameLosesNothing) {
  ASSERT_EQ(AppendAccountRecord(file_, Record("taro", "a"), false), AccountDbStatus::kOk);
  const std::string before = Bytes(file_);
  const pid_t child = ::fork();
  // The variable is set in the child only. Should the crash point not fire, _exit ends the child
  // normally, which WIFSIGNALED catches below, and skips the destructors that belong to the
  // parent's test.
  if (child == 0) {
    ::setenv("ORVEL_CRASH_POINT", "accountdb-before-rename", 1);
    AppendAccountRecord(file_, Record("hanako", "b"), false);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Bytes(file_), before);
  EXPECT_TRUE(fs::exists(root_.path() / "example.org.idx.~mp"));
  // The dead writer's lock went with it; its temporary is replaced.
  ASSERT_EQ(AppendAccountRecord(file_, Record("hanako", "b"), false), AccountDbStatus::kOk);
  EXPECT_EQ(CountAccountRecords(file_), 2);
  EXPECT_FALSE(fs::exists(root_.path() / "example.org.idx.~mp"));
}
#endif

TEST_F(AccountDbWriterTest, TwoProcessesAdding200EachLeave400WholeRecords) {
  constexpr int kEach = 200;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    if (children[p] == 0) {
      // A failed expectation in a child would not reach the parent's results, so the child counts
      // failures and reports them in its exit code.
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "p" + std::to_string(p) + "u" + std::to_string(i);
        if (AppendAccountRecord(file_, Record(name, "pw" + name), false) != AccountDbStatus::kOk) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 2 * 200 * 256 = 102400 bytes. Together with 400 distinct names in the map, this leaves no room
  // for a lost, doubled or partial line.
  EXPECT_EQ(fs::file_size(file_), 2u * kEach * kAccountLineSize);
  std::map<std::string, std::string> seen;
  ForEachAccountRecord(file_, [&](const AccountRecord& r) {
    seen[r.account] = r.password;
    return true;
  });
  ASSERT_EQ(seen.size(), 2u * kEach);
  // Each password contains its own name, such as pwp0u7 for p0u7, so a record mixed from two
  // writers would show.
  for (const auto& [name, password] : seen) EXPECT_EQ(password, "pw" + name);
}

}  // namespace
}  // namespace orvel::common
