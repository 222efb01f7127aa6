// A user as a mail user: exists, belongs to the mail group, and which of its
// groups name the domains it may receive mail of.
#include "common/accounts/accounts.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

// The setting decides whether "Mail" and "mail" are the same group; by default of the flag being
// false, the spelling must agree exactly.
bool IsMailGroup(const AccountSettings& s, std::string_view group) {
  return s.mail_group_any_case ? platform::EqualNoCase(group, s.mail_group) : group == s.mail_group;
}

bool NamesDomain(std::string_view group) { return group.find('.') != std::string_view::npos; }

// The database has no separate mail group, so having a record is enough to be a mail user. The
// record's single group becomes the whole group list, and with a dot in it, as in "example.com",
// it limits the user to that domain. Without a record only rc is set here.
void FromAccountDb(const AccountSettings& s, std::string_view user, std::string_view domain,
                   std::string_view local_address, MailUser& u) {
  int found = 0;
  u.rc = confirms_user(s, domain, user, local_address, u.record, found);
  if (u.rc != kAccountFound) return;
  u.record_found = true;
  u.mail_group = true;
  u.groups.push_back(u.record.group);
  u.domain_groups = NamesDomain(u.record.group);
}

// Directory users are mail users of every domain; there are no domain
// groups. The cache entry holds the mail group alone.
void FromDirectory(const AccountSettings& s, std::string_view user, std::string_view domain, MailUser& u) {
  const std::string key = AccountCacheName(s, user, domain);
  const bool cache = s.CacheOn();
  bool answered = false;
  if (cache) {
    std::string wanted = s.mail_group;
    int flag = 0;
    // A nonzero return means an entry answered; the flag then tells whether the wanted group is in
    // it. Zero leaves the question to the directory.
    if (s.id_cache->GetIDCashList(key, &wanted, "gp", &flag) != 0) {
      u.rc = flag != 0 ? kAccountFound : kAccountNotFound;
      answered = true;
    }
  }
  if (!answered) {
    u.rc = SearchDirectoryUser(s, user, domain, nullptr, nullptr);
    // Only a found user is stored, so a failed search is put to the directory again next time.
    // Deleting before adding replaces the old entry instead of lengthening it, and both steps stay
    // under one lock.
    if (u.rc == kAccountFound && cache && s.id_cache->LockIdCacheUser(key) != 0) {
      s.id_cache->DelIDCashList(key, "gp");
      s.id_cache->AddIDCashList(key, s.mail_group, "gp");
      s.id_cache->UnlockIdCacheUser(key);
    }
  }
  u.mail_group = u.rc == kAccountFound;
}

