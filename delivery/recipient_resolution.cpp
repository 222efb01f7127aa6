#include "delivery/recipient_resolution.h"

#include <chrono>
#include <thread>
#include <vector>

#include "common/id_cache.h"
#include "common/ldap_access.h"
#include "common/mailbox_keys.h"
#include "common/mailing_list.h"
#include "common/settings_access.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "delivery/local_trace.h"
#include "mirror/reserved_name.h"
#include "platform/accounts/account_lookup.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"

namespace orvel::delivery {
namespace {

constexpr std::string_view kNotDeliverable =
    " Your message has encountered delivery problems to local user.\n> (Originally addressed to %s)\n";

enum class Source { kAccountDb, kSystem, kLdap };

Source AccountSource() {
  const AgentSettings& s = Settings();
  if (s.user_manager == 0) return Source::kAccountDb;
  return s.ldap != 0 ? Source::kLdap : Source::kSystem;
}

std::string Format(const char* format, const std::string& a, const std::string& b = {},
                   const std::string& c = {}) {
  std::string out;
  int which = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += which == 0 ? a : which == 1 ? b : c;
      ++which;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The agent's ID cache (the spool's adds folder). Entries and their locks
// live in files, so every call may use a fresh object.
common::IdCache MakeIdCache() {
  const AgentSettings& s = Settings();
  common::IdCacheConfig config;
  config.folder = common::IdCacheFolder(s.spool_root, "adds", s.clustering != 0, s.computer_name);
  config.live_time = s.ad_cash_live_time;
  config.full_name_is_value = false;
  config.stop = StopFlag();
  config.trace = [](std::string_view text) { SenderTrace("[          ] %.*s\n", static_cast<int>(text.size()), text.data()); };
  config.debug = [](std::string_view text) { VerboseTrace("%.*s\n", static_cast<int>(text.size()), text.data()); };
  return common::IdCache(std::move(config));
}

common::LdapConfig MakeLdapConfig() {
  const AgentSettings& s = Settings();
  common::LdapConfig config;
  config.admin_id = s.ldap_admin_id;
  config.admin_password = s.ldap_admin_pw;
  config.schema_rdn = s.ldap_schema_rdn;
  config.schema_dc = s.ldap_schema_dc;
  config.schema_filter = s.ldap_schema_filter;
  config.schema_id = s.ldap_schema_id;
  config.schema_home = s.ldap_schema_home;
  config.retry_time = s.ldap_retry_time;
  config.retry_msec = s.ldap_retry_msec;
  config.stop = StopFlag();
  config.debug = [](std::string_view text) { VerboseTrace("%.*s", static_cast<int>(text.size()), text.data()); };
  return config;
}

common::LdapQuery AdminQuery(std::string_view domain) {
  const AgentSettings& s = Settings();
  common::LdapQuery query;
  query.server = s.membership.empty() ? "localhost" : s.membership;
  query.port = s.ldap_port;
  query.domain = std::string(domain);
  query.bind_id = s.ldap_admin_id;
  query.password = s.ldap_admin_pw;
  return query;
}

// Sleeps between the tries of an account query; the stop flag ends it.
void PauseMs(std::uint32_t ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!Stopping() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(ms, 10)));
}

// Searches the directory for the user, with the tries of the settings.
// found: kAccountFound; no entry: kAccountNotFound; else
// kDirectoryUnreachable. `attribute` (when given) receives the value of the
// wanted attribute.
int SearchDirectoryUser(std::string_view user, std::string_view domain,
                        const std::string* wanted_attribute, std::string* value) {
  const AgentSettings& s = Settings();
  const common::LdapConfig config = MakeLdapConfig();
  const std::uint32_t tries = s.ad_retry_time == 0 ? 1 : s.ad_retry_time;
  for (std::uint32_t attempt = 1;; ++attempt) {
    common::LdapQuery query = AdminQuery(domain);
    query.base_dn = common::LdapDomainBaseDN(config, domain);
    query.filter = common::LdapUserFilter(config, user);
    if (wanted_attribute != nullptr) query.wanted_attribute = *wanted_attribute;
    const int result = common::SearchLDAP(&query, config);
    if (result == common::kLdapFound) {
      if (value != nullptr) *value = query.output;
      return kAccountFound;
    }
    if (result == common::kLdapNoEntry) return kAccountNotFound;
    if (result == common::kLdapNoConnection || attempt >= tries || Stopping()) return kDirectoryUnreachable;
    PauseMs(s.ldap_retry_msec);
  }
}

