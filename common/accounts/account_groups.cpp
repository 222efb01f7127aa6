// The users a group text of a mailing list stands for, from each account
// source: the accounts of a domain's AccountDb, the members of the mail
// group among the machine's accounts, or the mail group's members in the
// directory.
#include <sstream>

#include "common/accounts/accounts.h"
#include "platform/files/folder_lookup.h"

namespace orvel::common {
namespace {

// A null stop pointer means nobody can ask for a stop, so the walk then runs to its end.
bool Stopping(const AccountSettings& s) { return s.stop != nullptr && s.stop->load(); }

// Serves the trace alone. A code without a case keeps its number: 1234 is traced as "NERR_Other
// 1234".
std::string GroupResultName(int code) {
  switch (code) {
    case platform::kNerrSuccess:
      return "NERR_Success";
    case platform::kErrorAccessDenied:
      return "ERROR_ACCESS_DENIED";
    case platform::kErrorNoSuchAlias:
      return "ERROR_NO_SUCH_ALIAS";
    default:
      return "NERR_Other " + std::to_string(code);
  }
}

}  // namespace

// Letter case counts. An empty text, or one beginning with a star, takes every user; a text
// without a star takes none. Otherwise the part before the first star must begin the name and the
// part after it must occur somewhere in the rest: for "al*" the suffix is empty, so "alice" gives
// 1 and "bob" gives 0.
int GroupTextMatches(std::string_view group, std::string_view user) {
  if (group.empty() || group.front() == '*') return 1;
  const std::size_t star = group.find('*');
  if (star == std::string_view::npos) return 0;
  const std::string_view prefix = group.substr(0, star);
  const std::string_view suffix = group.substr(star + 1);
  // A name shorter than the prefix fails here too, which keeps the substr below from starting past
  // the end of the name and throwing.
  if (user.substr(0, prefix.size()) != prefix) return 0;
  return user.substr(prefix.size()).find(suffix) != std::string_view::npos ? 1 : 0;
}

// Groups with a dot in their name stand for domains. A user with {"mail", "example.com"} passes
// for example.com only; one with just {"mail"} is bound to no domain and passes for each. A failed
// lookup or an empty group list gives 0.
int IsUserInDomainGroup(const AccountSettings& s, std::string_view domain, std::string_view user) {
  std::vector<std::string> groups;
  if (SystemUserGroups(s, user, groups) != platform::kNerrSuccess) return 0;
  bool dotted = false;
  for (const std::string& group : groups) {
    if (group.find('.') == std::string::npos) continue;
    dotted = true;
    if (platform::NameEqualNoCase(group, domain)) return 1;
  }
  return !groups.empty() && !dotted ? 1 : 0;
}

void ExpandAccountDbGroup(const AccountSettings& s, std::string_view group, std::string_view domain,
                          const AccountUserSink& add) {
  // The domain only picks the database file; the group text is compared with account names, not
  // with the group stored in a record.
  const std::filesystem::path file = AccountDbPath(AccountDbFolder(s.membership, s.program_folder), domain);
  if (file.empty()) return;
  ForEachAccountRecord(file, [&](const AccountRecord& record) {
    if (!record.account.empty() && GroupTextMatches(group, record.account)) add(record.account);
    return !Stopping(s);
  });
}

void ExpandWindowsGroup(const AccountSettings& s, std::string_view group, std::string_view domain,
                        const AccountUserSink& add) {
  std::vector<std::string> members;
  const int code = platform::LocalGroupGetMembers(s.mail_group, &members);
  // Traced before the code is tested, so that a failed call shows up in the trace as well.
  s.Trace("NetLocalGroupGetMembers(" + s.membership + " / " + s.mail_group + ") = " + GroupResultName(code));
  if (code != platform::kNerrSuccess) return;
  for (const std::string& user : members) {
    if (Stopping(s)) return;
    // The text comparison comes first because the domain check looks up the groups of that one
    // user.
    if (GroupTextMatches(group, user) && IsUserInDomainGroup(s, domain, user)) add(user);
  }
}

void ExpandLdapGroup(const AccountSettings& s, std::string_view group, std::string_view domain,
                     const AccountUserSink& add) {
  (void)domain;  // every member of the mail group receives the list's mail
  LdapQuery query;
  query.server = s.membership.empty() ? "localhost" : s.membership;
  query.port = s.ldap_port;
  query.bind_id = s.ldap.admin_id;
  query.password = s.ldap.admin_password;
  LdapConnection ld = ConnectLDAP(query, s.ldap);
  if (!ld) return;
  if (s.ldap.debug) s.ldap.debug("user list...\n");
  // The group name is escaped since a comma or similar character in it would otherwise change the
  // structure of the DN.
  const std::string base = "cn=" + EscapeLdapDnValue(s.mail_group) + "," + s.ldap.schema_dc;
  const std::string filter = s.ldap.schema_rdn + "=*";
  LDAPMessage* res = nullptr;
  const int rc = ldap_search_ext_s(ld.get(), base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), nullptr, 0,
                                   nullptr, nullptr, nullptr, 0, &res);
  if (rc != LDAP_SUCCESS) {
    if (s.ldap.debug) {
      std::ostringstream text;
      text << "ldap_search_ext_s() failed with 0x" << std::hex << static_cast<unsigned>(rc) << ".\n";
      s.ldap.debug(text.str());
    }
    // A search that fails can still hand back a partial result, which the caller has to free.
    if (res != nullptr) ldap_msgfree(res);
    return;
  }
  const std::string& member = s.ldap.schema_member;
  for (LDAPMessage* e = ldap_first_entry(ld.get(), res); e != nullptr; e = ldap_next_entry(ld.get(), e)) {
    BerElement* ber = nullptr;
    for (char* attr = ldap_first_attribute(ld.get(), e, &ber); attr != nullptr;
         attr = ldap_next_attribute(ld.get(), e, ber)) {
      // An empty schema_member lets the values of every attribute through, not just those of the
      // member attribute.
      if (member.empty() || platform::NameEqualNoCase(attr, member)) {
        if (berval** values = ldap_get_values_len(ld.get(), e, attr)) {
          for (berval** v = values; *v != nullptr; ++v) {
            // LDAP values are counted and need not end in NUL, so the length is taken from bv_len.
            const std::string_view text((*v)->bv_val, (*v)->bv_len);
            const std::size_t eq = text.find('=');
            if (eq == std::string_view::npos) continue;
            const std::string_view rest = text.substr(eq + 1);
            // Takes the first component's value out of a member DN: "cn=alice,ou=people" gives
            // "alice". A value without "=" was skipped above.
            const std::string user(rest.substr(0, rest.find(',')));
            if (!user.empty() && GroupTextMatches(group, user)) add(user);
          }
          ldap_value_free_len(values);
        }
      }
      ldap_memfree(attr);
    }
    // The 0 leaves the buffer alone, as it belongs to the message that ldap_msgfree releases after
    // the loop.
    if (ber != nullptr) ber_free(ber, 0);
  }
  ldap_msgfree(res);
}

void ExpandAccountGroup(const AccountSettings& s, std::string_view group, std::string_view domain,
                        const AccountUserSink& add) {
  switch (s.backend()) {
    case AccountBackend::kAccountDb:
      ExpandAccountDbGroup(s, group, domain, add);
      break;
    case AccountBackend::kSystem:
      ExpandWindowsGroup(s, group, domain, add);
      break;
    case AccountBackend::kLdap:
      ExpandLdapGroup(s, group, domain, add);
      break;
  }
}

}  // namespace orvel::common
