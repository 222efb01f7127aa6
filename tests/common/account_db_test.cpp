#include "common/accounts/account_db.h"

#include <gtest/gtest.h>

#include "mirror/reserved_name.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

// The golden file: six 256-byte records as the account managers write them
// (Base64 padded with blanks to 254 characters, then CR LF): plain and
// scrambled passwords, an empty group, a blank record, a later duplicate in
// another case, empty fields, and a record of the largest size (189 bytes).
const std::filesystem::path kGolden =
    std::filesystem::path(__FILE__).parent_path() / "account_db" / "example.org.idx";

TEST(AccountDb, GoldenFileReadsBack) {
  ASSERT_EQ(std::filesystem::file_size(kGolden), 6u * kAccountLineSize);
  struct Case {
    std::string wanted;
    int found;
    std::string account, password, full_name, group, home;
  } const cases[] = {
      {"taro", 1, "Taro", "pass1", "Taro Yamada", "", "/home/taro"},  // first match wins
      {"TARO", 1, "Taro", "pass1", "Taro Yamada", "", "/home/taro"},
      {"Hanako", 1, "HANAKO", "hana", "Hanako Sato", "sales.example.org", "/home/hanako"},
      {"jiro", 1, "jiro", "", "", "", ""},
      {std::string(40, 'M'), 1, std::string(40, 'm'), std::string(40, 'p'), std::string(40, 'f'),
       std::string(30, 'g'), std::string(35, 'h')},
      {"saburo", 0, "", "", "", "", ""},
      {"", 0, "", "", "", "", ""},  // the blank record is found by nobody
  };
  for (const Case& c : cases) {
    AccountRecord r;
    EXPECT_EQ(FindAccountRecord(kGolden, c.wanted, r), c.found) << c.wanted;
    EXPECT_EQ(r.account, c.account) << c.wanted;
    EXPECT_EQ(r.password, c.password) << c.wanted;
    EXPECT_EQ(r.full_name, c.full_name) << c.wanted;
    EXPECT_EQ(r.group, c.group) << c.wanted;
    EXPECT_EQ(r.home, c.home) << c.wanted;
  }

  std::vector<std::string> accounts;
  ASSERT_TRUE(ForEachAccountRecord(kGolden, [&](const AccountRecord& r) {
    accounts.push_back(r.account);
    return true;
  }));
  EXPECT_EQ(accounts, (std::vector<std::string>{"Taro", "HANAKO", "taro", "jiro", std::string(40, 'm')}));
  AccountRecord r;
  EXPECT_EQ(FindAccountRecord("/nonexistent/example.org.idx", "taro", r), 0);
}

TEST(AccountDb, LinesAcceptedAsReadersCutThem) {
  AccountRecord r;
  // LF only, no padding, trailing garbage after the first blank.
  EXPECT_TRUE(ParseAccountLine("dXNlcglwdwlVc2VyCWV4YW1wbGUub3JnCS9ob21lL3VzZXI=\n", r));
  EXPECT_EQ(r.account, "user");
  EXPECT_EQ(r.group, "example.org");
  EXPECT_TRUE(ParseAccountLine("dXNlcglwdwlVc2VyCWV4YW1wbGUub3JnCS9ob21lL3VzZXI= ignored", r));
  EXPECT_EQ(r.home, "/home/user");
  // Fewer than five fields: the missing ones are empty.
  EXPECT_TRUE(ParseAccountLine("b25seQ==", r));  // "only"
  EXPECT_EQ(r.account, "only");
  EXPECT_EQ(r.home, "");
  EXPECT_FALSE(ParseAccountLine("", r));
  EXPECT_FALSE(ParseAccountLine("   \r\n", r));
}

TEST(AccountDb, FileOfADomain) {
  test::ScratchRoot root;
  mirror::SetReservedWords("@");
  EXPECT_EQ(AccountDbFolder("", "/opt/orvel/bin"), std::filesystem::path("/opt/orvel/bin/"));
  EXPECT_EQ(AccountDbFolder("/srv/accounts", "/opt/orvel/bin/"), std::filesystem::path("/srv/accounts/"));
  EXPECT_EQ(AccountDbPath(root.path(), "Example.ORG"), root.path() / "example.org.idx");
  EXPECT_EQ(AccountDbPath(root.path(), "con.example"), root.path() / "@con.example.idx");
  EXPECT_EQ(AccountDbPath(root.path(), "../x"), std::filesystem::path());
  EXPECT_EQ(AccountDbPath(root.path(), ""), std::filesystem::path());
  // An existing file is found whatever its case.
  std::filesystem::copy_file(kGolden, root.path() / "Sales.Example.idx");
  EXPECT_EQ(AccountDbPath(root.path(), "sales.example"), root.path() / "Sales.Example.idx");
}

}  // namespace
}  // namespace orvel::common
