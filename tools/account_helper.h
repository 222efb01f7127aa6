// orvlsysacct: the account helper. The web manager runs without root
// rights; it asks this small set-user-ID-root program for every change of a
// machine account and for every password check of one
// (platform/accounts/account_admin.h sends the requests).
//
// It is installed owned by root, set-user-ID, executable by its group only
// (the web manager's group: mode 4750). It refuses to run otherwise, and it
// trusts only a configuration that root owns: "orvlsysacct.conf" beside the
// program, in a folder that only root may change, holding the line
// "MailGroup=<group>". The web manager's own settings are not trusted here:
// whoever runs the helper could change them.
//
// Each request is checked here, whatever the caller checked:
// - every name (accounts, groups, the new name) is a portable account name,
//   and every text (full name, home folder, password) fits its field;
// - the account acted on is a member of the mail group with a user id of at
//   least UID_MIN (login.defs), never root; a new account must not exist
//   yet, joins the mail group, and may join only groups whose name holds a
//   "." (the mail domains' groups) with an id of at least GID_MIN;
// - the password arrives on standard input (its first line), never on the
//   command line; the environment is cleared and no shell runs.
// The answer is the status code on standard output (exit 0); a refused
// request prints nothing and exits 1, a helper that is not installed safely
// exits 2, each with one line on standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/accounts/account_admin.h"

namespace orvel::tools {

inline constexpr const char* kAccountHelperConfig = "orvlsysacct.conf";

struct AccountHelperPolicy {
  std::string mail_group;
  uid_t uid_min = 1000;
  gid_t gid_min = 1000;
};

// Reads the configuration text ("MailGroup=<group>" lines; blank lines and
// lines beginning with "#" are skipped). False when it names no usable group.
bool ParseAccountHelperConfig(std::string_view text, AccountHelperPolicy& policy);

// Checks that the program, its folder and its configuration can be trusted
// (owned by root, not writable by others; the program set-user-ID and not
// executable by everyone) and reads the configuration. False with a reason
// in `error` otherwise.
bool LoadAccountHelperPolicy(AccountHelperPolicy& policy, std::string& error);

// Checks one request against the policy. False with a reason in `error`.
bool CheckAccountHelperRequest(const platform::AccountChange& change, const AccountHelperPolicy& policy,
                               std::string& error);

// The whole run after the start-up checks: parses the arguments (argv[1..]),
// takes the password from `input` when the request carries one, checks and
// applies the request. Returns the exit status; the status code goes to
// `output`, a refusal's reason to `error`.
int RunAccountHelper(const std::vector<std::string>& args, std::string_view input,
                     const AccountHelperPolicy& policy, std::string& output, std::string& error);

}  // namespace orvel::tools
