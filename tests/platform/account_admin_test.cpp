// Changes of machine accounts through the system's tools. The tests that
// change accounts need root; they make their own accounts and groups and
// remove them again.
#include "platform/accounts/account_admin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/accounts/logon.h"
#include "platform/process/child_process.h"

namespace orvel::platform {
namespace {

// Letters, digits, dot, underscore and dash pass, up to 32 characters. A leading dash could be
// read as an option, a leading dot makes a hidden or parent path, and a name of digits alone could
// be taken for a numeric id, so those are refused.
TEST(AccountAdmin, PortableNames) {
  struct Case {
    std::string name;
    bool ok;
  } const cases[] = {
      {"taro", true},
      {"Taro.Yamada", true},
      {"a_b-c", true},
      {"example.com", true},
      {"", false},
      {"-x", false},
      {"../x", false},
      {".hidden", false},
      {"a b", false},
      {"a:b", false},
      {"a/b", false},
      {"12345", false},
      {"a\nb", false},
      {"taro@x", false},
      {std::string(32, 'a'), true},
      {std::string(33, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPortableAccountName(c.name), c.ok) << c.name;
}

TEST(AccountAdmin, HelperArgumentsCarryNoPassword) {
  AccountChange add;
  add.kind = AccountChange::Kind::kAddUser;
  add.account = "taro";
  add.password = "s3cret";
  // The blank and the comma check that the full name stays one argument and is not split on the
  // way back.
  add.full_name = "Taro Yamada, sales";
  add.home = "/home/taro";
  add.groups = {"ZEBUsers", "a.example"};
  add.add_existing = true;
  AccountChange update;
  update.kind = AccountChange::Kind::kUpdateUser;
  update.account = "taro";
  update.new_name = "jiro";
  // Set to empty on purpose; the round trip has to bring it back equal to what was given.
  update.full_name = "";
  AccountChange join;
  join.kind = AccountChange::Kind::kJoinGroup;
  join.account = "taro";
  join.group = "b.example";
  // Writes a change out as arguments and parses them again, once for each of the three kinds, and
  // compares field by field.
  for (const AccountChange& c : {add, update, join}) {
    const std::vector<std::string> args = AccountChangeArguments(c);
    // Arguments of a running process can be read by other users of the machine, so the password
    // must not appear in any of them.
    for (const std::string& a : args) EXPECT_EQ(a.find("s3cret"), std::string::npos);
    AccountChange back;
    ASSERT_TRUE(ParseAccountChangeArguments(args, back));
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(back.account, c.account);
    EXPECT_EQ(back.new_name, c.new_name);
    EXPECT_EQ(back.full_name, c.full_name);
    EXPECT_EQ(back.home, c.home);
    EXPECT_EQ(back.groups, c.groups);
    EXPECT_EQ(back.group, c.group);
    EXPECT_EQ(back.add_existing, c.add_existing);
    // Only its presence can be compared: the text is not in the arguments, but the reader has to
    // know that a password belongs to the change.
    EXPECT_EQ(back.password.has_value(), c.password.has_value());
  }
  AccountChange bad;
  // Refused here are an unknown action, an unknown option before a valid name, and an action
  // without its account.
  EXPECT_FALSE(ParseAccountChangeArguments({"format-disk", "taro"}, bad));
  EXPECT_FALSE(ParseAccountChangeArguments({"add-user", "--shell=/bin/sh", "taro"}, bad));
  EXPECT_FALSE(ParseAccountChangeArguments({"add-user"}, bad));
}

// Accounts and groups made for one test, removed at its end.
class SystemAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "changes machine accounts (needs root)";
    // The process id keeps runs side by side apart, and the remainder holds it to five digits, so
    // even the longest name has 18 characters and stays below the limit of 32.
    const std::string tag = std::to_string(::getpid() % 100000);
    user_ = "orvau" + tag;
    renamed_ = "orvar" + tag;
    group_ = "orvag" + tag;
    domain_group_ = "orvad" + tag + ".example";
  }
  void TearDown() override {
    // Both names are tried, since a test can stop before or after the rename. Users go before
    // groups because groupdel refuses a group that is still somebody's primary group.
    for (const std::string& u : {user_, renamed_}) Tool({"userdel", u});
    for (const std::string& g : {group_, domain_group_, group_ + "x"}) Tool({"groupdel", g});
  }
  // The outcome is dropped on purpose: at clean-up many of these accounts and groups are already
  // gone and the tool then fails.
  static void Tool(std::vector<std::string> argv) {
    SpawnOptions options;
    options.argv = std::move(argv);
    options.search_path = true;
    options.stderr_to_null = true;
    RunProcess(options, {}, 30'000);
  }

  std::string user_, renamed_, group_, domain_group_;
};

TEST_F(SystemAccountTest, AddChangeRenameAndDelete) {
  const SystemAccounts accounts;
  // The steps build on one another, so those that later ones need are ASSERTs and end the test
  // when they fail.
  ASSERT_EQ(accounts.AddGroup(group_), kNerrSuccess);
  EXPECT_EQ(accounts.AddGroup(group_), kNerrGroupExists);
  ASSERT_EQ(accounts.AddGroup(domain_group_), kNerrSuccess);

  // Groups that do not exist are passed over, as the account services did.
  ASSERT_EQ(accounts.AddUser(user_, "first-pw", "Test User", "/srv/mail/test", {group_, "orvnogroup"}, false),
            kNerrSuccess);
  AccountInfo info;
  ASSERT_EQ(UserGetInfo(user_, &info), kNerrSuccess);
  EXPECT_EQ(info.full_name, "Test User");
  EXPECT_EQ(info.home, "/srv/mail/test");
  // The new account must get an id from the range for ordinary users, whose start is read from the
  // login settings, with 1000 as the fallback.
  EXPECT_GE(info.uid, static_cast<uid_t>(LoginDefsNumber("UID_MIN", 1000)));
  EXPECT_TRUE(IsUserInGroup(user_, group_));
  EXPECT_EQ(accounts.CheckPassword(user_, "first-pw", group_), kNerrSuccess);
  EXPECT_NE(accounts.CheckPassword(user_, "wrong", group_), kNerrSuccess);
  // The password is right but the account is not in this group, which gives a different error from
  // a wrong password.
  EXPECT_EQ(accounts.CheckPassword(user_, "first-pw", domain_group_), kErrorLogonTypeNotGranted);

  // With the last argument false, an existing account is reported and left as it is.
  EXPECT_EQ(accounts.AddUser(user_, "x-pw", "", "", {domain_group_}, false), kNerrUserExists);
  EXPECT_FALSE(IsUserInGroup(user_, domain_group_));
  // With true the result is the same code, yet the groups are added. A caller cannot tell the two
  // cases apart by the result and has to look at the membership.
  EXPECT_EQ(accounts.AddUser(user_, "x-pw", "", "", {domain_group_}, true), kNerrUserExists);
  EXPECT_TRUE(IsUserInGroup(user_, domain_group_));
  EXPECT_EQ(accounts.AddToGroup(user_, domain_group_), kNerrSuccess);  // a member already
  EXPECT_EQ(accounts.RemoveFromGroup(user_, domain_group_), kNerrSuccess);
  EXPECT_FALSE(IsUserInGroup(user_, domain_group_));

  // Name, password, full name and home all change in one call; the checks that follow use the new
  // name.
  ASSERT_EQ(accounts.UpdateUser(user_, renamed_, std::string("second-pw"), std::string("Renamed"),
                                std::string("/srv/mail/renamed")),
            kNerrSuccess);
  EXPECT_EQ(SystemUserExists(user_), kNerrUserNotFound);
  ASSERT_EQ(UserGetInfo(renamed_, &info), kNerrSuccess);
  EXPECT_EQ(info.full_name, "Renamed");
  EXPECT_EQ(info.home, "/srv/mail/renamed");
  // Passing with group_ also shows that the membership came along with the rename.
  EXPECT_EQ(accounts.CheckPassword(renamed_, "second-pw", group_), kNerrSuccess);
  EXPECT_EQ(accounts.SetPassword(renamed_, "third-pw"), kNerrSuccess);
  EXPECT_EQ(accounts.CheckPassword(renamed_, "third-pw", group_), kNerrSuccess);
  EXPECT_EQ(CountGroupMembers(group_), 1);

  ASSERT_EQ(accounts.RenameGroup(group_, group_ + "x"), kNerrSuccess);
  EXPECT_EQ(SystemGroupExists(group_), kErrorNoSuchAlias);
  // Renaming a group keeps its members.
  EXPECT_TRUE(IsUserInGroup(renamed_, group_ + "x"));

  EXPECT_EQ(accounts.DeleteUser(renamed_), kNerrSuccess);
  // Deleting again reports a missing account, not success; the group below behaves alike.
  EXPECT_EQ(accounts.DeleteUser(renamed_), kNerrUserNotFound);
  EXPECT_EQ(accounts.DeleteGroup(group_ + "x"), kNerrSuccess);
  EXPECT_EQ(accounts.DeleteGroup(group_ + "x"), kNerrGroupNotFound);
}

TEST_F(SystemAccountTest, RefusedNamesAndTextsReachNoTool) {
  const SystemAccounts accounts;
  for (const char* name : {"../x", "-x", "root:x", "a b", ""})
    EXPECT_EQ(accounts.AddUser(name, "pw", "", "", {}, false), kErrorInvalidParameter) << name;
  // Tools such as chpasswd read one "name:password" pair per line, so a newline in the password
  // would start a second pair, here for root.
  EXPECT_EQ(accounts.AddUser(user_, "pw\nroot:x", "", "", {}, false), kErrorInvalidParameter);
  EXPECT_EQ(accounts.AddUser(user_, "", "", "", {}, false), kErrorInvalidParameter);
  // A colon separates the fields of a passwd entry and cannot be part of the full name.
  EXPECT_EQ(accounts.AddUser(user_, "pw", "Name:with colon", "", {}, false), kErrorInvalidParameter);
  // The home folder must be an absolute path without "..", as this line and the next show.
  EXPECT_EQ(accounts.AddUser(user_, "pw", "", "/home/../etc", {}, false), kErrorInvalidParameter);
  EXPECT_EQ(accounts.AddUser(user_, "pw", "", "relative", {}, false), kErrorInvalidParameter);
  // Names in the group list are checked like account names, so "-g0" cannot arrive as an option.
  EXPECT_EQ(accounts.AddUser(user_, "pw", "", "", {"-g0"}, false), kErrorInvalidParameter);
  // After all refusals the account must still be missing; a tool that had run might have made it.
  EXPECT_EQ(SystemUserExists(user_), kNerrUserNotFound);
  // The account named exists, so the refusal comes from the new name alone.
  EXPECT_EQ(accounts.UpdateUser("root", std::string("-o"), std::nullopt, std::nullopt, std::nullopt),
            kErrorInvalidParameter);
}

}  // namespace
}  // namespace orvel::platform
