/*
 * Collects the lines of a settings dump in memory and turns raw setting values into the texts
 * shown there. The constructor puts in the opening line, the member functions append in call
 * order, and Finish hands back the result with the closing line; nothing is output here. Labelled
 * values pass through Item, which alone does the padding and the mark for pending features, so
 * text added by Line or the entry functions never carries that mark.
 */
#include "common/settings/settings_dump.h"

#include <cstdint>

namespace orvel::common {

namespace {

constexpr std::string_view kFirstLine = "---- regestry ----";
constexpr std::string_view kLastLine = "-------------------";
constexpr std::string_view kNotAvailable = " (not available yet)";

}  // namespace

// The entries are copied out of the span, so the caller's array need not outlive this call.
SettingsDump::SettingsDump(std::size_t label_width, std::span<const PendingFeature> pending)
    : label_width_(label_width), pending_(pending.begin(), pending.end()) {
  lines_.emplace_back(kFirstLine);
}

void SettingsDump::Item(std::string_view label, std::string_view value) {
  std::string line(label);
  // The comparison also keeps the unsigned subtraction from wrapping. In a column of 20, "Login
  // timer" (11 characters) gets 9 blanks, while a label of 20 gets 2.
  line.append(line.size() < label_width_ ? label_width_ - line.size() : 2, ' ');
  line += value;
  for (const PendingFeature& feature : pending_) {
    // The label must match exactly, including case. An empty dump_label matches nothing, and the
    // break keeps the mark single when two features name the same label.
    if (!feature.dump_label.empty() && feature.dump_label == label) {
      line += kNotAvailable;
      break;
    }
  }
  lines_.push_back(std::move(line));
}

void SettingsDump::Number(std::string_view label, DWORD value) { Item(label, std::to_string(value)); }

void SettingsDump::OnOff(std::string_view label, DWORD value) { Item(label, OnOffText(value)); }

void SettingsDump::Line(std::string_view text) { lines_.emplace_back(text); }

void SettingsDump::Entries(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) lines_.push_back(" \"" + entry + "\"");
}

void SettingsDump::EntriesOnOneLine(std::string_view head, const std::vector<std::string>& entries) {
  std::string line(head);
  for (const std::string& entry : entries) line += " \"" + entry + "\"";
  lines_.push_back(std::move(line));
}

std::vector<std::string> SettingsDump::Finish() {
  // Works on a copy: the closing line does not enter lines_, so a second call, even after further
  // items, still ends with just one.
  std::vector<std::string> out = lines_;
  out.emplace_back(kLastLine);
  return out;
}

std::string OnOffText(DWORD value) { return value != 0 ? "on" : "off"; }
std::string YesNoText(DWORD value) { return value != 0 ? "yes" : "no"; }
std::string EnableText(DWORD value) { return value != 0 ? "enable" : "disable"; }

std::string TimerText(DWORD seconds) {
  // Shown as signed, so a stored 4294967295 reads "on -1(s)".
  return OnOffText(seconds) + " " + std::to_string(static_cast<std::int32_t>(seconds)) + "(s)";
}

std::string AcceptLimitText(DWORD limit) { return std::to_string(limit) + (limit == 0 ? "(Unlimited)" : ""); }

void DumpSessionLimits(SettingsDump& dump, const SessionLimitSettings& s) {
  dump.Item("Min data rate", s.min_data_rate != 0 ? std::to_string(s.min_data_rate) + "(byte/sec)" : "off");
  dump.Item("Login timer", TimerText(s.login_timeout));
  dump.Item("Address limit", AcceptLimitText(s.accept_limit_per_address));
}

std::string SocketBufferText(DWORD size) {
  // Values from 0x80000000 up turn negative here and so count as "default", just like 0; 8192
  // gives "8192".
  const auto signed_size = static_cast<std::int32_t>(size);
  return signed_size < 1 ? std::string("default") : std::to_string(signed_size);
}

std::string AddressFamilyText(DWORD family) {
  if (family == 0) return "IPv4";
  return family == 2 ? "IPv4/6" : "IPv6";
}

void DumpAccountSource(SettingsDump& dump, const AccountSourceSettings& s, bool ldap_in_use) {
  // The membership field has two meanings: a folder when user_manager is 0, otherwise a group
  // name. ldap_in_use matters only in the second case.
  if (s.user_manager == 0) {
    dump.Item("User Manager", "TAV use");
    dump.Item("Account folder", s.membership.empty() ? "current" : s.membership);
    return;
  }
  dump.Item("User Manager", ldap_in_use ? "LDAP use" : "NT use");
  dump.Item("Membership", s.membership.empty() ? "workgroup" : s.membership);
}

void DumpDirectoryRetries(SettingsDump& dump, const AccountSourceSettings& s, bool show_ldap_retry) {
  // With 1000 and 10 this gives "1000(ms) x 10(time)"; the wait comes first, then the count.
  auto retry = [](DWORD msec, DWORD times) {
    return std::to_string(msec) + "(ms) x " + std::to_string(times) + "(time)";
  };
  dump.Item("AD query retry", retry(s.ad_retry_msec, s.ad_retry_time));
  dump.Item("AD Cache live time", std::to_string(s.ad_cash_live_time) + "(s)");
  if (show_ldap_retry) dump.Item("LDAP query retry", retry(s.ldap_retry_msec, s.ldap_retry_time));
}

void DumpListenPermit(SettingsDump& dump, std::string_view label, bool by_entries,
                      const std::vector<std::string>& entries) {
  dump.Item(label, "permit");
  // With by_entries set and an empty list, the permit line stands alone; without it, entries is
  // ignored. The blank in " all" lines it up with the quoted entries.
  if (by_entries) {
    dump.Entries(entries);
  } else {
    dump.Line(" all");
  }
}

}  // namespace orvel::common
