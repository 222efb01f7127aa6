/*
 * Changes the machine's accounts and groups by running the system's account tools and turns their
 * exit codes into status numbers. A request is gathered into one AccountChange, which
 * ChangeIsUsable tests before a tool or the helper is started. With root as the effective user the
 * change is carried out directly; otherwise it is written as an argument list for the helper, with
 * the password on standard input, and the status is read back from the helper's output.
 * AccountChangeArguments and ParseAccountChangeArguments are the two ends of that list, so an
 * option added to one must be added to the other.
 */
#include "platform/accounts/account_admin.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/accounts/account_lookup.h"
#include "platform/accounts/logon.h"
#include "platform/files/folder_lookup.h"
#include "platform/paths/program_folder.h"
#include "platform/process/child_process.h"

namespace orvel::platform {
namespace {

constexpr std::size_t kMaxPortableName = 32;
constexpr int kToolTimeLimitMs = 60'000;
constexpr const char* kNoLoginShell = "/usr/sbin/nologin";
constexpr const char* kHelperName = "orvlsysacct";

// The account tools are taken from the system's own folders only, whatever
// PATH says.
std::string ToolPath(std::string_view tool) {
  // The first folder with an executable of that name wins. An empty result means none has it,
  // which RunTool passes on as a tool that was not started.
  for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    std::string path = std::string(folder) + std::string(tool);
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

struct ToolRun {
  bool started = false;
  int exit_code = -1;
};

// The bare tool name in argv[0] is replaced by its full path before the start. A tool that started
// but did not exit normally gets exit code -1, which StatusOfTool turns into kNerrInternalError;
// one that never started becomes kErrorAccessDenied.
ToolRun RunTool(std::vector<std::string> argv, std::string_view input = {}) {
  ToolRun run;
  const std::string path = ToolPath(argv.front());
  if (path.empty()) return run;
  argv.front() = path;
  SpawnOptions options;
  options.argv = std::move(argv);
  options.pipe_stdin = !input.empty();
  options.stderr_to_null = true;
  const RunResult result = RunProcess(options, input, kToolTimeLimitMs);
  run.started = result.started;
  run.exit_code = result.exited ? result.exit_code : -1;
  return run;
}

// Exit codes shared by useradd, usermod, userdel, groupadd, groupmod and
// groupdel: 2 wrong usage, 3 a bad argument, 6 no such user or group, 9 the
// name is taken.
int StatusOfTool(const ToolRun& run, int taken_status) {
  if (!run.started) return kErrorAccessDenied;
  switch (run.exit_code) {
    case 0:
      return kNerrSuccess;
    case 2:
    case 3:
      return kErrorInvalidParameter;
    // Exit code 9 does not say whether a user or a group name is taken, so the caller supplies the
    // status: kNerrUserExists (2224) for useradd, kNerrGroupExists (2223) for groupadd.
    case 9:
      return taken_status;
    default:
      return kNerrInternalError;
  }
}

bool PlainText(std::string_view text) {
  // The unsigned type matters: as signed chars, the bytes of UTF-8 text from 0x80 up would be
  // negative, fall below 0x20 and be refused.
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// A full name goes into the account's comment field, a home into its home
// field: neither may hold the field separator or a control character, and
// a home is an absolute path without "..".
bool UsableFullName(std::string_view text) {
  return PlainText(text) && text.find(':') == std::string_view::npos;
}

bool UsableHome(std::string_view text) {
  if (text.empty() || text.front() != '/' || !UsableFullName(text)) return false;
  std::size_t start = 0;
  // Each turn tests one component between slashes. "/home/.." gives "", "home" and then "..",
  // which is refused, while "/a..b" passes because only a whole component counts. At the last
  // component the slash is taken as the text's size, so start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    const std::size_t slash = std::min(text.find('/', start), text.size());
    if (text.substr(start, slash - start) == "..") return false;
    start = slash + 1;
  }
  return true;
}

// Control characters are refused because chpasswd reads one entry per line: a line break inside a
// password would begin a second entry.
bool UsablePassword(std::string_view text) { return !text.empty() && text.size() <= 255 && PlainText(text); }

int SetPasswordNow(const std::string& account, const std::string& password) {
  // The first colon ends the account name for chpasswd. A portable account name cannot hold one,
  // so a password may contain colons.
  const ToolRun run = RunTool({"chpasswd"}, account + ":" + password + "\n");
  if (!run.started) return kErrorAccessDenied;
  return run.exit_code == 0 ? kNerrSuccess : kNerrPasswordTooShort;
}

int JoinGroup(const std::string& account, const std::string& group) {
  if (group.empty()) return kNerrSuccess;
  if (SystemGroupExists(group) != kNerrSuccess) return kNerrGroupNotFound;
  // An existing member is reported as success without running gpasswd, so a join can be repeated.
  if (IsUserInGroup(account, group)) return kNerrSuccess;
  return StatusOfTool(RunTool({"gpasswd", "-a", account, group}), kNerrUserExists);
}

int AddUser(const AccountChange& c) {
  // The password is required even when the account turns out to exist and only its groups are to
  // be joined.
  if (!c.password || !UsablePassword(*c.password)) return kErrorInvalidParameter;
  std::vector<std::string> groups;
  // Unknown groups are dropped first, because useradd refuses the whole account when one group in
  // its -G list does not exist.
  for (const std::string& g : c.groups)
    if (SystemGroupExists(g) == kNerrSuccess) groups.push_back(g);
  if (SystemUserExists(c.account) == kNerrSuccess) {
    if (!c.add_existing) return kNerrUserExists;
    // The results of the joins are not passed on: the caller gets kNerrUserExists whether or not a
    // group was joined.
    for (const std::string& g : groups) JoinGroup(c.account, g);
    return kNerrUserExists;
  }
  std::vector<std::string> argv = {"useradd", "-M", "-s", kNoLoginShell};
  if (c.full_name && !c.full_name->empty()) argv.insert(argv.end(), {"-c", *c.full_name});
  if (c.home && !c.home->empty()) argv.insert(argv.end(), {"-d", *c.home});
  if (!groups.empty()) {
    std::string list;
    for (const std::string& g : groups) list += (list.empty() ? "" : ",") + g;
    argv.insert(argv.end(), {"-G", list});
  }
  argv.push_back(c.account);
  const int status = StatusOfTool(RunTool(argv), kNerrUserExists);
  if (status != kNerrSuccess) return status;
  const int password_status = SetPasswordNow(c.account, *c.password);
  // Any password failure undoes the creation, including a chpasswd that could not be started, so
  // that a failed request does not leave a half-made account.
  if (password_status != kNerrSuccess) RunTool({"userdel", c.account});
  return password_status;
}

int UpdateUser(const AccountChange& c) {
  std::string account = c.account;
  if (SystemUserExists(account) != kNerrSuccess) return kNerrUserNotFound;
  if (c.new_name && *c.new_name != account) {
    const int status = StatusOfTool(RunTool({"usermod", "-l", *c.new_name, account}), kNerrUserExists);
    if (status != kNerrSuccess) return status;
    // The tools below must address the account by its new name, since the old one no longer exists
    // after the rename.
    account = *c.new_name;
  }
  int result = kNerrSuccess;
  if (c.password) {
    const int status = SetPasswordNow(account, *c.password);
    // A refused password stops the change before home and full name, but a rename made above stays
    // in force. The only other error here is kErrorAccessDenied, which is kept in result while the
    // remaining steps still run.
    if (status == kNerrPasswordTooShort) return status;
    result = status;
  }
  // Without -m, usermod changes only the recorded path and moves no files. An empty home is
  // skipped, whereas an empty full name below is applied and clears the comment field.
  if (c.home && !c.home->empty()) RunTool({"usermod", "-d", *c.home, account});
  if (c.full_name) RunTool({"usermod", "-c", *c.full_name, account});
  return result;
}

// The kind decides which names are required: the three group-only kinds need no account, and
// joining or leaving needs both account and group. Optional fields are tested whenever they are
// present, whatever the kind. A kind added to the enumeration counts as a user kind until it is
// listed here.
bool ChangeIsUsable(const AccountChange& c) {
  using Kind = AccountChange::Kind;
  const bool user_kind =
      c.kind != Kind::kAddGroup && c.kind != Kind::kRenameGroup && c.kind != Kind::kDeleteGroup;
  if (user_kind && !IsPortableAccountName(c.account)) return false;
  const bool group_kind = c.kind == Kind::kJoinGroup || c.kind == Kind::kLeaveGroup || !user_kind;
  if (group_kind && !IsPortableAccountName(c.group)) return false;
  if (c.new_name && !IsPortableAccountName(*c.new_name)) return false;
  // A password that is only being checked need not meet the rules for a new one; the logon itself
  // decides about it.
  if (c.password && c.kind != Kind::kCheckPassword && !UsablePassword(*c.password)) return false;
  if (c.full_name && !UsableFullName(*c.full_name)) return false;
  if (c.home && !c.home->empty() && !UsableHome(*c.home)) return false;
  // Portable names hold no comma, so the lists joined with "," for useradd and for the helper
  // split back into the same groups.
  return std::all_of(c.groups.begin(), c.groups.end(), IsPortableAccountName);
}

// The helper's argument form: the verb, then "--name=value" options, then
// the account or group. Values are passed as they are (no shell sees them).
constexpr std::pair<AccountChange::Kind, std::string_view> kVerbs[] = {
    {AccountChange::Kind::kAddUser, "add-user"},
    {AccountChange::Kind::kUpdateUser, "update-user"},
    {AccountChange::Kind::kDeleteUser, "delete-user"},
    {AccountChange::Kind::kCheckPassword, "check-password"},
    {AccountChange::Kind::kJoinGroup, "join-group"},
    {AccountChange::Kind::kLeaveGroup, "leave-group"},
    {AccountChange::Kind::kAddGroup, "add-group"},
    {AccountChange::Kind::kRenameGroup, "rename-group"},
    {AccountChange::Kind::kDeleteGroup, "delete-group"},
};

// A change that names an account and a group only.
AccountChange GroupChange(AccountChange::Kind kind, std::string_view account, std::string_view group) {
  AccountChange c;
  c.kind = kind;
  c.account = account;
  c.group = group;
  return c;
}

std::vector<std::string> SplitGroups(std::string_view text) {
  std::vector<std::string> groups;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    // Empty pieces are skipped: "a,,b" gives "a" and "b", and an empty text gives no groups.
    if (comma > start) groups.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return groups;
}

}  // namespace

bool IsPortableAccountName(std::string_view name) {
  if (name.empty() || name.size() > kMaxPortableName || name.front() == '-' || name.front() == '.')
    return false;
  bool all_digits = true;
  for (char c : name) {
    const bool digit = c >= '0' && c <= '9';
    // The ranges are spelled out so that the answer does not depend on the locale; letters outside
    // ASCII are refused.
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!digit && !letter && c != '.' && c != '_' && c != '-') return false;
    all_digits = all_digits && digit;
  }
  // "123" is refused because it could be read as a numeric id; "12a" is accepted.
  return !all_digits;
}

int ApplyAccountChange(const AccountChange& c) {
  using Kind = AccountChange::Kind;
  // This test also covers requests that arrive through the helper's command line, so it must stay
  // ahead of every tool call.
  if (!ChangeIsUsable(c)) return kErrorInvalidParameter;
  switch (c.kind) {
    case Kind::kAddUser:
      return AddUser(c);
    case Kind::kUpdateUser:
      return UpdateUser(c);
    case Kind::kDeleteUser:
      if (SystemUserExists(c.account) != kNerrSuccess) return kNerrUserNotFound;
      // Without -r, userdel leaves the home folder and its files in place.
      return StatusOfTool(RunTool({"userdel", c.account}), kNerrInternalError);
    case Kind::kCheckPassword:
      return LogonUser(c.account, c.password.value_or(""), c.mail_group);
    case Kind::kJoinGroup:
      if (SystemUserExists(c.account) != kNerrSuccess) return kNerrUserNotFound;
      return JoinGroup(c.account, c.group);
    case Kind::kLeaveGroup:
      if (SystemUserExists(c.account) != kNerrSuccess) return kNerrUserNotFound;
      // An account outside the group is already in the wanted state, so this is success and
      // gpasswd is not run.
      if (!IsUserInGroup(c.account, c.group)) return kNerrSuccess;
      return StatusOfTool(RunTool({"gpasswd", "-d", c.account, c.group}), kNerrInternalError);
    case Kind::kAddGroup:
      // No look-up comes first: a taken name shows as groupadd's exit code 9. For a rename, the
      // look-up reports a missing old name and exit code 9 a taken new one.
      return StatusOfTool(RunTool({"groupadd", c.group}), kNerrGroupExists);
    case Kind::kRenameGroup:
      if (SystemGroupExists(c.group) != kNerrSuccess) return kNerrGroupNotFound;
      return StatusOfTool(RunTool({"groupmod", "-n", c.new_name.value_or(""), c.group}), kNerrGroupExists);
    case Kind::kDeleteGroup:
      if (SystemGroupExists(c.group) != kNerrSuccess) return kNerrGroupNotFound;
      return StatusOfTool(RunTool({"groupdel", c.group}), kNerrInternalError);
  }
  return kErrorInvalidParameter;
}

std::vector<std::string> AccountChangeArguments(const AccountChange& c) {
  std::vector<std::string> args;
  for (const auto& [kind, verb] : kVerbs)
    if (kind == c.kind) args.emplace_back(verb);
  if (c.new_name) args.push_back("--new-name=" + *c.new_name);
  if (c.full_name) args.push_back("--full-name=" + *c.full_name);
  if (c.home) args.push_back("--home=" + *c.home);
  // Only the fact that a password follows is written here. Apply sends its text on standard input,
  // since command lines can be seen by other processes.
  if (c.password) args.emplace_back("--password");
  if (!c.groups.empty()) {
    std::string list;
    for (const std::string& g : c.groups) list += (list.empty() ? "" : ",") + g;
    args.push_back("--groups=" + list);
  }
  if (c.add_existing) args.emplace_back("--add-existing");
  if (!c.group.empty()) args.push_back("--group=" + c.group);
  if (!c.mail_group.empty()) args.push_back("--mail-group=" + c.mail_group);
  // The account always takes the last place, even when it is empty as in the group-only changes,
  // because the parser reads the last argument as the account without looking at its form.
  args.push_back(c.account);
  return args;
}

bool ParseAccountChangeArguments(const std::vector<std::string>& args, AccountChange& c) {
  // Clearing the target first keeps values of an earlier request out. When false is returned, the
  // target may already be partly filled.
  c = AccountChange{};
  if (args.size() < 2) return false;
  bool known = false;
  for (const auto& [kind, verb] : kVerbs) {
    if (args.front() == verb) {
      c.kind = kind;
      known = true;
    }
  }
  if (!known) return false;
  // The verb at the front and the account at the end are left out of the loop.
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    const std::string& a = args[i];
    // The split is at the first "=", so "--full-name=A=B" gives the value "A=B". "--home=" sets an
    // empty home, "--home" alone is refused, and so is "--password=x", because that option is
    // compared as a whole. "--password" sets an empty text as a marker: the caller must fill in
    // the real password, or ApplyAccountChange refuses an add or update.
    const std::size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : a.substr(eq + 1);
    if (name == "--new-name" && eq != std::string::npos)
      c.new_name = value;
    else if (name == "--full-name" && eq != std::string::npos)
      c.full_name = value;
    else if (name == "--home" && eq != std::string::npos)
      c.home = value;
    else if (a == "--password")
      c.password = std::string();
    else if (name == "--groups" && eq != std::string::npos)
      c.groups = SplitGroups(value);
    else if (a == "--add-existing")
      c.add_existing = true;
    else if (name == "--group" && eq != std::string::npos)
      c.group = value;
    else if (name == "--mail-group" && eq != std::string::npos)
      c.mail_group = value;
    else
      return false;
  }
  c.account = args.back();
  return true;
}

