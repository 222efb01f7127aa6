// The mail group's logon right and its creation, and the list of this
// machine's groups the account-source dialogs offer.
#include "platform/accounts/account_rights.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/accounts/account_admin.h"
#include "platform/accounts/account_lookup.h"
#include "platform/process/child_process.h"

namespace orvel::platform {
namespace {

// The right is not stored anywhere the test can see: the answer depends on whether the name
// exists. "root" gives 0 both for granting and for withdrawing, with or without a domain, while
// unknown, malformed and empty names give kRightFailed.
TEST(AccountRights, TheRightStandsForAnExistingGroupOrAccountAndChangesNothing) {
  struct Case {
    const char* account;
    const char* domain;
    bool grant;
    int expected;
  } const cases[] = {
      {"root", "", true, 0},  // a group (and an account) of every machine
      {"root", "CORP", false, 0},
      {"orv-no-such-group", "", true, kRightFailed},
      {"../x", "", true, kRightFailed},
      {"", "", true, kRightFailed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetBatchLogonRight(c.account, c.domain, c.grant), c.expected) << c.account;
  }
}

TEST(AccountRights, GroupsAreListedSortedOnce) {
  std::vector<std::string> groups;
  ASSERT_EQ(LocalGroupEnum(&groups), kNerrSuccess);
  EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
  // In a sorted list equal names are neighbours, so finding no equal pair proves there are no
  // duplicates.
  EXPECT_EQ(std::adjacent_find(groups.begin(), groups.end()), groups.end());
  EXPECT_TRUE(std::binary_search(groups.begin(), groups.end(), "root"));
}

TEST(AccountRights, CreateLocalGroupMakesTheNamedGroupOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "creates a group of this machine (needs root)";
  const std::string group = "orvright" + std::to_string(::getpid() % 100000);
  EXPECT_EQ(CreateLocalGroup("", group, "Mail server user's group"), 0);
  EXPECT_EQ(SystemGroupExists(group), kNerrSuccess);
  // The domain makes no difference: the group made above is found again and reported as existing.
  EXPECT_EQ(CreateLocalGroup("CORP", group, ""), kNerrGroupExists);
  EXPECT_NE(CreateLocalGroup("", "-x", ""), 0);
  SpawnOptions remove;
  // The group is a real one of this machine, so it has to be removed by the test itself.
  remove.argv = {"groupdel", group};
  remove.search_path = true;
  RunProcess(remove);
}

}  // namespace
}  // namespace orvel::platform
