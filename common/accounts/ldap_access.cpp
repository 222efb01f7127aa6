#include "common/accounts/ldap_access.h"

#include <sasl/sasl.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "mirror/reserved_name.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii_case.h"
#include "platform/text/hex_digit.h"

namespace orvel::common {
namespace {

constexpr const char* kBaseDnKey = "SOFTWARE\\ORVEL\\ZEB\\Domain\\BDN";

// Debug lines go to the console in debug mode; passwords never appear in them.
void Debug(const LdapConfig& config, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Debug(const LdapConfig& config, const char* fmt, ...) {
  if (!config.debug) return;
  va_list ap;
  va_start(ap, fmt);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    config.debug(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<std::size_t>(n));
  config.debug(big);
}

bool StopRequested(const LdapConfig& config) { return config.stop != nullptr && config.stop->load(); }

// Waits between binds; the wait ends early when the service stops.
void PauseMs(const LdapConfig& config) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(config.retry_msec);
  while (!StopRequested(config) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(config.retry_msec, 20)));
  }
}

using platform::EqualNoCase;
using platform::StartsWithNoCase;

// Bind ids that are DNs of the naming attribute "cn" are bound as given.
bool IsCnId(std::string_view id) { return StartsWithNoCase(id, "cn="); }

// The errors that mean the server could not be reached (or did not answer
// in time); only these are worth another bind.
bool IsUnreachable(int rc) {
  return rc == LDAP_UNAVAILABLE || rc == LDAP_SERVER_DOWN || rc == LDAP_TIMEOUT || rc == LDAP_CONNECT_ERROR;
}

// A domain name from a login may only become a registry value name when it
// cannot reach another value or key.
bool UsableValueName(std::string_view name) {
  if (name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '/') return false;
  }
  return true;
}

LDAP* OpenConnection(const std::string& server, std::uint32_t port, const LdapConfig& config) {
  std::string host = server.empty() ? "localhost" : server;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string uri = "ldap://" + host + ":" + std::to_string(port);
  LDAP* ld = nullptr;
  int rc = ldap_initialize(&ld, uri.c_str());
  if (rc != LDAP_SUCCESS || ld == nullptr) {
    Debug(config, "ld failed with 0x%x.\n", static_cast<unsigned>(rc));
    return nullptr;
  }
  int version = LDAP_VERSION3;
  rc = ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  if (rc != LDAP_OPT_SUCCESS) {
    Debug(config, "ldap_set_option() returned 0x%x\n", static_cast<unsigned>(rc));
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return nullptr;
  }
  // Referrals would be followed with an anonymous bind to another server;
  // a search answers from the configured server only.
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  struct timeval tv {};
  tv.tv_sec = static_cast<time_t>(config.network_timeout_sec);
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &tv);
  return ld;
}

int SimpleBind(LDAP* ld, const std::string& name, const std::string& password) {
  struct berval cred {};
  cred.bv_val = const_cast<char*>(password.c_str());
  cred.bv_len = password.size();
  return ldap_sasl_bind_s(ld, name.empty() ? nullptr : name.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr,
                          nullptr, nullptr);
}

// --- Password bind through SASL ---------------------------------------------

struct SaslIdentity {
  std::string user;
  std::string realm;
  std::string password;
};

int SaslInteract(LDAP*, unsigned, void* defaults, void* in) {
  auto* id = static_cast<SaslIdentity*>(defaults);
  for (auto* it = static_cast<sasl_interact_t*>(in); it->id != SASL_CB_LIST_END; ++it) {
    const std::string* value = nullptr;
    switch (it->id) {
      case SASL_CB_AUTHNAME:
        value = &id->user;
        break;
      case SASL_CB_PASS:
        value = &id->password;
        break;
      case SASL_CB_GETREALM:
        value = &id->realm;
        break;
      default:
        break;  // no authorisation identity: act as the user itself
    }
    it->result = value != nullptr ? value->c_str() : "";
    it->len = value != nullptr ? static_cast<unsigned>(value->size()) : 0;
  }
  return LDAP_SUCCESS;
}

