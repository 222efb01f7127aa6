// Look-ups of the machine's own accounts and groups through NSS. The mail
// services ask these where the account source is "the system's accounts":
// does an account exist, what is its full name and home folder, which groups
// does it belong to (the mail group, and one group per mail domain), and who
// belongs to a group.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace orvel::platform {

// Results are numbered like the status codes of the account services that the
// callers were written against, so that their retry and trace rules apply
// unchanged: 0 success, the "not found" codes end a retry loop at once, and
// kAccountDatabaseError is the "other error" that callers try again.
inline constexpr int kNerrSuccess = 0;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kAccountDatabaseError = 59;  // the name service could not be read
inline constexpr int kErrorNoSuchAlias = 1376;    // no such (local) group
inline constexpr int kNerrUserNotFound = 2221;

struct AccountInfo {
  std::string name;       // the account's name as the system spells it
  std::string full_name;  // first field of the GECOS text
  std::string home;       // home folder from the passwd entry
  uid_t uid = 0;
  gid_t gid = 0;  // primary group
};

// 1 when a name from outside may be looked up at all: not empty, at most
// 256 bytes, no control characters, no "/", ":" or "\", no leading "-".
int IsAcceptableAccountName(std::string_view name);

// Finds an account. Names compare without regard to ASCII case as far as the
// system allows: the name as given is tried first, then its lower-case form.
int UserGetInfo(std::string_view user, AccountInfo* info);

// The names of every group the account belongs to, its primary group first.
int UserGetLocalGroups(std::string_view user, std::vector<std::string>* groups);

// The accounts that belong to a group: its listed members and the accounts
// whose primary group it is, each once, listed members first.
int LocalGroupGetMembers(std::string_view group, std::vector<std::string>* members);

// The group's id. kNerrSuccess, kErrorNoSuchAlias or kAccountDatabaseError.
int LocalGroupGetId(std::string_view group, gid_t* gid);

// The names of every group of the machine, sorted, each once.
int LocalGroupEnum(std::vector<std::string>* groups);

// 1 when the account belongs to the group; group names compare without
// regard to ASCII case. An empty group name holds nobody.
int IsUserInGroup(std::string_view user, std::string_view group);

}  // namespace orvel::platform
