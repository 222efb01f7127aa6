#include "receiver/receiver_settings.h"

#include <cinttypes>
#include <cstdio>

#include "common/mailbox_folder.h"
#include "common/settings_access.h"
#include "common/startup_steps.h"
#include "common/tls_context.h"
#include "receiver/receiver_accounts.h"

namespace orvel::receiver {

namespace {

using common::SettingDef;
using common::SettingType;
using common::SettingValues;

constexpr std::string_view kT = common::kSettingsKey;
constexpr std::string_view kS = kServiceKey;
constexpr std::string_view kP = kParametersKey;
constexpr std::string_view kN = kTcpipKey;

// The first reading of LDAP is kept apart: the second one (made only when
// the first is non-zero) overwrites "LDAP".
constexpr std::string_view kLdapFirst = "LDAP#first";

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
bool FirstLdapSet(const SettingValues& v) { return v.Dword(kLdapFirst) != 0; }

// The account database's folder must be reachable before accounts are read.
void WaitForMembership(SettingValues& v) {
  const std::string& folder = v.String("Membership");
  if (v.Dword("UserManager") == 0 && !folder.empty()) {
    common::WaitForFolder(folder, v.Dword("ReadyDriveTime"));
  }
}

void FixMailInBoxDir(SettingValues& v) {
  const std::string fixed = common::NormalizeMailInBoxDir(v.String("MailInBoxDir"));
  v.SetString("MailInBoxDir", fixed);
  if (!fixed.starts_with('%')) common::WaitForFolder(fixed, v.Dword("ReadyDriveTime"));
}

bool HaveCertificateAndKey(const SettingValues& v) {
  return !v.String("Certificate").empty() && !v.String("Private-Key").empty();
}
DWORD StartTlsDefault(const SettingValues& v) { return HaveCertificateAndKey(v) ? 1 : 0; }

DWORD RejectResDefault(const SettingValues& v) {
  return v.Dword("MailApprovalRevers") != 0 ? 1 : 0;
}

bool SpoolIsUncPath(const SettingValues& v) { return v.String("MailSpoolDir").starts_with('\\'); }
std::string ProgramFolderDefault(const SettingValues&) { return common::ServiceProgramFolder(); }

const SettingDef kFirstBlock[] = {
    D(kT, "ReadyDriveTime", 5),
    S(kT, "MailSpoolDir", "%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL", 128),
    D(kT, "MailApproval", 0),
    D(kT, "MailApprovalHtml", 0),
    D(kT, "MailApprovalRevers", 0),
    D(kT, "MailApprovalWebOnly", 0),
    D(kT, "MailApprovalReversType", 0),
    S(kT, "MailApprovalReversFrom", "", 256),
    {.key = kT, .name = "LDAP", .type = SettingType::kDword, .after_read = KeepFirstLdap},
    D(kT, "LGWAN", 0),
    D(kT, "LGWANCHGHEADER", 1),
    D(kT, "MILTER", 0),
    D(kT, "MILTERMACRO", 1),
    S(kT, "MILTERMACROSCONNECT", "j, {client_addr}", 256),
    S(kT, "MILTERMACROSHELO", "j, {client_addr}", 256),
    S(kT, "MILTERMACROSENVFROM", "{mail_host}, {mail_addr}, {client_addr}", 256),
    S(kT, "MILTERMACROSENVRCPT", "{rcpt_host}, {rcpt_addr}, {client_addr}", 256),
    S(kT, "MILTERMACROSEOM", "i, {client_addr}", 256),
    D(kT, "DISCARDMAIL", 0),
    D(kT, "LISTENADDRPRI", 1),
};

const SettingDef kSecondBlock[] = {
    D(kT, "URIRBLDepath", 2),
    D(kT, "MailFilterUp", 0),
    D(kT, "VLog", 0),
    D(kS, "SecureLayOption", 3),
    S(kS, "SecuerLayCipher", "", 1024),
    D(kS, "LDAPRetryTime", 100),
    D(kS, "LDAPRetryMSec", 6000),
    D(kS, "ADRetryMSec", 1000),
    D(kS, "ADRetryTime", 10),
    D(kS, "SpoolFsSync", 0),
    S(kS, "ThirdPartyModeule", "", 256),
    D(kS, "PatternOfTheOnce", 500),
    D(kS, "Priority", 0),
    D(kS, "Timeout", 300),
    D(kP, "PortNo", 25),
    D(kP, "MailInlogEnabled", 0),
    D(kT, "UserManager", 1),
    D(kT, "Vrfy", 1),
    {.key = kT, .name = "Membership", .type = SettingType::kString, .size = 64,
     .after_read = WaitForMembership},
    {.key = kT, .name = "LDAP", .type = SettingType::kDword, .read_if = FirstLdapSet},
    D(kT, "LDAPPort", 389),
    S(kT, "LDAPAdminID", "", 256),
    {.key = kT, .name = "LDAPAdminPW", .type = SettingType::kString, .size = 256,
     .secret = true},
    S(kT, "LDAPSchemaRDN", "cn", 256),
    S(kT, "LDAPSchemaDC", "", 256),
    S(kT, "LDAPSchemaFilter", "", 256),
    S(kT, "LDAPSchemaID", "", 256),
    S(kT, "LDAPSchemaHome", "", 256),
    S(kT, "ReservedWords", "@", 256),
    D(kS, "SendDataTimeout", 300),
    D(kS, "RecvDataBufferSize", 0),
    D(kT, "AddressFamily", 0),
    S(kT, "HostName", "", 256),
    M(kT, "DomainNamesAreLocal", 16384),
    M(kT, "MailInCopy", 4096),
    D(kT, "MailInMaxSize", 0),
    D(kT, "MailInBoxSizeHigh", 0),
    D(kT, "MailInBoxSize", 0),
    D(kT, "RCPTMaximum", 0),
    {.key = kT, .name = "MailInBoxDir", .type = SettingType::kString,
     .text_default = "%HOME%/INETMAIL/INBOX", .size = 260, .after_read = FixMailInBoxDir},
    D(kT, "LastMsgId", 0),
    S(kT, "MailGroup", "ZEBUsers", 256),
    D(kS, "AcceptLimit", 0),
    S(kS, "PasswordFile", "apop.dat", 128),
    D(kS, "HidesGreeting", 0),
    S(kS, "UseSMTPFile", "$offsmtp", 128),
    S(kS, "UseTimeFile", "usetime.dat", 128),
    S(kS, "SenderPermitFile", "sender.dat", 128),
    D(kS, "ListenMode", 0),
    M(kS, "ListenIP", 1024),
    D(kS, "AcceptlogEnabled", 0),
    S(kS, "ImagePath", "", 256),
    S(kP, "MailQueueDir", "incoming", 128),
    S(kS, "MailBackupExtension", "EML", 256),
    D(kS, "MailBackup", 0),
    S(kS, "MailBackupDir", "", 256),
    S(kT, "ReciverPermitFile", "reciver.dat", 128),
    S(kT, "ReciverPermitBlackFile", "reciverblackaddr.dat", 128),
    S(kT, "ReciverPermitWhiteFile", "reciverwhiteaddr.dat", 128),
    S(kT, "ReciverPermitBlackWordFile", "reciverblackword.dat", 128),
    S(kT, "ReciverPermitWhiteWordFile", "reciverwhiteword.dat", 128),
    S(kT, "MailApprovalMailTo", "?", 16),
    S(kT, "MailApprovalMID", "@", 16),
    D(kT, "MailApprovalLog", 1),
    D(kT, "MailApprovalLogLevel", 1),
    S(kT, "MailApprovalDir", "approval", 256),
    S(kT, "MailApprovalManager", "approval", 256),
    D(kT, "MailApprovalNum", 2),
    D(kT, "MailApprovalDepath", 1),
    D(kT, "MailApprovalRes", 1),
    {.key = kT, .name = "MailApprovalRejectRes", .type = SettingType::kDword,
     .dword_default_from = RejectResDefault},
    S(kT, "MailApprovalDomain", "", 256),
    D(kT, "SetProxyUserType", 1),
    D(kT, "MailApprovalNotification", 0),
    D(kT, "MailApprovalCodepage", 932),
    D(kT, "HaveDomain", 1),
    D(kS, "MovefileRetry", 30000),
    D(kS, "ConfirmReversDNS", 0),
    D(kS, "OnSPF", 0),
    S(kS, "DomainAUTHSPF", "", 256),
    S(kN, "NameServer", "", 256),
    D(kS, "OnDKIM", 0),
    S(kS, "DomainAUTHDKIM", "", 256),
    D(kS, "8BITMIME", 0),
    D(kS, "SMTPAUTHOnly", 0),
    D(kS, "FROMSecLevel", 0),
    S(kS, "SMTPAUTHMode", "NO", 64),
    D(kS, "UsedSSL", 0),
    S(kS, "Certificate", "", 256),
    S(kS, "Private-Key", "", 256),
    {.key = kS, .name = "UsedSTARTTLS", .type = SettingType::kDword, .dword_default = 1,
     .dword_default_from = StartTlsDefault, .read_if = HaveCertificateAndKey},
    D(kS, "ADCashLiveTime", 0),
    D(kS, "Trace", 0),
    D(kS, "VirusCheck", 0),
    D(kS, "VirusDoubtfulCheck", 0),
    D(kS, "VirusMailSize", 1024000),
    D(kS, "AuthLockOut", 0),
    D(kS, "AuthLockOutTime", 0),
    D(kS, "IPLockOut", 0),
    D(kS, "IPLockOutTime", 0),
    D(kS, "IPLockOutSPTime", 0),
    D(kS, "FTM", 0),
    D(kS, "FTMExpire", 10),
    D(kS, "FTMLength", 16),
    D(kS, "FTMMargin", 95),
    D(kS, "Received", 20),
    {.key = kT, .name = "MailTempDir", .type = SettingType::kString, .size = 256,
     .text_default_from = ProgramFolderDefault, .read_if = SpoolIsUncPath},
};

std::string CutAtLineEnd(std::string text) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

std::string OnOff(DWORD value) { return value != 0 ? "on" : "off"; }
std::string YesNo(DWORD value) { return value != 0 ? "yes" : "no"; }
std::string Enable(DWORD value) { return value != 0 ? "enable" : "disable"; }

std::string Label(std::string_view label) { return common::PadLabel(label, 21); }

}  // namespace

std::span<const SettingDef> FirstBlockSettings() { return kFirstBlock; }
std::span<const SettingDef> SecondBlockSettings() { return kSecondBlock; }

const ReceiverSettings& Settings() { return MutableSettings(); }

ReceiverSettings& MutableSettings() {
  static ReceiverSettings* settings = new ReceiverSettings();
  return *settings;
}

void DeriveSettings(ReceiverSettings& s) {
  const SettingValues& v = s.values;
  s.ldap_first = v.Dword(kLdapFirst);
  s.ldap_flag = (s.ldap_first != 0 && v.Dword("LDAP") != 0) ? 1 : 0;
  s.tls_options = common::TlsOptionMask(v.Dword("SecureLayOption"));

  s.listen_ip = v.List("ListenIP");
  s.listen_ip_text.clear();
  for (const std::string& entry : s.listen_ip) {
    if (!s.listen_ip_text.empty()) s.listen_ip_text += ' ';
    s.listen_ip_text += entry;
  }
  s.dns_servers = platform::ParseNameServers(CutAtLineEnd(v.String("NameServer")));

  s.timeout = v.Dword("Timeout");
  s.send_data_timeout = v.Dword("SendDataTimeout");
  s.recv_data_buffer_size = v.Dword("RecvDataBufferSize");
  s.port_no = v.Dword("PortNo");
  s.address_family = v.Dword("AddressFamily");
  s.host_name = v.String("HostName");
  s.domain_names_are_local = v.List("DomainNamesAreLocal");
  s.listen_mode = v.Dword("ListenMode");
  s.listen_addr_pri = v.Dword("LISTENADDRPRI");
  s.accept_limit = v.Dword("AcceptLimit");
  s.hides_greeting = v.Dword("HidesGreeting");
  s.acceptlog_enabled = v.Dword("AcceptlogEnabled");
  s.vlog = v.Dword("VLog");
  s.confirm_revers_dns = v.Dword("ConfirmReversDNS");
  s.ip_lock_out = v.Dword("IPLockOut");
  s.milter = v.Dword("MILTER");
  s.used_ssl = v.Dword("UsedSSL");
  s.used_starttls = v.Dword("UsedSTARTTLS");
  s.certificate = v.String("Certificate");
  s.private_key = v.String("Private-Key");
  s.secuer_lay_cipher = v.String("SecuerLayCipher");
  s.eight_bit_mime = v.Dword("8BITMIME");
  s.mail_in_max_size = v.Dword("MailInMaxSize");
  s.smtp_auth_mode = v.String("SMTPAUTHMode");
  s.vrfy = v.Dword("Vrfy");

  common::MailboxSettings& m = s.mailbox;
  m.mail_in_box_dir = v.String("MailInBoxDir");
  m.domain_names_are_local = s.domain_names_are_local;
  m.use_smtp_file = v.String("UseSMTPFile");
  m.use_time_file = v.String("UseTimeFile");
  m.sender_permit_file = v.String("SenderPermitFile");
  m.reciver_permit_file = v.String("ReciverPermitFile");
  m.password_file = v.String("PasswordFile");
  m.from_sec_level = v.Dword("FROMSecLevel");
  m.mail_in_box_size = (static_cast<std::uint64_t>(v.Dword("MailInBoxSizeHigh")) << 32) |
                       v.Dword("MailInBoxSize");
  m.spool_fs_sync = v.Dword("SpoolFsSync");
  m.program_folder = s.program_folder;
  m.queue_folder = s.queue_folder;
  m.domain_ip_key = "SmtpIP";
  m.get_user_home = ReceiverUserHomeHook();  // "%home%" mailboxes: the account source's home

  s.lockout = common::LockoutConfigFor(common::LockoutService::kSmtp, s.program_folder,
                                       s.spool_root);
  common::ReadLockoutSettings(v, s.lockout);
}

std::vector<std::string> SettingsDumpLines(const ReceiverSettings& s) {
  const SettingValues& v = s.values;
  std::vector<std::string> out;
  auto add = [&](std::string_view label, const std::string& text) {
    out.push_back(Label(label) + text);
  };
  auto number = [](DWORD n) { return std::to_string(n); };
  auto entries = [&](std::string head, const std::vector<std::string>& list) {
    out.push_back(std::move(head));
    for (const std::string& entry : list) out.push_back(" \"" + entry + "\"");
    out.emplace_back();
  };

  out.emplace_back("---- regestry ----");
  add("Priority", number(v.Dword("Priority")));
  add("Mail Approval (out)", OnOff(v.Dword("MailApproval")));
  add("Mail Approval (in)", OnOff(v.Dword("MailApprovalRevers")));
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
  if (s.ldap_first != 0) {
    add("LDAP query retry",
        number(v.Dword("LDAPRetryMSec")) + "(ms) x " + number(v.Dword("LDAPRetryTime")) + "(time)");
  }
  add("Smtp over SSL", YesNo(v.Dword("UsedSSL")));
  add("STARTTLS", YesNo(v.Dword("UsedSTARTTLS")));
  add("Certificate", v.String("Certificate"));
  add("Private-Key", v.String("Private-Key"));
  const DWORD family = v.Dword("AddressFamily");
  add("Host IP version", family == 0 ? "IPv4" : (family == 2 ? "IPv4/6" : "IPv6"));
  add("Host Name(IPv6)", v.String("HostName"));
  add("Timer", number(v.Dword("Timeout")) + "(sec)");
  const DWORD limit = v.Dword("AcceptLimit");
  add("Accept limit", number(limit) + (limit == 0 ? "(Unlimited)" : ""));
  const DWORD buffer = v.Dword("RecvDataBufferSize");
  add("Recv socket buff", static_cast<std::int32_t>(buffer) < 1
                              ? std::string("default")
                              : std::to_string(static_cast<std::int32_t>(buffer)));
  add("Recv Data Timer", OnOff(v.Dword("Timeout")) + " " + number(v.Dword("Timeout")) + "(s)");
  add("Send Data Timer",
      OnOff(v.Dword("SendDataTimeout")) + " " + number(v.Dword("SendDataTimeout")) + "(s)");
  add("Trace Mode", OnOff(v.Dword("Trace")));
  add("Confirm revers DNS", OnOff(v.Dword("ConfirmReversDNS")));
  add("Mail Filter", OnOff(v.Dword("VirusCheck")));
  const DWORD doubtful = v.Dword("VirusDoubtfulCheck");
  add("VirusDoubtfulCheck", OnOff(doubtful) + " " + (doubtful == 1 ? "recode" : ""));
  add("VirusMailSize", "less than " + number(v.Dword("VirusMailSize")) + " bytes");
  add("Vrfy/Expn", Enable(v.Dword("Vrfy")));
  add("Domain AUTH SPF", Enable(v.Dword("OnSPF")) + " " + CutAtLineEnd(v.String("DomainAUTHSPF")));
  add("Domain AUTH DKIM", Enable(v.Dword("OnDKIM")) + " " + v.String("DomainAUTHDKIM"));
  add("8bit MIME", OnOff(v.Dword("8BITMIME")));
  add("SMTP AUTH Mode", v.String("SMTPAUTHMode"));
  const DWORD auth_only = v.Dword("SMTPAUTHOnly");
  add("SMTP AUTH Sec Level",
      auth_only == 0 ? "Or non-AUTH" : (auth_only == 1 ? "Only the AUTH" : "AUTH file"));
  add("FROM Addr Sec Level", std::to_string(static_cast<std::int32_t>(v.Dword("FROMSecLevel"))));
  if (v.Dword("ListenMode") != 0) {
    entries(Label("Smtp IP") + "permit", s.listen_ip);
  } else {
    out.push_back(Label("Smtp IP") + "permit");
    out.emplace_back(" all");
    out.emplace_back();
  }
  add("Smtp Port", number(v.Dword("PortNo")));
  add("MailGroup", "\"" + v.String("MailGroup") + "\"");
  entries("LocalDomain List    ", v.List("DomainNamesAreLocal"));
  entries("Carbon Copy List ", v.List("MailInCopy"));
  out.push_back(Label("MailInMaxSize"));
  out.push_back(v.Dword("MailInMaxSize") != 0
                    ? std::to_string(static_cast<std::int32_t>(v.Dword("MailInMaxSize")))
                    : "unlimited");
  out.push_back(Label("MailInBoxSize"));
  if (s.mailbox.mail_in_box_size != 0) {
    out.push_back(std::to_string(s.mailbox.mail_in_box_size));
    out.emplace_back();
  } else {
    out.emplace_back("unlimited");
  }
  out.push_back(Label("RCPTMaximum"));
  out.push_back(v.Dword("RCPTMaximum") != 0
                    ? std::to_string(static_cast<std::int32_t>(v.Dword("RCPTMaximum")))
                    : "unlimited");
  add("ReceivedHeader", number(v.Dword("Received")));
  add("FiterClass", number(v.Dword("MailFilterUp")));
  char msg_id[16];
  std::snprintf(msg_id, sizeof msg_id, "%010" PRIu32, s.last_msg_id);
  add("LastMsgId", msg_id);
  if (s.clustering != 0) add("Clustering", "on");
  add("MailQueueDir", s.queue_folder_name);
  add("MailSpoolDir", s.spool_root);
  add("MailBoxDir", v.String("MailInBoxDir"));
  add("Program Path", s.program_folder);
  add("Password File", v.String("PasswordFile"));
  add("Greeting messages", v.Dword("HidesGreeting") != 0 ? "hide" : "show");
  add("Use time File", v.String("UseTimeFile"));
  add("Sender permit File", v.String("SenderPermitFile"));
  add("AcceptLog", OnOff(v.Dword("AcceptlogEnabled")));
  add("inLog", OnOff(v.Dword("MailInlogEnabled")));
  const std::string& third_party = v.String("ThirdPartyModeule");
  add("Thirdparty", third_party.empty() ? "off" : third_party);
  if (v.Dword("FTM") != 0) {
    add("FTM DB Expire", number(v.Dword("FTMExpire")) + " days");
    add("FTM DB Level", number(v.Dword("FTMLength")) + " bytes");
    add("FTM DB Margin", number(v.Dword("FTMMargin")) + " %");
  }
  add("MILTER", OnOff(v.Dword("MILTER")));
  add("DISCARDMAIL", OnOff(v.Dword("DISCARDMAIL")));
  out.emplace_back("-------------------");
  return out;
}

}  // namespace orvel::receiver