const char* NetErrorName(int code) {
  switch (code) {
    case platform::kNerrSuccess: return "NERR_Success";
    case platform::kErrorAccessDenied: return "ERROR_ACCESS_DENIED";
    case 234: return "ERROR_MORE_DATA";
    case platform::kNerrUserNotFound: return "NERR_UserNotFound";
    case platform::kErrorNoSuchAlias: return "ERROR_NO_SUCH_ALIAS";
    case 2351: return "NERR_InvalidComputer";
    default: return nullptr;
  }
}

// The local groups of a system account, with the tries of the settings:
// the final answers end them, the account database's other errors are
// asked again after ADRetryMSec.
int SystemGroups(std::string_view user, std::vector<std::string>& groups) {
  const AgentSettings& s = Settings();
  const std::uint32_t tries = s.ad_retry_time == 0 ? 1 : s.ad_retry_time;
  const std::string server = s.membership.empty() ? "(local)" : s.membership;
  for (std::uint32_t attempt = 1;; ++attempt) {
    groups.clear();
    const int code = platform::UserGetLocalGroups(user, &groups);
    const char* name = NetErrorName(code);
    TraceBoth("NetUserGetLocalGroups(%s / %.*s) = %s", server.c_str(), static_cast<int>(user.size()), user.data(),
              name != nullptr ? name : "NERR_Other");
    if (name == nullptr) TraceBoth(" %d", code);
    TraceBoth("\n");
    if (code == platform::kNerrSuccess || code == platform::kErrorAccessDenied || code == 234 ||
        code == platform::kNerrUserNotFound || code == 2351 || attempt >= tries || Stopping())
      return code;
    PauseMs(s.ad_retry_msec);
  }
}

// A local part or domain from an envelope may become a file name, a cache
// entry or a directory filter only when it is one plain name.
bool UsableName(std::string_view name) { return platform::IsSafeName(name); }

struct Lookup {
  int code = kAccountNotFound;
  bool mail_group = false;
  bool domain_groups = false;
  std::vector<std::string> groups;  // the groups that name domains
};

Lookup LookUpUser(common::IdCache& cache, std::string_view user, std::string_view domain) {
  const AgentSettings& s = Settings();
  Lookup out;
  switch (AccountSource()) {
    case Source::kAccountDb: {
      common::AccountRecord record;
      int found = 0;
      out.code = confirms_user(domain, user, record, found);
      if (out.code == kAccountFound) {
        out.mail_group = true;
        if (record.group.find('.') != std::string::npos) {
          out.domain_groups = true;
          out.groups.push_back(record.group);
        }
      }
      break;
    }
    case Source::kLdap: {
      std::string wanted = s.mail_group;
      int flag = 0;
      if (cache.GetIDCashList(user, &wanted, "gp", &flag)) {
        out.code = flag ? kAccountFound : kAccountNotFound;
      } else {
        out.code = SearchDirectoryUser(user, domain, nullptr, nullptr);
        if (out.code == kAccountFound && s.ad_cash_live_time > 0) cache.SetIDCashList(user, s.mail_group, "gp");
      }
      out.mail_group = out.code == kAccountFound;
      break;
    }
    case Source::kSystem: {
      std::string wanted = s.mail_group;
      int flag = 0;
      if (cache.GetIDCashList(user, &wanted, "gp", &flag)) {
        out.code = kAccountFound;
        int found = 0;
        int dotted = 0;
        std::string last;
        cache.LockIdCacheUser(user);
        const int count = cache.CountIDCashList(user, &last, "gp", s.mail_group, &found, &dotted);
        out.mail_group = found != 0;
        out.domain_groups = dotted != 0;
        for (int i = 0; out.domain_groups && i < count; ++i) {
          std::string group;
          cache.LockIdCacheUser(user);
          cache.ReadIDCashList(user, &group, "gp", i);
          out.groups.push_back(group);
        }
        break;
      }
      std::vector<std::string> groups;
      out.code = platform::IsAcceptableAccountName(user) ? SystemGroups(user, groups) : kAccountNotFound;
      if (out.code != kAccountFound) break;
      const bool cached = s.ad_cash_live_time > 0 && cache.LockIdCacheUser(user);
      if (cached) cache.DelIDCashList(user, "gp");
      for (const std::string& group : groups) {
        TraceBoth("%.*s's Local group check=(\"%s\" vs. \"%s\")\n", static_cast<int>(user.size()), user.data(),
                  s.mail_group.c_str(), group.c_str());
        // Letter case counts here, unlike the receiver's test.
        if (group == s.mail_group) {
          out.mail_group = true;
          TraceBoth("match!!\n");
        } else {
          TraceBoth("unmatch\n");
        }
        if (group.find('.') != std::string::npos) {
          out.domain_groups = true;
          out.groups.push_back(group);
        }
        if (cached) cache.AddIDCashList(user, group, "gp");
      }
      if (cached) cache.UnlockIdCacheUser(user);
      break;
    }
  }
  TraceBoth("user check status(1) = %sfound local group (%d)\n", out.code == kAccountFound ? "" : "not ",
            out.code);
  return out;
}

