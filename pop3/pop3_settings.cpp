#include "pop3/pop3_settings.h"

#include <cctype>

#include "common/account_db.h"
#include "common/mailbox_folder.h"
#include "common/service_state.h"
#include "common/startup_steps.h"
#include "common/tls_context.h"
#include "pop3/mailbox_path.h"
#include "pop3/pop3_log.h"

namespace orvel::pop3 {

namespace {

using common::SettingDef;
using common::SettingType;
using common::SettingValues;

constexpr std::string_view kT = common::kSettingsKey;
constexpr std::string_view kS = kServiceKey;
constexpr std::string_view kP = kParametersKey;
constexpr std::string_view kI = kImap4ServiceKey;

// The first reading of LDAP is kept apart: the second one overwrites "LDAP".
constexpr std::string_view kLdapFirst = "LDAP#first";
// MailExtension is read under the POP3 key first and then replaced by the
// IMAP4 server's value, which decides.
constexpr std::string_view kOwnExtension = "MailExtension#pop3";

constexpr SettingDef D(std::string_view key, std::string_view name, DWORD def) {
  return {.key = key, .name = name, .type = SettingType::kDword, .dword_default = def};
}
constexpr SettingDef S(std::string_view key, std::string_view name, std::string_view def,
                       std::size_t size) {
  return {.key = key, .name = name, .type = SettingType::kString, .text_default = def,
          .size = size};
}
constexpr SettingDef M(std::string_view key, std::string_view name, std::size_t size) {
  return {.key = key, .name = name, .type = SettingType::kMultiString, .size = size};
}

void KeepFirstLdap(SettingValues& v) { v.SetDword(kLdapFirst, v.Dword("LDAP")); }
void KeepOwnExtension(SettingValues& v) { v.SetString(kOwnExtension, v.String("MailExtension")); }

void WaitForMembership(SettingValues& v) {
  const std::string& folder = v.String("Membership");
  if (v.Dword("UserManager") == 0 && !folder.empty())
    common::WaitForFolder(folder, v.Dword("ReadyDriveTime"));
}

void FixMailInBoxDir(SettingValues& v) {
  const std::string fixed = common::NormalizeMailInBoxDir(v.String("MailInBoxDir"));
  v.SetString("MailInBoxDir", fixed);
  if (!fixed.starts_with('%')) common::WaitForFolder(fixed, v.Dword("ReadyDriveTime"));
}

void UpperAuthMode(SettingValues& v) {
  std::string mode = v.String("AUTHMode");
  for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  v.SetString("AUTHMode", mode);
}

bool HaveCertificateAndKey(const SettingValues& v) {
  return !v.String("Certificate").empty() && !v.String("Private-Key").empty();
}

const SettingDef kFirstBlock[] = {
    D(kT, "ReadyDriveTime", 5),
    S(kT, "MailSpoolDir", "%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL", 128),
    {.key = kT, .name = "LDAP", .type = SettingType::kDword, .after_read = KeepFirstLdap},
};

const SettingDef kSecondBlock[] = {
    D(kS, "ADFirstGet", 0),
    D(kS, "SecureLayOption", 3),
    S(kS, "SecuerLayCipher", "", 1024),
    D(kS, "LDAPRetryTime", 100),
    D(kS, "LDAPRetryMSec", 6000),
    D(kS, "ADRetryMSec", 1000),
    D(kS, "ADRetryTime", 10),
    D(kS, "Priority", 0),
    D(kS, "Timeout", 300),
    D(kS, "PassOverlapCheck", 0),
    D(kP, "ExclusiveAPOP", 0),
    D(kS, "APOPEnable", 1),
    D(kS, "AcceptLimit", 0),
    S(kS, "PasswordFile", "apop.dat", 128),
    D(kS, "HidesGreeting", 0),
    S(kS, "UseTimeFile", "usetime.dat", 128),
    D(kS, "AcceptlogEnabled", 0),
    {.key = kS, .name = "MailExtension", .type = SettingType::kString, .text_default = "MSG",
     .size = 32, .after_read = KeepOwnExtension},
    D(kS, "ListenMode", 0),
    M(kS, "ListenIP", 1024),
    D(kP, "PortNo", 110),
    D(kP, "Pop3LogEnabled", 0),
    D(kT, "UserManager", 1),
    D(kS, "SendDataBufferSize", 0),
    D(kS, "SendDataTimeout", 300),
    D(kT, "AddressFamily", 0),
    {.key = kT, .name = "Membership", .type = SettingType::kString, .size = 64,
     .after_read = WaitForMembership},
    D(kT, "LDAP", 0),
    D(kT, "LDAPPort", 389),
    S(kT, "LDAPAdminID", "", 256),
    {.key = kT, .name = "LDAPAdminPW", .type = SettingType::kString, .size = 256,
     .secret = true},
    S(kT, "LDAPSchemaRDN", "cn", 256),
    S(kT, "LDAPSchemaDC", "", 256),
    S(kT, "LDAPSchemaID", "", 256),
    S(kT, "LDAPSchemaFilter", "", 256),
    S(kT, "LDAPSchemaHome", "", 256),
    S(kT, "ReservedWords", "@", 256),
    D(kS, "SortMsgList", 0),
    D(kT, "POP3Share", 0),
    S(kI, "MailExtension", "MSG", 32),
    S(kT, "HostName", "", 256),
    M(kT, "DomainNamesAreLocal", 16384),
    {.key = kT, .name = "MailInBoxDir", .type = SettingType::kString,
     .text_default = "%HOME%/INETMAIL/INBOX", .size = 260, .after_read = FixMailInBoxDir},
    S(kT, "MailGroup", "ZEBUsers", 128),
    D(kS, "UsedSSL", 0),
    S(kS, "Certificate", "", 256),
    S(kS, "Private-Key", "", 256),
    {.key = kS, .name = "UsedSTARTTLS", .type = SettingType::kDword, .dword_default = 1,
     .read_if = HaveCertificateAndKey},
    D(kS, "ADCashLiveTime", 0),
    S(kS, "ImagePath", "", 256),
    S(kP, "MailQueueDir", "incoming", 128),
    D(kS, "AuthLockOut", 0),
    D(kS, "AuthLockOutTime", 0),
    D(kS, "IPLockOut", 0),
    D(kS, "IPLockOutTime", 0),
    D(kS, "IPLockOutSPTime", 0),
    D(kS, "AUTH", 1),
    {.key = kS, .name = "AUTHMode", .type = SettingType::kString,
     .text_default = "PLAIN LOGIN CRAM-MD5", .size = 256, .after_read = UpperAuthMode},
};

std::string OnOff(DWORD value) { return value != 0 ? "on" : "off"; }
std::string Label(std::string_view label) { return common::PadLabel(label, 21); }

}  // namespace

std::span<const SettingDef> FirstBlockSettings() { return kFirstBlock; }
std::span<const SettingDef> SecondBlockSettings() { return kSecondBlock; }

const Pop3Settings& Settings() { return MutableSettings(); }

Pop3Settings& MutableSettings() {
  static Pop3Settings* settings = new Pop3Settings();
  return *settings;
}

void DeriveSettings(Pop3Settings& s) {
  const SettingValues& v = s.values;
  s.ldap_first = v.Has(kLdapFirst) ? v.Dword(kLdapFirst) : v.Dword("LDAP");
  s.ldap_flag = (s.ldap_first != 0 && v.Dword("LDAP") != 0) ? 1 : 0;
  s.tls_options = common::TlsOptionMask(v.Dword("SecureLayOption"));
  s.listen_ip = v.List("ListenIP");
  s.listen_ip_text.clear();
  for (const std::string& entry : s.listen_ip) {
    if (!s.listen_ip_text.empty()) s.listen_ip_text += ' ';
    s.listen_ip_text += entry;
  }

  s.timeout = v.Dword("Timeout");
  s.pass_overlap_check = v.Dword("PassOverlapCheck");
  s.exclusive_apop = v.Dword("ExclusiveAPOP");
  s.apop_enable = v.Dword("APOPEnable");
  s.accept_limit = v.Dword("AcceptLimit");
  s.hides_greeting = v.Dword("HidesGreeting");
  s.acceptlog_enabled = v.Dword("AcceptlogEnabled");
  s.mail_extension = v.String("MailExtension");
  if (s.mail_extension.empty()) s.mail_extension = "MSG";
  s.listen_mode = v.Dword("ListenMode");
  s.port_no = v.Dword("PortNo");
  s.pop3log_enabled = v.Dword("Pop3LogEnabled");
  s.user_manager = v.Dword("UserManager");
  s.send_data_buffer_size = v.Dword("SendDataBufferSize");
  s.send_data_timeout = v.Dword("SendDataTimeout");
  s.address_family = v.Dword("AddressFamily");
  s.host_name = v.String("HostName");
  s.domain_names_are_local = v.List("DomainNamesAreLocal");
  s.sort_msg_list = v.Dword("SortMsgList");
  s.pop3_share = v.Dword("POP3Share");
  s.used_ssl = v.Dword("UsedSSL");
  s.certificate = v.String("Certificate");
  s.private_key = v.String("Private-Key");
  s.secuer_lay_cipher = v.String("SecuerLayCipher");
  // STLS needs both files, whatever UsedSTARTTLS says.
  s.used_starttls = (!s.certificate.empty() && !s.private_key.empty()) ? v.Dword("UsedSTARTTLS") : 0;
  s.ip_lock_out = v.Dword("IPLockOut");
  s.auth = v.Dword("AUTH");
  s.auth_mode = v.String("AUTHMode");

  common::MailboxSettings& m = s.mailbox;
  m.mail_in_box_dir = v.String("MailInBoxDir");
  if (m.mail_in_box_dir.empty()) m.mail_in_box_dir = common::NormalizeMailInBoxDir("");
  m.domain_names_are_local = s.domain_names_are_local;
  m.use_time_file = v.String("UseTimeFile");
  m.password_file = v.String("PasswordFile");
  m.program_folder = s.program_folder;
  m.domain_ip_key = "Pop3IP";
  m.percent_separator = true;

  s.lockout = common::LockoutConfigFor(common::LockoutService::kPop3, s.program_folder, s.spool_root);
  common::ReadLockoutSettings(v, s.lockout);
  s.lockout.stop = &common::ServiceStopFlag();

  common::AccountSettings& a = s.accounts;
  a = common::AccountSettingsFor(common::kPop3Accounts);
  common::ReadAccountSettings(v, a);
  a.user_manager = s.user_manager;
  a.ldap_flag = s.ldap_flag;
  a.program_folder = s.program_folder;
  common::UseServiceStopAndConsole(a);
  a.trace = [](std::string_view text) { Pop3Trace(0, text); };
  common::IdCacheConfig cache = common::AccountCacheConfig(
      common::kPop3Accounts, s.spool_root, s.clustering != 0, s.computer_name,
      v.Dword("ADCashLiveTime"));
  cache.stop = &common::ServiceStopFlag();
  cache.trace = [](std::string_view text) { Pop3Trace(0, text); };
  if (cache.live_time > 0) a.id_cache = std::make_shared<common::IdCache>(std::move(cache));
  a.lockout = &s.lockout;
  a.off_marker = "$offpop3";
  a.use_time_file = m.use_time_file;
  a.mailbox_folder = [](std::string_view user, std::string_view local_ip, std::string& folder) {
    return GetPop3BaseDirectory(user, local_ip, folder);
  };

  m.get_user_home = [](std::string_view user, std::string_view domain, std::string& home) {
    return common::GetUserHome(Settings().accounts, user, domain, home);
  };
}

std::vector<std::string> SettingsDumpLines(const Pop3Settings& s) {
  const SettingValues& v = s.values;
  std::vector<std::string> out;
  auto add = [&](std::string_view label, const std::string& text) {
    out.push_back(Label(label) + text);
  };
  auto number = [](DWORD n) { return std::to_string(n); };

  out.emplace_back("---- regestry ----");
  add("Priority", number(v.Dword("Priority")));
  const DWORD user_manager = v.Dword("UserManager");
  add("User Manager", user_manager == 0 ? "TAV use" : (s.ldap_flag != 0 ? "LDAP use" : "NT use"));
  const std::string& membership = v.String("Membership");
  if (user_manager != 0) {
    add("Membership", membership.empty() ? "workgroup" : membership);
  } else {
    add("Account folder", membership.empty() ? "current" : membership);
  }
  add("AD query retry",
      number(v.Dword("ADRetryMSec")) + "(ms) x " + number(v.Dword("ADRetryTime")) + "(time)");
  add("AD Cache live time", number(v.Dword("ADCashLiveTime")) + "(s)");
  if (s.ldap_flag != 0) {
    add("LDAP query retry",
        number(v.Dword("LDAPRetryMSec")) + "(ms) x " + number(v.Dword("LDAPRetryTime")) + "(time)");
  }
  add("POP3 over SSL", s.used_ssl != 0 ? "yes" : "no");
  add("STARTTLS", OnOff(s.used_starttls));
  add("Certificate", s.certificate);
  add("Private-Key", s.private_key);
  add("Host IP version", s.address_family == 0 ? "IPv4" : (s.address_family == 1 ? "IPv6" : "IPv4/6"));
  add("Host Name(IPv6)", s.host_name);
  add("Accept limit", number(s.accept_limit) + (s.accept_limit == 0 ? "(Unlimited)" : ""));
  add("Recv Data Timer", OnOff(s.timeout) + " " + number(s.timeout) + "(s)");
  add("Send Data Timer", OnOff(s.send_data_timeout) + " " + number(s.send_data_timeout) + "(s)");
  const auto buffer = static_cast<std::int32_t>(s.send_data_buffer_size);
  add("Send socket buff", buffer < 1 ? std::string("default") : std::to_string(buffer));
  add("Pop3 IP", "permit");
  if (s.listen_mode == 1) {
    for (const std::string& entry : s.listen_ip) out.push_back(" \"" + entry + "\"");
  } else {
    out.emplace_back(" all");
  }
  add("Pop3 Port", number(s.port_no));
  add("MailGroup", "\"" + v.String("MailGroup") + "\"");
  add("MailSpoolDir", s.spool_root);
  add("MailBoxDir", s.mailbox.mail_in_box_dir);
  add("MailDataExtension", "*." + s.mail_extension);
  add("Program Path", s.program_folder);
  add("APOP Password File", s.mailbox.password_file);
  add("Greeting messages", s.hides_greeting != 0 ? "hide" : "show");
  add("Use time File", s.mailbox.use_time_file);
  add("APOP command", s.apop_enable != 0 ? "enable" : "disable");
  add("APOP mode", OnOff(s.exclusive_apop));
  add("AcceptPop3Log", OnOff(s.acceptlog_enabled));
  add("Pop3Log", OnOff(s.pop3log_enabled));
  out.emplace_back("-------------------");
  return out;
}

}  // namespace orvel::pop3
