// Access to an LDAP directory as an account source: connecting with retries
// while the server is unreachable, finding a user's entry, reading one
// attribute, and checking a password by binding as the user. Every call
// opens and closes its own connection, so threads may use it at once.
#pragma once

#include <ldap.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::common {

// What a caller fills in for one directory operation.
struct LdapQuery {
  std::string server;  // directory host ("localhost" when the setting is empty)
  std::uint32_t port = 389;
  std::string domain;    // the user's mail domain, or empty
  std::string bind_id;   // user or administrator id; empty binds anonymously
  std::string password;  // bind password
  std::string base_dn;   // where searches start
  std::string filter;    // search filter
  // The attribute whose first value SearchLDAP returns: absent stops after
  // the first entry; empty takes every attribute.
  std::optional<std::string> wanted_attribute;
  std::string output;  // the value found
};

// Directory settings, read by the service at start.
struct LdapConfig {
  std::string admin_id;                         // LDAPAdminID
  std::string admin_password;                   // LDAPAdminPW
  std::string schema_rdn = "cn";                // LDAPSchemaRDN
  std::string schema_dc;                        // LDAPSchemaDC
  std::string schema_filter;                    // LDAPSchemaFilter
  std::string schema_id;                        // LDAPSchemaID
  std::string schema_home;                      // LDAPSchemaHome
  std::string schema_member;                    // LDAPSchemaMember: the mail group's member attribute
  std::uint32_t retry_time = 100;               // LDAPRetryTime: most binds while the server is unreachable
  std::uint32_t retry_msec = 6000;              // LDAPRetryMSec: pause after each of those binds
  std::uint32_t network_timeout_sec = 10;       // connect and operation time-out
  const std::atomic<bool>* stop = nullptr;      // ends the pauses between binds
  std::function<void(std::string_view)> debug;  // the console in debug mode
};

// SearchLDAP results. A failed search returns a negative value (the LDAP
// error, negated when the server sent it), never one of these.
inline constexpr int kLdapNoConnection = 0;
inline constexpr int kLdapFound = 1;
inline constexpr int kLdapNoEntry = 2;

struct LdapUnbind {
  void operator()(LDAP* ld) const;
};
using LdapConnection = std::unique_ptr<LDAP, LdapUnbind>;

// RFC 4515 escaping of a value placed into a search filter.
std::string EscapeLdapFilterValue(std::string_view value);
// RFC 4514 escaping of a value placed into a DN.
std::string EscapeLdapDnValue(std::string_view value);

// The configured user filter with the id clause: when the filter ends in
// "))", its last ")" becomes "(<id attribute>=<escaped id>))"; any other
// filter is returned unchanged.
std::string LdapUserFilter(const LdapConfig& config, std::string_view id);

// The base DN of a mail domain: the domain's BDN value, else LDAPSchemaDC.
std::string LdapDomainBaseDN(const LdapConfig& config, std::string_view domain);

// An open connection bound with the query's id and password, or none.
LdapConnection ConnectLDAP(const LdapQuery& query, const LdapConfig& config);

// An open connection to the server and port of `where`, bound as the
// administrator: LDAPAdminID as it is when it is a "cn=" DN, otherwise
// "<LDAPSchemaRDN>=<id>,<LDAPSchemaDC>". None when no bind succeeds.
LdapConnection ConnectLDAPAdmin(const LdapQuery& where, const LdapConfig& config);

// An open connection to the server and port of `where`, bound as the whole
// DN `bind_dn` with `password`; none when the bind fails.
LdapConnection ConnectLDAPAs(const LdapQuery& where, const std::string& bind_dn, const std::string& password,
                             const LdapConfig& config);

// The DN of the entry that the configured user search finds for an id in a
// domain, searched as the administrator on the server and port of `where`;
// *dn is left unchanged when none is found.
void GetLDAPUserDN(const LdapQuery& where, std::string_view id, std::string_view domain,
                   const LdapConfig& config, std::string* dn);

// Searches below the query's base DN: kLdapFound, kLdapNoEntry,
// kLdapNoConnection, or a negative LDAP error. The wanted attribute's value
// goes into query->output.
int SearchLDAP(LdapQuery* query, const LdapConfig& config);

// 1 when a bind as the user with the given password succeeds, else 0. An
// empty password fails without contacting the server.
int CheckLDAPUser(const LdapQuery& query, const LdapConfig& config);

}  // namespace orvel::common