int CheckListSender(const std::string& from, const std::string& address, std::string& answer, int& is_list,
                    int* no_reply) {
  const std::size_t at = address.find('@');
  int request = 0;
  int found = !address.empty() && at != std::string::npos && FindList(address, &request);
  if (!found) found = FindList(std::string_view(address).substr(0, at), &request);
  TraceBoth("user check status(2) = %sfound Lists\n", found ? "" : "not ");
  if (!found) return 0;
  if (request) return 1;

  is_list = 1;
  std::string name = common::Clustering() != 0 ? mirror::WithReservedPrefix(address) : address;
  if (!IsList(address)) name = name.substr(0, name.find('@'));
  if (!platform::IsSafeName(name)) return 0;
  const std::string key = std::string(common::kListsKey) + "\\" + name;
  if (no_reply != nullptr) *no_reply = static_cast<int>(common::ReadKeyDword(key, "NoReply", 0));
  switch (common::ReadKeyDword(key, "WhoCanSend", common::kListMembersOnly)) {
    case common::kListMembersOnly:
      if (IsListMember(from, address)) return 1;
      answer = Format(
          "'%s' is not a member or moderator of the '%s' list.\nSorry, only list members and the moderator may "
          "send mail to this list.\nYou can join the list by sending a reply to this message, with \nSUBSCRIBE "
          "%s in the message body.\n",
          from, address, address);
      return 0;
    case common::kListAnyone:
      return 1;
    case common::kListModeratorOnly: {
      const std::string moderator = common::ReadKeyString(key, "Moderator", "");
      // The null sender is nobody, not a moderator that was never set.
      if (!from.empty() && platform::NameEqualNoCase(from, moderator)) return 1;
      answer = Format(
          "'%s' is not the moderator of the '%s' list.\nSorry, only the moderator may send mail to this "
          "list.\nYour message has been forwarded to the moderator.\n",
          from, address);
      return 0;
    }
    default:
      return 1;
  }
}

}  // namespace

int confirms_user(std::string_view domain, std::string_view user, common::AccountRecord& record, int& found) {
  const AgentSettings& s = Settings();
  found = 0;
  if (!UsableName(user)) return kAccountNotFound;
  const std::filesystem::path folder = common::AccountDbFolder(s.membership, s.program_folder);
  std::vector<std::string> domains;
  if (!domain.empty()) {
    domains.emplace_back(domain);
  } else {
    domains = s.domain_names_are_local;
  }
  for (const std::string& d : domains) {
    const std::filesystem::path file = common::AccountDbPath(folder, d);
    if (file.empty()) continue;
    if (common::FindAccountRecord(file, user, record)) {
      found = 1;
      return kAccountFound;
    }
  }
  return kAccountNotFound;
}

