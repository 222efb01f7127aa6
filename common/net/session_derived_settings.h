// The values a session server (the receiver, POP3, IMAP4) works out from
// the settings it shares with the others, once they are read: one place,
// so the three servers cannot drift in what "LDAP on" or a TLS exclusion
// means.
#pragma once

#include <string>

#include "common/net/tls_context.h"

namespace orvel::common {

// ldap_flag: LDAP is used only when both readings of LDAP are non-zero.
// tls_options: the OpenSSL options for SecureLayOption.
// listen_ip_text (where the record keeps one): the ListenIP entries joined
// with single blanks.
template <class ServerSettings>
void DeriveSessionSettings(ServerSettings& s) {
  s.ldap_flag = (s.ldap_first != 0 && s.ldap != 0) ? 1 : 0;
  s.tls_options = TlsOptionMask(s.secure_lay_option);
  if constexpr (requires { s.listen_ip_text; }) {
    s.listen_ip_text.clear();
    for (const std::string& entry : s.listen_ip) {
      if (!s.listen_ip_text.empty()) s.listen_ip_text += ' ';
      s.listen_ip_text += entry;
    }
  }
}

}  // namespace orvel::common