SystemAccounts::SystemAccounts() : SystemAccounts(ExecutableFolder() + kHelperName) {}

// The effective user is looked up once, here; a later change of user does not alter the way this
// object takes.
SystemAccounts::SystemAccounts(std::string helper) : direct_(::geteuid() == 0), helper_(std::move(helper)) {}

int SystemAccounts::Apply(const AccountChange& change) const {
  if (direct_) return ApplyAccountChange(change);
  // Tested before the helper is started so that an unusable request gives kErrorInvalidParameter
  // as it does for root; a refusal by the helper would appear as kErrorAccessDenied.
  if (!ChangeIsUsable(change)) return kErrorInvalidParameter;
  SpawnOptions options;
  options.argv.push_back(helper_);
  for (std::string& a : AccountChangeArguments(change)) options.argv.push_back(std::move(a));
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  options.stderr_to_null = true;
  // A change without a password still sends one empty line.
  const std::string input = change.password ? *change.password + "\n" : std::string("\n");
  const RunResult result = RunProcess(options, input, kToolTimeLimitMs, 64);
  if (!result.started || !result.exited) return kErrorAccessDenied;
  // The helper prints the status; a request it refused prints nothing.
  char* end = nullptr;
  const long status = std::strtol(result.output.c_str(), &end, 10);
  // No digits at the start means no status was given, which must not be taken for strtol's 0, the
  // success code.
  if (end == result.output.c_str()) return kErrorAccessDenied;
  return static_cast<int>(status);
}

