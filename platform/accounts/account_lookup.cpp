/*
 * Answers questions about accounts and groups from the system's passwd and group databases. Exact
 * look-ups run the reentrant NSS calls inside WithGrowingBuffer, and FindIgnoringCase wraps them
 * to add the lower-case try. The user side is a chain: IsUserInGroup asks UserGetLocalGroups,
 * which asks UserGetInfo for the system's spelling and primary group. Public look-ups collect into
 * locals and fill the caller's pointer on success, so a failure leaves it untouched and a null
 * pointer simply asks for the status. The two enumerations use cursors shared by the whole
 * process, so each holds its own mutex during its walk.
 */
#include "platform/accounts/account_lookup.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/text/ascii_case.h"

namespace orvel::platform {
namespace {

constexpr std::size_t kMaxNameLength = 256;

// The reentrant NSS calls report "no such entry" in several ways (a null
// result with 0, ENOENT, ESRCH, EBADF or EPERM); only other errors mean the
// database itself failed.
bool IsNotFoundErrno(int e) { return e == 0 || e == ENOENT || e == ESRCH || e == EBADF || e == EPERM; }

// Calls fn(buffer, size) with a buffer that grows while the call says ERANGE.
template <typename Fn>
int WithGrowingBuffer(Fn fn) {
  std::vector<char> buf(4096);
  for (;;) {
    int rc = fn(buf.data(), buf.size());
    // The size doubles from 4096 to at most 16 MiB (twelve doublings). An ERANGE at that size goes
    // back to the caller, which has to treat it as a failure.
    if (rc != ERANGE || buf.size() >= (1u << 24)) return rc;
    buf.resize(buf.size() * 2);
  }
}

// One passwd look-up by exact name. 0 found, kNerrUserNotFound, or
// kAccountDatabaseError.
int FindPasswdExact(const std::string& name, AccountInfo* info) {
  int status = kNerrUserNotFound;
  int rc = WithGrowingBuffer([&](char* buf, std::size_t size) {
    struct passwd pw {};
    struct passwd* result = nullptr;
    int e = getpwnam_r(name.c_str(), &pw, buf, size, &result);
    if (e == 0 && result != nullptr) {
      // The passwd fields point into buf, which is gone once WithGrowingBuffer returns, so they
      // are copied into strings here.
      info->name = pw.pw_name;
      std::string gecos = pw.pw_gecos != nullptr ? pw.pw_gecos : "";
      // "Post Office,Room 5" gives "Post Office". Without a comma find returns npos and substr
      // keeps the whole text.
      info->full_name = gecos.substr(0, gecos.find(','));
      info->home = pw.pw_dir != nullptr ? pw.pw_dir : "";
      info->uid = pw.pw_uid;
      info->gid = pw.pw_gid;
      status = kNerrSuccess;
    } else if (!IsNotFoundErrno(e)) {
      status = kAccountDatabaseError;
    }
    return e;
  });
  if (rc == ERANGE) return kAccountDatabaseError;
  return status;
}

// The group counterpart of FindPasswdExact, with kErrorNoSuchAlias as its "not found". gid and
// members are written only when an entry is found.
int FindGroupExact(const std::string& name, gid_t* gid, std::vector<std::string>* members) {
  int status = kErrorNoSuchAlias;
  int rc = WithGrowingBuffer([&](char* buf, std::size_t size) {
    struct group gr {};
    struct group* result = nullptr;
    int e = getgrnam_r(name.c_str(), &gr, buf, size, &result);
    if (e == 0 && result != nullptr) {
      *gid = gr.gr_gid;
      members->clear();
      for (char** m = gr.gr_mem; m != nullptr && *m != nullptr; ++m) members->emplace_back(*m);
      status = kNerrSuccess;
    } else if (!IsNotFoundErrno(e)) {
      status = kAccountDatabaseError;
    }
    return e;
  });
  if (rc == ERANGE) return kAccountDatabaseError;
  return status;
}

// False covers a gid without an entry as well as a failed look-up; the caller leaves such a group
// out.
bool GroupNameOf(gid_t gid, std::string* name) {
  bool found = false;
  WithGrowingBuffer([&](char* buf, std::size_t size) {
    struct group gr {};
    struct group* result = nullptr;
    int e = getgrgid_r(gid, &gr, buf, size, &result);
    if (e == 0 && result != nullptr) {
      *name = gr.gr_name;
      found = true;
    }
    return e;
  });
  return found;
}

// Tries the name as given, then its lower-case form, the way an account
// service that ignores case would find it.
template <typename Find>
int FindIgnoringCase(std::string_view name, Find find) {
  std::string exact(name);
  int rc = find(exact);
  // Only a "not found" leads to the second try. Success and a database error are final.
  if (rc != kNerrUserNotFound && rc != kErrorNoSuchAlias) return rc;
  std::string lower = LowerCopy(name);
  // A name already in lower case would just repeat the same query. "Sales" is tried as "Sales" and
  // then as "sales".
  if (lower == exact) return rc;
  return find(lower);
}

}  // namespace

int IsAcceptableAccountName(std::string_view name) {
  // The empty test must come first, because front() on an empty view is undefined.
  if (name.empty() || name.size() > kMaxNameLength || name.front() == '-') return 0;
  // The unsigned type keeps bytes from 0x80 up, as in UTF-8 names, from turning negative and
  // failing the control character test.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return 0;
  }
  return 1;
}