int GetUserHome(std::string_view user, std::string_view domain, std::string& home) {
  home.clear();
  if (user.empty()) return kAccountFound;
  if (!UsableName(user)) return kAccountNotFound;
  const AgentSettings& s = Settings();
  switch (AccountSource()) {
    case Source::kAccountDb: {
      common::AccountRecord record;
      int found = 0;
      const int code = confirms_user(domain, user, record, found);
      if (code == kAccountFound) home = record.home;
      return code;
    }
    case Source::kLdap: {
      common::IdCache cache = MakeIdCache();
      int flag = 0;
      if (cache.GetIDCashList(user, &home, "hm", &flag) && flag) {
        TraceBoth("LogonUser(%.*s) Cache Success.\n", static_cast<int>(user.size()), user.data());
        return kAccountFound;
      }
      home.clear();
      const int code = SearchDirectoryUser(user, domain, &s.ldap_schema_home, &home);
      if (code == kAccountFound && s.ad_cash_live_time > 0 && !home.empty()) cache.SetIDCashList(user, home, "hm");
      return code;
    }
    case Source::kSystem: {
      common::IdCache cache = MakeIdCache();
      int flag = 0;
      if (cache.GetIDCashList(user, &home, "hm", &flag) && flag) {
        TraceBoth("LogonUser(%.*s) Cache Success.\n", static_cast<int>(user.size()), user.data());
        return kAccountFound;
      }
      home.clear();
      if (!platform::IsAcceptableAccountName(user)) return kAccountNotFound;
      platform::AccountInfo info;
      const int code = platform::UserGetInfo(user, &info);
      const char* name = NetErrorName(code);
      SenderTrace("NetUserGetInfo(%s / %.*s) = %s\n", s.membership.c_str(), static_cast<int>(user.size()),
                  user.data(), name != nullptr ? name : "NERR_Other");
      if (code != platform::kNerrSuccess) return code;
      home = info.home;
      if (s.ad_cash_live_time > 0 && !home.empty()) cache.SetIDCashList(user, home, "hm");
      return kAccountFound;
    }
  }
  return kAccountNotFound;
}

int CheckToAddress(const std::string& from, std::string& to, std::string& answer, int& is_list, int* no_reply) {
  answer.clear();
  is_list = 0;
  if (no_reply != nullptr) *no_reply = 0;
  TraceBoth("Check To: address = %s\n", to.c_str());

  // Aliases first: the target replaces the whole address.
  bool alias = false;
  {
    const std::size_t at = to.find('@');
    std::string name = to.substr(0, at);
    const std::string domain = at == std::string::npos ? std::string() : to.substr(at + 1);
    if (!name.empty() && GetAliases(name, domain)) {
      alias = true;
      to = name;
      VerboseTrace("\t-> aliases = %s\n", to.c_str());
    }
  }
  const std::size_t at = to.find('@');
  const std::string user = to.substr(0, at);
  const std::string domain = at == std::string::npos ? std::string() : to.substr(at + 1);

  int result = 0;
  // A local part that cannot be one plain name is nobody's account.
  if (UsableName(user) && (domain.empty() || UsableName(domain))) {
    common::IdCache cache = MakeIdCache();
    const Lookup found = LookUpUser(cache, user, domain);
    if (found.code == kAccountFound) {
      bool domain_ok = true;
      if (found.domain_groups && !domain.empty()) {
        domain_ok = false;
        for (const std::string& group : found.groups) {
          VerboseTrace("%s's Local group check=(\"%s\" vs. \"%s\")\n", to.c_str(), domain.c_str(), group.c_str());
          if (platform::NameEqualNoCase(group, domain)) domain_ok = true;
        }
      }
      result = found.mail_group && domain_ok ? 1 : (alias ? 1 : 0);
      VerboseTrace(found.mail_group && domain_ok ? "match!!\n" : "unmatch\n");
    } else {
      result = alias ? 1 : 0;
    }
  } else {
    result = alias ? 1 : 0;
  }

  if (result == 0) result = CheckListSender(from, to, answer, is_list, no_reply);
  if (result == 0 && answer.empty()) answer = Format(kNotDeliverable.data(), to);
  return result;
}

int IsUserInDomainGroup(std::string_view server, std::string_view domain, std::string_view user) {
  (void)server;  // the machine's own accounts: there is no other server to ask
  if (!platform::IsAcceptableAccountName(user)) return 0;
  std::vector<std::string> groups;
  if (SystemGroups(user, groups) != platform::kNerrSuccess) return 0;
  bool dotted = false;
  for (const std::string& group : groups) {
    if (group.find('.') == std::string::npos) continue;
    dotted = true;
    if (platform::NameEqualNoCase(group, domain)) return 1;
  }
  return !groups.empty() && !dotted ? 1 : 0;
}