int SystemAccounts::AddUser(std::string_view account, std::string_view password, std::string_view full_name,
                            std::string_view home, const std::vector<std::string>& groups,
                            bool add_existing) const {
  AccountChange c;
  c.kind = AccountChange::Kind::kAddUser;
  c.account = account;
  c.password = std::string(password);
  // Empty texts stay unset here, so no option is built for them.
  if (!full_name.empty()) c.full_name = std::string(full_name);
  if (!home.empty()) c.home = std::string(home);
  c.groups = groups;
  c.add_existing = add_existing;
  return Apply(c);
}

int SystemAccounts::UpdateUser(std::string_view account, const std::optional<std::string>& new_name,
                               const std::optional<std::string>& password,
                               const std::optional<std::string>& full_name,
                               const std::optional<std::string>& home) const {
  AccountChange c;
  c.kind = AccountChange::Kind::kUpdateUser;
  c.account = account;
  // The optionals are handed on as they are: unset leaves a field alone, while an empty full name
  // clears it.
  c.new_name = new_name;
  c.password = password;
  c.full_name = full_name;
  c.home = home;
  return Apply(c);
}

int SystemAccounts::SetPassword(std::string_view account, std::string_view password) const {
  return UpdateUser(account, std::nullopt, std::string(password), std::nullopt, std::nullopt);
}

