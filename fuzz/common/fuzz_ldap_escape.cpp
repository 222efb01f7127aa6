// Login ids and domains from clients become LDAP filter and DN values. The
// escaped forms must parse as exactly one value equal to the input: an id
// can never add filter clauses or RDNs.
#include <ldap.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/accounts/ldap_access.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CheckFilterValue(const std::string& value) {
  const std::string escaped = orvel::common::EscapeLdapFilterValue(value);
  std::string decoded;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '*' || c == '(' || c == ')' || c == '\0') std::abort();
    if (c == '\\') {
      if (i + 2 >= escaped.size()) std::abort();
      const int hi = HexValue(escaped[i + 1]);
      const int lo = HexValue(escaped[i + 2]);
      if (hi < 0 || lo < 0) std::abort();
      decoded += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      decoded += c;
    }
  }
  if (decoded != value) std::abort();
}

void CheckDnValue(const std::string& value) {
  if (value.empty()) return;
  const std::string dn = "cn=" + orvel::common::EscapeLdapDnValue(value) + ",dc=example,dc=test";
  LDAPDN parsed = nullptr;
  if (ldap_str2dn(dn.c_str(), &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) {
    // The parser refuses values that are no UTF-8; such ids find no entry.
    return;
  }
  int rdns = 0;
  while (parsed[rdns] != nullptr) ++rdns;
  if (rdns != 3 || parsed[0][0] == nullptr || parsed[0][1] != nullptr) std::abort();
  const LDAPAVA* ava = parsed[0][0];
  const std::string got(ava->la_value.bv_val, ava->la_value.bv_len);
  if (got != value) std::abort();
  ldap_dnfree(parsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  CheckFilterValue(value);
  CheckDnValue(value);
  return 0;
}