// The password mechanisms the server offers, best first.
std::vector<std::string> OfferedPasswordMechanisms(LDAP* ld) {
  static const char* const kPreferred[] = {"SCRAM-SHA-256", "SCRAM-SHA-1", "DIGEST-MD5"};
  std::vector<std::string> offered;
  char attr[] = "supportedSASLMechanisms";
  char* attrs[] = {attr, nullptr};
  LDAPMessage* res = nullptr;
  int rc = ldap_search_ext_s(ld, "", LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr, nullptr, nullptr,
                             0, &res);
  if (rc == LDAP_SUCCESS) {
    if (LDAPMessage* e = ldap_first_entry(ld, res)) {
      if (berval** vals = ldap_get_values_len(ld, e, attr)) {
        for (const char* want : kPreferred) {
          for (berval** v = vals; *v != nullptr; ++v) {
            if (EqualNoCase(std::string_view((*v)->bv_val, (*v)->bv_len), want)) offered.emplace_back(want);
          }
        }
        ldap_value_free_len(vals);
      }
    }
  }
  if (res != nullptr) ldap_msgfree(res);
  return offered;
}

// The stand-in for a bind with the platform's integrated authentication and
// an explicit identity: a SASL password mechanism offered by the server,
// with the account named by the id's "cn" value, the domain as realm and the
// password. Returns the LDAP result of the last try.
int NegotiateBind(LDAP* ld, std::string_view bind_id, std::string_view domain, const std::string& password) {
  SaslIdentity id;
  // "cn=NAME[,...]": NAME is the account; escaped characters stay as written.
  std::string_view rest = bind_id.substr(3);
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != ',') end += (rest[end] == '\\' && end + 1 < rest.size()) ? 2 : 1;
  id.user = std::string(rest.substr(0, end));
  id.realm = std::string(domain);
  id.password = password;
  int rc = LDAP_AUTH_METHOD_NOT_SUPPORTED;
  if (id.user.empty() || password.empty()) return LDAP_INVALID_CREDENTIALS;
  // Only the bind is wanted, no security layer: the session that follows is
  // plain LDAP like every other (the layer's ciphers also leak memory in the
  // SASL library).
  ldap_set_option(ld, LDAP_OPT_X_SASL_SECPROPS, "maxssf=0");
  for (const std::string& mech : OfferedPasswordMechanisms(ld)) {
    rc = ldap_sasl_interactive_bind_s(ld, nullptr, mech.c_str(), nullptr, nullptr, LDAP_SASL_QUIET,
                                      SaslInteract, &id);
    if (rc == LDAP_SUCCESS || IsUnreachable(rc)) break;
  }
  return rc;
}

// Opens a connection and binds with a ready bind name, retrying while the
// server cannot be reached. `cn_id` is the id that allows the negotiate
// fall-back (empty: none).
LdapConnection BindWithRetries(const std::string& server, std::uint32_t port, const std::string& bind_name,
                               const std::string& password, std::string_view cn_id, std::string_view domain,
                               const LdapConfig& config) {
  Debug(config, "Connecting to server %s....\n", server.c_str());
  LdapConnection ld(OpenConnection(server, port, config));
  if (!ld) return nullptr;
  int rc = LDAP_SUCCESS;
  for (std::uint32_t binds = 0;;) {
    rc = SimpleBind(ld.get(), bind_name, password);
    ++binds;
    if (!IsUnreachable(rc)) break;
    Debug(config, "ldap_simple_bind_s()=%d %s:%u (%s)\n", rc, server.c_str(), static_cast<unsigned>(port),
          bind_name.c_str());
    ld.reset(OpenConnection(server, port, config));
    if (!ld) return nullptr;
    PauseMs(config);
    if (binds >= config.retry_time || StopRequested(config)) break;
  }
  Debug(config, "ldap_simple_bind_s() bind returned 0x%x\n", static_cast<unsigned>(rc));
  if (rc == LDAP_SUCCESS) return ld;
  if (!cn_id.empty() && !StopRequested(config)) {
    // A failed simple bind may have closed the session; start afresh.
    ld.reset(OpenConnection(server, port, config));
    if (!ld) return nullptr;
    rc = NegotiateBind(ld.get(), cn_id, domain, password);
    Debug(config, "ldap_bind_s() bind returned 0x%x\n", static_cast<unsigned>(rc));
    if (rc == LDAP_SUCCESS) return ld;
  }
  return nullptr;
}

