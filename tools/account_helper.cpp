/*
 * Decides whether a request about a machine account may go through and, if so, carries it out.
 * LoadAccountHelperPolicy inspects the program, its folder and its configuration on disk and fills
 * the policy; RunAccountHelper parses a request, has CheckAccountHelperRequest judge it and
 * applies it. The policy has to be loaded first, since the checks compare group names and ids with
 * it. Refusals come back as false or status 1, with the reason in `error`.
 */
#include "tools/account_helper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/accounts/account_lookup.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"

namespace orvel::tools {
namespace {

namespace fs = std::filesystem;
using platform::AccountChange;

// Root as owner is not enough, because the group and other write bits must both be clear: mode
// 0644 passes, 0664 does not.
bool OnlyRootMayChange(const struct stat& st) {
  return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The account acted on: a mail-group member with an ordinary user id.
bool IsManagedAccount(std::string_view account, const AccountHelperPolicy& policy, std::string& error) {
  platform::AccountInfo info;
  if (platform::UserGetInfo(account, &info) != platform::kNerrSuccess) {
    error = "no such account";
    return false;
  }
  // User id 0 is tested on its own, so root stays excluded even if the minimum read from the
  // system were 0.
  if (info.uid == 0 || info.uid < policy.uid_min) {
    error = "not an account of the mail system (user id)";
    return false;
  }
  if (!platform::IsUserInGroup(info.name, policy.mail_group)) {
    error = "not a member of the mail group";
    return false;
  }
  return true;
}

// A group a mail account may join: the mail group, or a mail domain's group.
bool IsMailDomainGroup(std::string_view group, const AccountHelperPolicy& policy) {
  // The mail group passes by its name alone; the tests below apply to other groups.
  if (platform::NameEqualNoCase(group, policy.mail_group)) return true;
  gid_t gid = 0;
  // The cheap test for a dot comes first, and `gid` is compared only after the lookup succeeded.
  // With a minimum of 1000, "example.org" with id 1005 passes, with id 990 it does not, and
  // "staff" is turned down before any lookup.
  return group.find('.') != std::string_view::npos &&
         platform::LocalGroupGetId(group, &gid) == platform::kNerrSuccess && gid != 0 &&
         gid >= policy.gid_min;
}

}  // namespace

bool ParseAccountHelperConfig(std::string_view text, AccountHelperPolicy& policy) {
  policy.mail_group.clear();
  for (const std::string& line : platform::SplitLines(text)) {
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view kKey = "MailGroup=";
    // The key must stand at the very start of the line in this exact case. A later match replaces
    // an earlier one, so the last such line counts.
    if (line.compare(0, kKey.size(), kKey) == 0) policy.mail_group = line.substr(kKey.size());
  }
  return platform::IsPortableAccountName(policy.mail_group);
}

bool LoadAccountHelperPolicy(AccountHelperPolicy& policy, std::string& error) {
  std::error_code ec;
  // The kernel's link names the file that is really running, whereas argv[0] is chosen by the
  // caller. The folder and the configuration path are both derived from it.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  struct stat st {};
  if (ec || ::stat(program.c_str(), &st) != 0) {
    error = "cannot find the program file";
    return false;
  }
  // Mode 4750 meets the mode tests; 4755 fails because others could execute the program.
  if (!OnlyRootMayChange(st) || (st.st_mode & S_ISUID) == 0 || (st.st_mode & S_IXOTH) != 0) {
    error = "the program must be owned by root, set-user-ID and executable by its group only";
    return false;
  }
  if (::geteuid() != 0) {
    error = "not running as root";
    return false;
  }
  const fs::path folder = program.parent_path();
  // lstat does not follow a symbolic link, so a link standing in for the folder, or for the
  // configuration below, fails the type test.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !OnlyRootMayChange(st)) {
    error = "the program's folder must be owned by root and writable by root only";
    return false;
  }
  const fs::path config = folder / kAccountHelperConfig;
  std::string text;
  if (::lstat(config.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !OnlyRootMayChange(st) ||
      !platform::ReadFile(config, text)) {
    error = "the configuration must be a file owned by root and writable by root only";
    return false;
  }
  if (!ParseAccountHelperConfig(text, policy)) {
    error = "the configuration names no mail group";
    return false;
  }
  policy.uid_min = static_cast<uid_t>(platform::LoginDefsNumber("UID_MIN", 1000));
  policy.gid_min = static_cast<gid_t>(platform::LoginDefsNumber("GID_MIN", 1000));
  return true;
}

bool CheckAccountHelperRequest(const AccountChange& c, const AccountHelperPolicy& policy,
                               std::string& error) {
  error.clear();
  // Without a new name the list holds the account twice, which only repeats the same check.
  for (const std::string* name : {&c.account, c.new_name ? &*c.new_name : &c.account}) {
    if (!platform::IsPortableAccountName(*name)) {
      error = "refused account name";
      return false;
    }
  }
  switch (c.kind) {
    case AccountChange::Kind::kAddUser:
      for (const std::string& group : c.groups) {
        if (!platform::IsPortableAccountName(group) || !IsMailDomainGroup(group, policy)) {
          error = "refused group " + group;
          return false;
        }
      }
      // An unknown name may be added. A name that exists is not refused outright: it passes if it
      // is a managed account, and the code from ApplyAccountChange then tells the caller the
      // outcome.
      if (platform::SystemUserExists(c.account) == platform::kNerrSuccess)
        return IsManagedAccount(c.account, policy, error);
      return true;
    case AccountChange::Kind::kUpdateUser:
      // A new name that differs only in case skips this test, since the lookup could find the very
      // account being renamed.
      if (c.new_name && !platform::NameEqualNoCase(*c.new_name, c.account) &&
          platform::SystemUserExists(*c.new_name) == platform::kNerrSuccess) {
        error = "the new name is taken";
        return false;
      }
      return IsManagedAccount(c.account, policy, error);
    case AccountChange::Kind::kDeleteUser:
    case AccountChange::Kind::kCheckPassword:
      return IsManagedAccount(c.account, policy, error);
    case AccountChange::Kind::kJoinGroup:
    case AccountChange::Kind::kLeaveGroup:
      // The mail group itself is excluded here: an account that left it would fail
      // IsManagedAccount, and the helper could no longer act on it.
      if (!platform::IsPortableAccountName(c.group) || !IsMailDomainGroup(c.group, policy) ||
          platform::NameEqualNoCase(c.group, policy.mail_group)) {
        error = "refused group " + c.group;
        return false;
      }
      return IsManagedAccount(c.account, policy, error);
    default:
      error = "not a request the helper serves";
      return false;
  }
}

int RunAccountHelper(const std::vector<std::string>& args, std::string_view input,
                     const AccountHelperPolicy& policy, std::string& output, std::string& error) {
  output.clear();
  AccountChange change;
  if (!platform::ParseAccountChangeArguments(args, change)) {
    error =
        "usage: orvlsysacct add-user|update-user|delete-user|check-password|join-group|"
        "leave-group [--option=value ...] ACCOUNT";
    return 1;
  }
  if (change.password) {
    const std::size_t end = input.find_first_of("\r\n");
    change.password = std::string(input.substr(0, end));
  }
  if (!CheckAccountHelperRequest(change, policy, error)) return 1;
  if (change.kind == AccountChange::Kind::kAddUser) {
    bool listed = false;
    for (const std::string& g : change.groups)
      listed = listed || platform::NameEqualNoCase(g, policy.mail_group);
    // The mail group goes in front unless it is listed already in whatever case, so that the new
    // account can pass IsManagedAccount in later requests.
    if (!listed) change.groups.insert(change.groups.begin(), policy.mail_group);
  }
  change.mail_group = policy.mail_group;
  // Status 0 means that the request was accepted and tried. Whether the change itself worked is
  // told only by the number in `output`.
  output = std::to_string(platform::ApplyAccountChange(change)) + "\n";
  return 0;
}

}  // namespace orvel::tools