int GroupTextMatches(std::string_view group, std::string_view user) {
  if (group.empty() || group.front() == '*') return 1;
  const std::size_t star = group.find('*');
  if (star == std::string_view::npos) return 0;
  const std::string_view prefix = group.substr(0, star);
  const std::string_view suffix = group.substr(star + 1);
  if (user.substr(0, prefix.size()) != prefix) return 0;
  return user.substr(prefix.size()).find(suffix) != std::string_view::npos ? 1 : 0;
}

void ExpandAccountDbGroup(std::string_view group, std::string_view domain, const UserSink& add) {
  const AgentSettings& s = Settings();
  const std::filesystem::path file =
      common::AccountDbPath(common::AccountDbFolder(s.membership, s.program_folder), domain);
  if (file.empty()) return;
  common::ForEachAccountRecord(file, [&](const common::AccountRecord& record) {
    if (!record.account.empty() && GroupTextMatches(group, record.account)) add(record.account);
    return !Stopping();
  });
}

void ExpandWindowsGroup(std::string_view group, std::string_view domain, const UserSink& add) {
  const AgentSettings& s = Settings();
  std::vector<std::string> members;
  const int code = platform::LocalGroupGetMembers(s.mail_group, &members);
  const char* name = NetErrorName(code);
  SenderTrace("NetLocalGroupGetMembers(%s / %s) = %s\n", s.membership.c_str(), s.mail_group.c_str(),
              name != nullptr ? name : "NERR_Other");
  if (code != platform::kNerrSuccess) return;
  for (const std::string& user : members) {
    if (Stopping()) return;
    if (GroupTextMatches(group, user) && IsUserInDomainGroup(s.membership, domain, user)) add(user);
  }
}

void ExpandLdapGroup(std::string_view group, std::string_view domain, const UserSink& add) {
  const AgentSettings& s = Settings();
  const common::LdapConfig config = MakeLdapConfig();
  common::LdapQuery query = AdminQuery("");
  common::LdapConnection ld = common::ConnectLDAP(query, config);
  if (!ld) return;
  VerboseTrace("user list...\n");
  const std::string base = "cn=" + common::EscapeLdapDnValue(s.mail_group) + "," + s.ldap_schema_dc;
  const std::string filter = s.ldap_schema_rdn + "=*";
  LDAPMessage* res = nullptr;
  const int rc = ldap_search_ext_s(ld.get(), base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), nullptr, 0, nullptr,
                                   nullptr, nullptr, 0, &res);
  if (rc != LDAP_SUCCESS) {
    VerboseTrace("ldap_search_ext_s() failed with 0x%x.\n", static_cast<unsigned>(rc));
    if (res != nullptr) ldap_msgfree(res);
    return;
  }
  for (LDAPMessage* e = ldap_first_entry(ld.get(), res); e != nullptr; e = ldap_next_entry(ld.get(), e)) {
    BerElement* ber = nullptr;
    for (char* attr = ldap_first_attribute(ld.get(), e, &ber); attr != nullptr;
         attr = ldap_next_attribute(ld.get(), e, ber)) {
      const bool wanted = s.ldap_schema_member.empty() || platform::NameEqualNoCase(attr, s.ldap_schema_member);
      if (wanted) {
        if (berval** values = ldap_get_values_len(ld.get(), e, attr)) {
          for (berval** v = values; *v != nullptr; ++v) {
            const std::string_view text((*v)->bv_val, (*v)->bv_len);
            const std::size_t eq = text.find('=');
            if (eq == std::string_view::npos) continue;
            const std::string_view rest = text.substr(eq + 1);
            const std::string user(rest.substr(0, rest.find(',')));
            if (!user.empty() && GroupTextMatches(group, user)) add(user);
          }
          ldap_value_free_len(values);
        }
      }
      ldap_memfree(attr);
    }
    if (ber != nullptr) ber_free(ber, 0);
  }
  ldap_msgfree(res);
  (void)domain;  // every member of the mail group receives the list's mail
}

GroupExpander AccountGroupExpander() {
  return [](std::string_view group, std::string_view domain, const std::function<void(const std::string&)>& add) {
    switch (AccountSource()) {
      case Source::kAccountDb:
        ExpandAccountDbGroup(group, domain, add);
        break;
      case Source::kSystem:
        ExpandWindowsGroup(group, domain, add);
        break;
      case Source::kLdap:
        ExpandLdapGroup(group, domain, add);
        break;
    }
  };
}

}  // namespace orvel::delivery
