// Account look-ups and password checks against real system accounts. The
// tests create their own group and users (they need root and the shadow
// tools) and remove them again at the end.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/accounts/account_lookup.h"
#include "platform/accounts/logon.h"

extern char** environ;

using namespace orvel::platform;
namespace fs = std::filesystem;

namespace {

// Runs a program with an argument vector, optionally feeding it a text on
// standard input; returns its exit status.
int Run(std::vector<std::string> argv, const std::string& input = "") {
  // The pipe becomes the child's standard input: the child reads from fds[0], this process writes
  // to fds[1].
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
  // If the child kept its own copy of the write end, it would never see the end of its input.
  posix_spawn_file_actions_addclose(&fa, fds[1]);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  // The argument vector has to end with a null pointer. The strings belong to argv, which outlives
  // the spawn.
  args.push_back(nullptr);
  pid_t pid = 0;
  // Searches PATH and involves no shell, so arguments with blanks or commas arrive unchanged.
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return -1;
  }
  if (!input.empty() && write(fds[1], input.data(), input.size()) < 0) { /* status tells */
  }
  // Must come before waitpid: a tool such as chpasswd reads until end of input, and both sides
  // would otherwise wait for each other.
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1, like one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Account tools refuse to work while another one holds the passwd lock
// (tests may run in parallel), so a failed change is tried again.
int RunWithRetry(const std::vector<std::string>& argv, const std::string& input = "") {
  int rc = -1;
  // At most 20 attempts with 200 ms between them, so 19 pauses or 3.8 seconds of waiting before
  // the last status is returned.
  for (int attempt = 0; attempt < 20 && rc != 0; ++attempt) {
    if (attempt > 0) usleep(200 * 1000);
    rc = Run(argv, input);
    // A negative result means the tool did not start or did not exit normally, which is not the
    // sign of a busy lock.
    if (rc < 0) break;
  }
  return rc;
}

struct Fixture {
  // The process id goes into all names, so that test programs running in parallel do not touch
  // each other's accounts.
  std::string tag = std::to_string(getpid());
  std::string mail_group = "orvtmail" + tag;
  std::string domain_group = "orvt" + tag + ".example";
  std::string member = "orvtm" + tag;    // in the mail group and the domain group
  std::string outsider = "orvto" + tag;  // in neither
  std::string primary = "orvtp" + tag;   // mail group as its primary group only
  std::string password = "Right-pass 1";
  fs::path pam_folder = fs::temp_directory_path() / ("orvtpam" + tag);
  // Stays false unless all accounts were made; the tests that need them look at it and skip.
  bool ready = false;
};

Fixture* g_fx = nullptr;

class AccountsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_fx = new Fixture;
    // Asking useradd for its help is a probe: a negative result means the tool is not installed.
    if (geteuid() != 0 || Run({"useradd", "--help"}) < 0) return;
    Fixture& f = *g_fx;
    // The order matters: the groups must exist before useradd names them, and the passwords need
    // the accounts. The chain stops at the first failure. The "-c" text of the member has commas
    // because the full name is its first part alone, and "primary" joins the mail group by "-g",
    // which puts no entry in the group's member list.
    bool ok =
        RunWithRetry({"groupadd", f.mail_group}) == 0 && RunWithRetry({"groupadd", f.domain_group}) == 0 &&
        RunWithRetry({"useradd", "-M", "-N", "-d", "/nonexistent/" + f.member, "-c", "Taro Yamada,Room 1,,",
                      "-G", f.mail_group + "," + f.domain_group, f.member}) == 0 &&
        RunWithRetry({"useradd", "-M", "-N", "-c", "Outside Person", f.outsider}) == 0 &&
        RunWithRetry({"useradd", "-M", "-g", f.mail_group, f.primary}) == 0 &&
        RunWithRetry({"chpasswd"}, f.member + ":" + f.password + "\n" + f.outsider + ":" + f.password + "\n" +
                                       f.primary + ":" + f.password + "\n") == 0;
    fs::create_directories(f.pam_folder);
    // A PAM service of its own makes the checks independent of the machine's login rules, and
    // "nodelay" saves the pause pam_unix makes after a wrong password.
    std::ofstream(f.pam_folder / kPamServiceName) << "auth required pam_unix.so nodelay\n"
                                                     "account required pam_unix.so\n";
    SetPamConfigFolder(f.pam_folder);
    f.ready = ok;
  }
  void TearDown() override {
    Fixture& f = *g_fx;
    // Runs even if the set-up stopped half way, to remove whatever was made. Users go first,
    // because the mail group is the primary group of one of them.
    if (geteuid() == 0) {
      for (const auto& u : {f.member, f.outsider, f.primary}) RunWithRetry({"userdel", u});
      for (const auto& g : {f.mail_group, f.domain_group}) RunWithRetry({"groupdel", g});
    }
    std::error_code ec;
    fs::remove_all(f.pam_folder, ec);
    delete g_fx;
  }
};

// Registered while the program initialises, before the tests run. The test library takes ownership
// of the object and deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new AccountsEnvironment);

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test body.
#define REQUIRE_ACCOUNTS() \
  if (!g_fx->ready) GTEST_SKIP() << "needs root and the shadow tools to create test accounts"

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(AccountLookup, FindsFullNameAndHomeIgnoringCase) {
  REQUIRE_ACCOUNTS();
  AccountInfo info;
  ASSERT_EQ(UserGetInfo(Upper(g_fx->member), &info), kNerrSuccess);
  // The look-up was made in capitals, but the name handed back is the one the system has stored.
  EXPECT_EQ(info.name, g_fx->member);
  // The stored text is "Taro Yamada,Room 1,,", and the full name ends at the first comma.
  EXPECT_EQ(info.full_name, "Taro Yamada");
  EXPECT_EQ(info.home, "/nonexistent/" + g_fx->member);

  ASSERT_EQ(UserGetInfo(g_fx->outsider, &info), kNerrSuccess);
  EXPECT_EQ(info.full_name, "Outside Person");
}