int SystemAccounts::DeleteUser(std::string_view account) const {
  return Apply(GroupChange(AccountChange::Kind::kDeleteUser, account, ""));
}

int SystemAccounts::CheckPassword(std::string_view account, std::string_view password,
                                  std::string_view mail_group) const {
  // Needed here because ChangeIsUsable lets any password through for a check, so an empty one
  // would otherwise reach the logon.
  if (password.empty()) return kErrorLogonFailure;
  AccountChange c;
  c.kind = AccountChange::Kind::kCheckPassword;
  c.account = account;
  c.password = std::string(password);
  c.mail_group = mail_group;
  return Apply(c);
}

int SystemAccounts::AddToGroup(std::string_view account, std::string_view group) const {
  return Apply(GroupChange(AccountChange::Kind::kJoinGroup, account, group));
}

int SystemAccounts::RemoveFromGroup(std::string_view account, std::string_view group) const {
  return Apply(GroupChange(AccountChange::Kind::kLeaveGroup, account, group));
}

int SystemAccounts::AddGroup(std::string_view group) const {
  return Apply(GroupChange(AccountChange::Kind::kAddGroup, "", group));
}

int SystemAccounts::RenameGroup(std::string_view group, std::string_view new_name) const {
  // The account stays empty; ChangeIsUsable does not ask for one with this kind.
  AccountChange c = GroupChange(AccountChange::Kind::kRenameGroup, "", group);
  c.new_name = std::string(new_name);
  return Apply(c);
}