// The machine's groups. The cache entry lists the mail group first (as the
// setting spells it) for a member only, so a fresh entry answers "exists as
// a mail user" by its first line.
void FromSystem(const AccountSettings& s, std::string_view user, MailUser& u) {
  // Machine accounts have no domain, so the key is built with an empty one. The password check
  // builds its key the same way; the "gp" and "pw" tags keep the two kinds of entry apart.
  const std::string key = AccountCacheName(s, user, "");
  const bool cache = s.CacheOn();
  if (cache) {
    std::string wanted = s.mail_group;
    int flag = 0;
    if (s.id_cache->GetIDCashList(key, &wanted, "gp", &flag) != 0) {
      // A user outside the mail group gets kAccountNotFound from a fresh entry, but kAccountFound
      // with mail_group unset from the system itself. Testing rc together with mail_group treats
      // both alike.
      u.rc = flag != 0 ? kAccountFound : kAccountNotFound;
      if (u.rc != kAccountFound) return;
      int mail = 0;
      int dotted = 0;
      int count = 0;
      if (s.id_cache->LockIdCacheUser(key) != 0) {
        count = s.id_cache->CountIDCashList(key, nullptr, "gp", s.mail_group, &mail, &dotted);
      }
      for (int i = 0; i < count; ++i) {
        std::string group;
        if (s.id_cache->LockIdCacheUser(key) == 0) break;
        s.id_cache->ReadIDCashList(key, &group, "gp", i);
        u.groups.push_back(group);
      }
      u.mail_group = true;
      u.domain_groups = dotted != 0;
      return;
    }
  }
  std::vector<std::string> groups;
  // A result other than kAccountFound goes back to the caller unchanged and is not cached.
  u.rc = SystemUserGroups(s, user, groups);
  if (u.rc != kAccountFound) return;
  for (const std::string& group : groups) {
    const bool mail = IsMailGroup(s, group);
    s.Trace(std::string(user) + "'s Local group check=(\"" + s.mail_group + "\" vs. \"" + group + "\") " +
            (mail ? "match!!" : "unmatch"));
    if (mail) u.mail_group = true;
    if (NamesDomain(group)) u.domain_groups = true;
  }
  u.groups = groups;
  if (cache && s.id_cache->LockIdCacheUser(key) != 0) {
    s.id_cache->DelIDCashList(key, "gp");
    // Written first and in the setting's spelling, because the lookup above asks for exactly that
    // text. With the setting "mail", case ignored and groups {"Mail", "example.com"}, the entry
    // becomes "mail", "example.com".
    if (u.mail_group) s.id_cache->AddIDCashList(key, s.mail_group, "gp");
    for (const std::string& g : groups) {
      // The mail group is left out here, as it would otherwise stand in the entry twice.
      if (!IsMailGroup(s, g)) s.id_cache->AddIDCashList(key, g, "gp");
    }
    s.id_cache->UnlockIdCacheUser(key);
  }
}

std::string GroupCheckTrace(std::string_view user, std::string_view group, std::string_view domain) {
  return std::string(user) + "'s Local group check=(\"" + std::string(group) + "\" vs. \"" +
         std::string(domain) + "\")";
}

}  // namespace

// Fills one MailUser from whichever source is configured. The domain is not passed on for machine
// accounts; for them MailUserServesDomain compares it later with the groups gathered here.
MailUser LookUpMailUser(const AccountSettings& s, std::string_view user, std::string_view domain,
                        std::string_view local_address) {
  MailUser u;
  switch (s.backend()) {
    case AccountBackend::kAccountDb:
      FromAccountDb(s, user, domain, local_address, u);
      break;
    case AccountBackend::kLdap:
      FromDirectory(s, user, domain, u);
      break;
    case AccountBackend::kSystem:
      FromSystem(s, user, u);
      break;
  }
  s.Trace("user check status(1) = " + std::string(u.rc == kAccountFound ? "" : "not ") +
          "found local group (" + std::to_string(u.rc) + ")");
  return u;
}

// Looks only at the groups, not at rc or mail_group, so the caller has to test those itself. With
// {"mail", "example.com"} the domain "Example.COM" is served and matched receives "example.com",
// the group's own spelling.
bool MailUserServesDomain(const AccountSettings& s, const MailUser& u, std::string_view user,
                          std::string_view domain, std::string_view local_address, std::string* matched) {
  // Without a dotted group the user is bound to no domain. This early answer leaves matched
  // untouched, as does a refusal.
  if (!u.domain_groups || domain.empty()) return true;
  // The address test needs both the setting and a known local address; with either one empty, the
  // names alone decide.
  const bool by_address = !s.domain_ip_key.empty() && !local_address.empty();
  for (const std::string& group : u.groups) {
    if (by_address) {
      const std::string list = DomainAddressList(s, group);
      const bool served = ServedOnAddress(list, local_address);
      s.Trace(AddressCheckTrace(user, group, list, local_address, served ? "mach!!" : "unmach"));
      // A group whose domain is not served on this address is passed over before its name is
      // compared, so an equal name cannot admit the user through the wrong address.
      if (!served) continue;
    }
    s.Trace(GroupCheckTrace(user, group, domain));
    if (platform::EqualNoCase(group, domain)) {
      if (matched != nullptr) *matched = group;
      return true;
    }
  }
  return false;
}

}  // namespace orvel::common