// ASCII-lower-cased LDAPv3 form of a DN, or empty when it does not parse.
std::string NormalizedDn(const std::string& dn) {
  char* out = nullptr;
  if (ldap_dn_normalize(dn.c_str(), LDAP_DN_FORMAT_LDAP, &out, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS ||
      out == nullptr) {
    return {};
  }
  std::string s = platform::LowerCopy(out);
  ldap_memfree(out);
  return s;
}

// A DN that a user gives as login id is bound only when it is the DN of an
// entry that the configured user search finds: an entry below the domain's
// base DN that matches the user filter.
bool IsUserEntryDn(const LdapQuery& query, const LdapConfig& config) {
  std::string dn = NormalizedDn(query.bind_id);
  if (dn.empty()) return false;
  std::string base = NormalizedDn(LdapDomainBaseDN(config, query.domain));
  if (!base.empty() && dn != base &&
      !(dn.size() > base.size() + 1 && dn.compare(dn.size() - base.size(), base.size(), base) == 0 &&
        dn[dn.size() - base.size() - 1] == ',')) {
    return false;
  }
  LdapConnection ld = ConnectLDAPAdmin(query, config);
  if (!ld) return false;
  std::string filter = config.schema_filter.empty() ? "(objectClass=*)" : config.schema_filter;
  char no_attrs[] = LDAP_NO_ATTRS;
  char* attrs[] = {no_attrs, nullptr};
  LDAPMessage* res = nullptr;
  int rc = ldap_search_ext_s(ld.get(), query.bind_id.c_str(), LDAP_SCOPE_BASE, filter.c_str(), attrs, 0,
                             nullptr, nullptr, nullptr, 0, &res);
  bool found = rc == LDAP_SUCCESS && ldap_count_entries(ld.get(), res) == 1;
  if (res != nullptr) ldap_msgfree(res);
  return found;
}

}  // namespace

void LdapUnbind::operator()(LDAP* ld) const {
  if (ld != nullptr) ldap_unbind_ext_s(ld, nullptr, nullptr);
}

