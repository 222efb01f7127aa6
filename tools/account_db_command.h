// The account-database command orvlacct: adds, changes and removes accounts
// of the own account database from a shell (the quick start makes its demo
// account with it), through the same writer, lock and settings as the
// administration programs:
//   set DOMAIN ACCOUNT [FULL NAME]   add the account, or give an existing
//                                    one the password (and full name)
//   delete DOMAIN ACCOUNT            remove the account
// The password is the first line of standard input, never an argument. The
// database folder is `Membership`, else the receiver's program folder; the
// password is stored scrambled when `SecureAccountDB` is set.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::tools {

inline constexpr int kAccountCommandOk = 0;
inline constexpr int kAccountCommandFailed = 1;
inline constexpr int kAccountCommandUsage = 2;

int RunAccountDbCommand(const std::vector<std::string>& words, std::string_view input, std::ostream& out,
                        std::ostream& err);

}  // namespace orvel::tools