int UserGetInfo(std::string_view user, AccountInfo* info) {
  AccountInfo found;
  if (!IsAcceptableAccountName(user)) return kNerrUserNotFound;
  int rc = FindIgnoringCase(user, [&](const std::string& n) { return FindPasswdExact(n, &found); });
  if (rc == kNerrSuccess && info != nullptr) *info = std::move(found);
  return rc;
}

int UserGetLocalGroups(std::string_view user, std::vector<std::string>* groups) {
  AccountInfo info;
  int rc = UserGetInfo(user, &info);
  if (rc != kNerrSuccess) return rc;
  std::vector<gid_t> gids(32);
  for (;;) {
    int n = static_cast<int>(gids.size());
    // When the array is too small the call returns -1 and sets n to the count it needs. With 40
    // groups the first round has room for 32, gets n = 40, and the second round fits.
    if (getgrouplist(info.name.c_str(), info.gid, gids.data(), &n) >= 0) {
      gids.resize(static_cast<std::size_t>(n));
      break;
    }
    // If the call failed without asking for more room, trying again could loop forever.
    if (n <= static_cast<int>(gids.size())) return kAccountDatabaseError;
    gids.resize(static_cast<std::size_t>(n));
  }
  // getgrouplist puts the primary group among the others; list it first.
  auto primary = std::find(gids.begin(), gids.end(), info.gid);
  // Moves the primary group to the front and keeps the order of the others: 20, 30, 10 with
  // primary 10 becomes 10, 20, 30.
  if (primary != gids.end()) std::rotate(gids.begin(), primary, primary + 1);
  std::vector<std::string> names;
  for (gid_t g : gids) {
    std::string name;
    if (GroupNameOf(g, &name) && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  if (groups != nullptr) *groups = std::move(names);
  return kNerrSuccess;
}

int LocalGroupGetMembers(std::string_view group, std::vector<std::string>* members) {
  if (!IsAcceptableAccountName(group)) return kErrorNoSuchAlias;
  gid_t gid = 0;
  std::vector<std::string> listed;
  int rc = FindIgnoringCase(group, [&](const std::string& n) { return FindGroupExact(n, &gid, &listed); });
  if (rc != kNerrSuccess) return rc;

  // Accounts whose primary group this is are members too, although the
  // group entry does not list them. The passwd enumeration has one cursor
  // per process, so only one thread walks it at a time.
  static std::mutex enumeration;
  std::vector<std::string> primary;
  {
    std::lock_guard<std::mutex> lock(enumeration);
    setpwent();
    std::vector<char> buf(16384);
    for (;;) {
      struct passwd pw {};
      struct passwd* result = nullptr;
      int e = getpwent_r(&pw, buf.data(), buf.size(), &result);
      if (e == ERANGE && buf.size() < (1u << 24)) {
        buf.resize(buf.size() * 2);
        continue;
      }
      if (e != 0 || result == nullptr) break;
      if (pw.pw_gid == gid) primary.emplace_back(pw.pw_name);
    }
    endpwent();
  }
  for (auto& name : primary) {
    // The search covers names appended earlier in this loop, so an account seen twice in the walk
    // is still added once.
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) listed.push_back(std::move(name));
  }
  if (members != nullptr) *members = std::move(listed);
  return kNerrSuccess;
}

int LocalGroupGetId(std::string_view group, gid_t* gid) {
  if (!IsAcceptableAccountName(group)) return kErrorNoSuchAlias;
  gid_t found = 0;
  std::vector<std::string> listed;
  const int rc =
      FindIgnoringCase(group, [&](const std::string& n) { return FindGroupExact(n, &found, &listed); });
  if (rc == kNerrSuccess && gid != nullptr) *gid = found;
  return rc;
}

int LocalGroupEnum(std::vector<std::string>* groups) {
  // getgrent walks one shared position: one walk at a time.
  static std::mutex walk;
  std::lock_guard<std::mutex> hold(walk);
  std::vector<std::string> names;
  ::setgrent();
  // getgrent returns null both at the end and on failure. Only errno tells them apart, so it is
  // cleared before the walk and saved before endgrent can change it.
  errno = 0;
  while (const group* g = ::getgrent()) names.emplace_back(g->gr_name);
  const int error = errno;
  ::endgrent();
  if (error != 0 && error != ENOENT && names.empty()) return kAccountDatabaseError;
  std::sort(names.begin(), names.end());
  // unique drops only neighbouring duplicates, so it depends on the sort above.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (groups != nullptr) *groups = std::move(names);
  return kNerrSuccess;
}

// Any failed look-up also answers 0, so the caller can't tell "not a member" from "could not find
// out".
int IsUserInGroup(std::string_view user, std::string_view group) {
  if (group.empty()) return 0;
  std::vector<std::string> groups;
  if (UserGetLocalGroups(user, &groups) != kNerrSuccess) return 0;
  for (const auto& g : groups) {
    if (EqualNoCase(g, group)) return 1;
  }
  return 0;
}

}  // namespace orvel::platform