int SystemAccounts::DeleteGroup(std::string_view group) const {
  return Apply(GroupChange(AccountChange::Kind::kDeleteGroup, "", group));
}

int SystemUserExists(std::string_view account) { return UserGetInfo(account, nullptr); }

int SystemGroupExists(std::string_view group) {
  // Every look-up failure becomes kErrorNoSuchAlias, so a database error cannot be told from a
  // missing group; SystemUserExists passes its code through.
  return LocalGroupGetId(group, nullptr) == kNerrSuccess ? kNerrSuccess : kErrorNoSuchAlias;
}

int CountGroupMembers(std::string_view group) {
  std::vector<std::string> members;
  if (LocalGroupGetMembers(group, &members) != kNerrSuccess) return 0;
  return static_cast<int>(members.size());
}

long LoginDefsNumber(std::string_view name, long fallback) {
  std::ifstream in("/etc/login.defs");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    long value = 0;
    // The first line with this exact key and a readable number wins. A commented "#GID_MIN" is a
    // different key, and a key without a number lets the search go on.
    if (words >> key && key == name && words >> value) return value;
  }
  return fallback;
}

bool IsDomainGroup(std::string_view group, std::string_view mail_group) {
  if (group.find('.') == std::string_view::npos || NameEqualNoCase(group, mail_group)) return false;
  gid_t gid = 0;
  if (LocalGroupGetId(group, &gid) != kNerrSuccess) return false;
  // With GID_MIN at 1000, "example.com" with id 1005 passes and the same name with id 400 does
  // not.
  return static_cast<long>(gid) >= LoginDefsNumber("GID_MIN", 1000);
}

}  // namespace orvel::platform
