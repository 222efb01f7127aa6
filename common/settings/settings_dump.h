// The settings dump a service writes at start: "---- regestry ----", one
// line per item, "-------------------". An item is a label left-justified in
// the program's label column, then its value; a label as long as the column
// or longer is followed by two blanks. The line of a setting whose feature
// is not available yet (pending_features.h) ends with " (not available
// yet)". Secrets never reach a dump: callers show "****" or the like.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/service/pending_features.h"
#include "common/settings/service_settings.h"

namespace orvel::common {

class SettingsDump {
 public:
  SettingsDump(std::size_t label_width, std::span<const PendingFeature> pending = {});

  void Item(std::string_view label, std::string_view value);
  void Number(std::string_view label, DWORD value);
  void OnOff(std::string_view label, DWORD value);
  // A line as it stands.
  void Line(std::string_view text);
  // One line per entry: a blank and the entry in double quotes.
  void Entries(const std::vector<std::string>& entries);
  // `head`, then for each entry a blank and the entry in double quotes.
  void EntriesOnOneLine(std::string_view head, const std::vector<std::string>& entries);

  // The lines so far and the closing line.
  std::vector<std::string> Finish();

 private:
  std::size_t label_width_;
  std::vector<PendingFeature> pending_;
  std::vector<std::string> lines_;
};

// Value texts the dumps share.
std::string OnOffText(DWORD value);   // "on" / "off"
std::string YesNoText(DWORD value);   // "yes" / "no"
std::string EnableText(DWORD value);  // "enable" / "disable"
// A timer: "on 300(s)", or "off 0(s)" for 0.
std::string TimerText(DWORD seconds);
// "40", or "0(Unlimited)".
std::string AcceptLimitText(DWORD limit);
// A socket buffer size: "default" below 1, else the size.
std::string SocketBufferText(DWORD size);
// AddressFamily: "IPv4" (0), "IPv4/6" (2), "IPv6" (any other value), as the
// listeners take it.
std::string AddressFamilyText(DWORD family);

// "User Manager" (the account source: "LDAP use", "NT use" or "TAV use")
// and "Membership" ("workgroup" when empty) or, for the own account
// database, "Account folder" ("current" when empty).
void DumpAccountSource(SettingsDump& dump, const AccountSourceSettings& s, bool ldap_in_use);
// "AD query retry", "AD Cache live time", and "LDAP query retry" when
// `show_ldap_retry`.
void DumpDirectoryRetries(SettingsDump& dump, const AccountSourceSettings& s, bool show_ldap_retry);
// "<over_ssl_label>" (yes or no: UsedSSL), "STARTTLS", "Certificate",
// "Private-Key", "Host IP version" and "Host Name(IPv6)" of a session
// server's settings record.
template <class R>
void DumpTlsAndHost(SettingsDump& dump, std::string_view over_ssl_label, const R& s) {
  dump.Item(over_ssl_label, YesNoText(s.used_ssl));
  dump.OnOff("STARTTLS", s.used_starttls);
  dump.Item("Certificate", s.certificate);
  dump.Item("Private-Key", s.private_key);
  dump.Item("Host IP version", AddressFamilyText(s.address_family));
  dump.Item("Host Name(IPv6)", s.host_name);
}
// "Min data rate", "Login timer" and "Address limit": what keeps slow or
// idle clients from holding a session server's places.
void DumpSessionLimits(SettingsDump& dump, const SessionLimitSettings& s);
// "<label> permit", then the listen entries when `by_entries`, or " all".
void DumpListenPermit(SettingsDump& dump, std::string_view label, bool by_entries,
                      const std::vector<std::string>& entries);

}  // namespace orvel::common