// Needs no test accounts and so runs without root too. The names cover an unknown one, an empty
// one, a slash, a leading dash, a newline, a colon and one of 300 characters.
TEST(AccountLookup, UnknownOrUnusableNamesAreNotFound) {
  const std::string tag = std::to_string(getpid());
  for (const std::string& name :
       {"orvtnobody" + tag, std::string(), std::string("root/x"), std::string("-root"), std::string("ro\not"),
        std::string("root:x"), std::string(300, 'a')}) {
    AccountInfo info;
    info.name = "unchanged";
    EXPECT_EQ(UserGetInfo(name, &info), kNerrUserNotFound) << name;
    // A failed look-up leaves the caller's structure untouched.
    EXPECT_EQ(info.name, "unchanged");
  }
}

TEST(AccountLookup, GroupsOfAnAccount) {
  REQUIRE_ACCOUNTS();
  std::vector<std::string> groups;
  ASSERT_EQ(UserGetLocalGroups(g_fx->member, &groups), kNerrSuccess);
  EXPECT_TRUE(Contains(groups, g_fx->mail_group));
  EXPECT_TRUE(Contains(groups, g_fx->domain_group));

  ASSERT_EQ(UserGetLocalGroups(g_fx->primary, &groups), kNerrSuccess);
  ASSERT_FALSE(groups.empty());
  // The primary group is reported first, although the group's own member list does not name this
  // account.
  EXPECT_EQ(groups.front(), g_fx->mail_group);

  EXPECT_EQ(UserGetLocalGroups("orvtnobody" + g_fx->tag, &groups), kNerrUserNotFound);

  EXPECT_EQ(IsUserInGroup(g_fx->member, Upper(g_fx->mail_group)), 1);
  EXPECT_EQ(IsUserInGroup(g_fx->primary, g_fx->mail_group), 1);
  EXPECT_EQ(IsUserInGroup(g_fx->outsider, g_fx->mail_group), 0);
  // An empty group name matches no group and gives 0.
  EXPECT_EQ(IsUserInGroup(g_fx->member, ""), 0);
}

TEST(AccountLookup, MembersOfAGroupIncludePrimaryMembers) {
  REQUIRE_ACCOUNTS();
  std::vector<std::string> members;
  ASSERT_EQ(LocalGroupGetMembers(g_fx->mail_group, &members), kNerrSuccess);
  EXPECT_TRUE(Contains(members, g_fx->member));
  EXPECT_TRUE(Contains(members, g_fx->primary));
  EXPECT_FALSE(Contains(members, g_fx->outsider));
  // An account found through its primary group must not be listed a second time.
  EXPECT_EQ(std::count(members.begin(), members.end(), g_fx->primary), 1);
  EXPECT_EQ(LocalGroupGetMembers("orvtnogroup" + g_fx->tag, &members), kErrorNoSuchAlias);
}

// pam_unix checks passwords through libcrypt, which it loads with itself. The
// address sanitizer resolves its crypt interceptor when the program starts,
// so in a sanitizer build the program must already hold libcrypt then.
#if defined(__SANITIZE_ADDRESS__)
#define ORVT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVT_ADDRESS_SANITIZER 1
#endif
#endif
bool PamUsable() {
#if defined(ORVT_ADDRESS_SANITIZER)
  // RTLD_NOLOAD gives a handle only if the library is already in the process and loads nothing
  // itself, which is just what has to be known here.
  void* h = dlopen("libcrypt.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  // Even this kind of dlopen adds a reference, which is given back here.
  dlclose(h);
#endif
  return true;
}

TEST(Logon, OnlyMailGroupMembersWithTheRightPassword) {
  REQUIRE_ACCOUNTS();
  if (!PamUsable()) GTEST_SKIP() << "sanitizer build without libcrypt linked in: pam_unix cannot run";
  const Fixture& f = *g_fx;
  // The three outcomes differ by what failed. A wrong or empty password and an unknown account
  // give the same logon failure, so the result does not reveal whether the account exists. The
  // outsider, with a correct password, is told that the logon type is not granted. Primary members
  // count as members.
  struct Case {
    std::string user, password;
    int expected;
  } cases[] = {
      {f.member, f.password, kLogonSuccess},
      {Upper(f.member), f.password, kLogonSuccess},
      {f.primary, f.password, kLogonSuccess},
      {f.member, "wrong", kErrorLogonFailure},
      {f.member, f.password + "x", kErrorLogonFailure},
      {f.member, "", kErrorLogonFailure},
      {f.outsider, f.password, kErrorLogonTypeNotGranted},
      {"orvtnobody" + f.tag, f.password, kErrorLogonFailure},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LogonUser(c.user, c.password, f.mail_group), c.expected) << c.user << " / " << c.password;
  }
  // The mail group compares without regard to case; an empty one admits nobody.
  EXPECT_EQ(LogonUser(f.member, f.password, Upper(f.mail_group)), kLogonSuccess);
  EXPECT_EQ(LogonUser(f.member, f.password, ""), kErrorLogonTypeNotGranted);
}