std::string EscapeLdapFilterValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
      out += '\\';
      platform::AppendLowerHex(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string EscapeLdapDnValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    bool special = c == '"' || c == '+' || c == ',' || c == ';' || c == '<' || c == '>' || c == '\\' ||
                   c == '=' || (i == 0 && (c == ' ' || c == '#')) || (i + 1 == value.size() && c == ' ');
    if (c < 0x20 || c == 0x7f) {
      out += '\\';
      platform::AppendLowerHex(out, c);
    } else if (special) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string LdapUserFilter(const LdapConfig& config, std::string_view id) {
  std::string filter = config.schema_filter;
  if (filter.size() >= 2 && filter.compare(filter.size() - 2, 2, "))") == 0) {
    filter.pop_back();
    filter += "(" + config.schema_id + "=" + EscapeLdapFilterValue(id) + "))";
  }
  return filter;
}

std::string LdapDomainBaseDN(const LdapConfig& config, std::string_view domain) {
  if (UsableValueName(domain)) {
    std::optional<std::string> bdn = platform::RegReadString(kBaseDnKey, mirror::WithReservedPrefix(domain));
    if (bdn && !bdn->empty()) return *bdn;
  }
  return config.schema_dc;
}

LdapConnection ConnectLDAP(const LdapQuery& query, const LdapConfig& config) {
  std::string name;
  std::string_view cn_id;
  if (IsCnId(query.bind_id)) {
    name = query.bind_id;
    cn_id = query.bind_id;
  } else if (!query.bind_id.empty()) {
    GetLDAPUserDN(query, query.bind_id, query.domain, config, &name);
    if (name.empty()) {
      name = config.schema_rdn + "=" + EscapeLdapDnValue(query.bind_id) + "," +
             LdapDomainBaseDN(config, query.domain);
    }
  }
  return BindWithRetries(query.server, query.port, name, query.password, cn_id, query.domain, config);
}

LdapConnection ConnectLDAPAdmin(const LdapQuery& where, const LdapConfig& config) {
  // The administrator's id is not looked up: a "cn=" id is taken as it is
  // and any other becomes "<rdn>=<id>,<base DN of no domain>".
  std::string name = config.admin_id;
  if (!name.empty() && !IsCnId(name))
    name = config.schema_rdn + "=" + EscapeLdapDnValue(config.admin_id) + "," + LdapDomainBaseDN(config, "");
  LdapQuery admin = where;
  admin.domain.clear();
  return ConnectLDAPAs(admin, name, config.admin_password, config);
}

LdapConnection ConnectLDAPAs(const LdapQuery& where, const std::string& bind_dn, const std::string& password,
                             const LdapConfig& config) {
  const std::string_view cn_id = IsCnId(bind_dn) ? std::string_view(bind_dn) : std::string_view();
  return BindWithRetries(where.server, where.port, bind_dn, password, cn_id, where.domain, config);
}

void GetLDAPUserDN(const LdapQuery& where, std::string_view id, std::string_view domain,
                   const LdapConfig& config, std::string* dn) {
  std::string base = LdapDomainBaseDN(config, domain);
  std::string filter = LdapUserFilter(config, id);
  LdapConnection ld = ConnectLDAPAdmin(where, config);
  if (!ld) return;
  char no_attrs[] = LDAP_NO_ATTRS;
  char* attrs[] = {no_attrs, nullptr};
  LDAPMessage* res = nullptr;
  int rc =
      ldap_search_ext_s(ld.get(), base.c_str(), LDAP_SCOPE_SUBTREE, filter.empty() ? nullptr : filter.c_str(),
                        attrs, 0, nullptr, nullptr, nullptr, 0, &res);
  if (rc == LDAP_SUCCESS) {
    if (LDAPMessage* e = ldap_first_entry(ld.get(), res)) {
      if (char* found = ldap_get_dn(ld.get(), e)) {
        Debug(config, "dn: %s\n", found);
        *dn = found;
        ldap_memfree(found);
      }
    }
  } else {
    Debug(config, "ldap_search_ext_s() failed with 0x%x.\n", static_cast<unsigned>(rc));
  }
  if (res != nullptr) ldap_msgfree(res);
}

int SearchLDAP(LdapQuery* query, const LdapConfig& config) {
  LdapConnection ld = ConnectLDAP(*query, config);
  if (!ld) return kLdapNoConnection;
  Debug(config, "user list...\n");
  LDAPMessage* res = nullptr;
  int rc = ldap_search_ext_s(ld.get(), query->base_dn.c_str(), LDAP_SCOPE_SUBTREE,
                             query->filter.empty() ? nullptr : query->filter.c_str(), nullptr, 0, nullptr,
                             nullptr, nullptr, 0, &res);
  if (rc != LDAP_SUCCESS) {
    Debug(config, "ldap_search_ext_s() failed with 0x%x.\n", static_cast<unsigned>(rc));
    if (res != nullptr) ldap_msgfree(res);
    // Kept apart from the found / no entry results whatever the code.
    return rc > 0 ? -rc : rc;
  }
  int result = ldap_count_entries(ld.get(), res) > 0 ? kLdapFound : kLdapNoEntry;
  for (LDAPMessage* e = ldap_first_entry(ld.get(), res); e != nullptr; e = ldap_next_entry(ld.get(), e)) {
    if (char* dn = ldap_get_dn(ld.get(), e)) {
      Debug(config, "dn: %s\n", dn);
      ldap_memfree(dn);
    }
    if (!query->wanted_attribute) break;
    const std::string& wanted = *query->wanted_attribute;
    BerElement* ber = nullptr;
    for (char* attr = ldap_first_attribute(ld.get(), e, &ber); attr != nullptr;
         attr = ldap_next_attribute(ld.get(), e, ber)) {
      if (wanted.empty() || EqualNoCase(attr, wanted)) {
        if (berval** vals = ldap_get_values_len(ld.get(), e, attr)) {
          if (vals[0] != nullptr) {
            std::string value(vals[0]->bv_val, vals[0]->bv_len);
            value.resize(std::strlen(value.c_str()));  // taken as text
            bool secret = EqualNoCase(attr, "userPassword") || EqualNoCase(attr, "unicodePwd");
            Debug(config, "%s: %s\n", attr, secret ? "****" : value.c_str());
            query->output = std::move(value);
          }
          ldap_value_free_len(vals);
        }
      }
      ldap_memfree(attr);
    }
    if (ber != nullptr) ber_free(ber, 0);
  }
  ldap_msgfree(res);
  return result;
}

int CheckLDAPUser(const LdapQuery& query, const LdapConfig& config) {
  // An empty password would make a simple bind an unauthenticated one,
  // which many servers accept as anonymous.
  if (query.password.empty()) {
    Debug(config, "id=<%s> ... NG.\n", query.bind_id.c_str());
    return 0;
  }
  if (query.bind_id.empty() || (IsCnId(query.bind_id) && !IsUserEntryDn(query, config))) {
    Debug(config, "id=<%s> ... NG.\n", query.bind_id.c_str());
    return 0;
  }
  LdapConnection ld = ConnectLDAP(query, config);
  if (!ld) {
    Debug(config, "id=<%s> ... NG.\n", query.bind_id.c_str());
    return 0;
  }
  Debug(config, "id=<%s> ... OK.\n", query.bind_id.c_str());
  return 1;
}

}  // namespace orvel::common
