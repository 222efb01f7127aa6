#include "delivery/agent_settings.h"

#include <algorithm>
#include <cstdio>

#include "common/mailbox_folder.h"
#include "common/settings_access.h"
#include "mirror/reserved_name.h"
#include "common/startup_steps.h"

namespace orvel::delivery {

namespace {

using common::SettingDef;
using common::SettingType;
using common::SettingValues;

constexpr std::string_view kZ = common::kSettingsKey;
constexpr std::string_view kD = kServiceKey;
constexpr std::string_view kDP = kParametersKey;
constexpr std::string_view kR = kReceiverKey;
constexpr std::string_view kT = kTcpipKey;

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

DWORD SendOtherTimeDefault(const SettingValues& v) { return 3 * v.Dword("SendMaxRetryTime"); }

// From here on, shared values come from the mirror while Clustering is set.
void ApplyClustering(SettingValues& v) { common::SetClustering(v.Dword("Clustering")); }

// The account database's folder must be reachable before accounts are read.
void AfterReservedWords(SettingValues& v) {
  mirror::SetReservedWords(v.String("ReservedWords"));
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

const SettingDef kFirstBlock[] = {
    S(kD, "LogicalIP", "", 256),
    D(kZ, "ReadyDriveTime", 5),
    S(kZ, "MailSpoolDir", "%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL", 128),
    D(kZ, "LDAP", 0),
    D(kZ, "LGWAN", 0),
};

const SettingDef kSecondBlock[] = {
    {.key = kZ, .name = "Clustering", .type = SettingType::kDword, .after_read = ApplyClustering},
    // Read again now that Clustering decides where shared values live.
    D(kZ, "LDAP", 0),
    D(kDP, "Timeout", 120),
    D(kD, "MXAutoClean", 0),
    D(kD, "OldRetryMode", 0),
    D(kD, "SaveDead", 1),
    D(kD, "Compulsion", 0),
    D(kZ, "VLog", 0),
    D(kD, "SecureLayOption", 3),
    S(kD, "SecuerLayCipher", "", 1024),
    D(kD, "LDAPRetryTime", 100),
    D(kD, "LDAPRetryMSec", 6000),
    D(kD, "ADRetryMSec", 1000),
    D(kD, "ADRetryTime", 10),
    D(kD, "XUIDL", 0),
    D(kD, "MTAIPOn", 0),
    D(kD, "ServerType", 0),
    D(kD, "SendRefusalTime", 9),
    D(kD, "SendMaxRetryTime", 8),
    {.key = kD, .name = "SendOtherTime", .type = SettingType::kDword,
     .dword_default_from = SendOtherTimeDefault},
    D(kD, "RetryRule", 1),
    D(kD, "SendDataBufferSize", 0),
    D(kD, "SendDataTimeout", 1200),
    D(kD, "RecvDataTimeout", 1200),
    D(kD, "GreetingTimeout", 10),
    D(kD, "ThreadType", 1),
    D(kD, "MaxThread", 2),
    D(kD, "ReturnMailForm", 2),
    D(kD, "ReturnMailEnvelope", 1),
    D(kD, "ExpansionGatewayTable", 0),
    D(kD, "MaxDivide", 0),
    D(kD, "DomainDivide", 2),
    D(kD, "GetRCPWait", 10),
    D(kDP, "PortNo", 25),
    D(kDP, "MailOutlogEnabled", 0),
    S(kZ, "HostName", "", 256),
    S(kZ, "MailDaemonName", "postmaster", 256),
    D(kZ, "UserManager", 1),
    D(kZ, "InboxData", 0),
    D(kZ, "OverlapFile", 0),
    S(kZ, "Membership", "", 64),
    D(kZ, "LDAPPort", 389),
    S(kZ, "LDAPAdminID", "", 256),
    {.key = kZ, .name = "LDAPAdminPW", .type = SettingType::kString, .size = 256,
     .secret = true},
    S(kZ, "LDAPSchemaRDN", "cn", 256),
    S(kZ, "LDAPSchemaDC", "", 256),
    S(kZ, "LDAPSchemaID", "", 256),
    S(kZ, "LDAPSchemaFilter", "", 256),
    S(kZ, "LDAPSchemaHome", "", 256),
    S(kZ, "LDAPSchemaMember", "", 256),
    {.key = kZ, .name = "ReservedWords", .type = SettingType::kString, .text_default = "@",
     .size = 256, .after_read = AfterReservedWords},
    D(kZ, "AddressFamily", 0),
    D(kZ, "AutoCreateInboxDir", 0),
    D(kZ, "LocalFailuresToPostmaster", 0),
    D(kZ, "CheckLocalDomainIP", 1),
    M(kZ, "DomainNamesAreLocal", 16384),
    M(kZ, "MailInCopy", 4096),
    D(kZ, "MailInMaxSize", 0),
    D(kZ, "MailInBoxSize", 0),
    S(kZ, "PostMaster", "administrator", 256),
    {.key = kZ, .name = "MailInBoxDir", .type = SettingType::kString,
     .text_default = "%HOME%/INETMAIL/INBOX", .size = 260, .after_read = FixMailInBoxDir},
    S(kD, "SendGateway", "", 256),
    D(kD, "IncludeForward", 1),
    D(kD, "MailForward", 0),
    D(kD, "MailForward2", 0),
    S(kR, "DefaultCode", "us-ascii", 32),
    S(kD, "SMTPAUTHId", "", 64),
    {.key = kD, .name = "SMTPAUTHPass", .type = SettingType::kString, .size = 128,
     .secret = true},
    S(kD, "SMTPAUTHMode", "", 64),
    D(kD, "ESMTP", 0),
    D(kZ, "LastMsgId", 0),
    S(kZ, "MailGroup", "ZEBUsers", 128),
    S(kR, "PasswordFile", "apop.dat", 128),
    D(kD, "SelectCase", 2),
    D(kD, "UsedSTARTTLS", 1),
    D(kD, "UsedSSL", 0),
    D(kD, "MXCashLiveTime", 864000),
    D(kD, "ADCashLiveTime", 0),
    D(kD, "MailSendLocallogEnabled", 0),
    D(kD, "MailFaillogEnabled", 0),
    D(kD, "SenderlogEnabled", 0),
    D(kD, "Sender2logEnabled", 0),
    D(kD, "SenderlogUnit", 0),
    D(kD, "UseTimeFileEnabled", 0),
    S(kD, "UseTimeFile", "usetime.dat", 128),
    S(kD, "ImagePath", "", 256),
    D(kR, "VirusCheck", 0),
    D(kR, "Received", 20),
    D(kR, "Announce", 0),
    S(kT, "NameServer", "", 1025),
};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string Format(const char* format, auto... args) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

const char* OnOff(DWORD v) { return v != 0 ? "on" : "off"; }

}  // namespace

std::span<const SettingDef> FirstBlockSettings() { return kFirstBlock; }
std::span<const SettingDef> SecondBlockSettings() { return kSecondBlock; }

void CompleteSettings(AgentSettings& s, const std::string& spool_root,
                      const std::string& program_folder) {
  const SettingValues& v = s.values;
  s.logical_ip = v.String("LogicalIP");
  s.ready_drive_time = v.Dword("ReadyDriveTime");
  s.ldap = v.Dword("LDAP");
  s.lgwan = v.Dword("LGWAN");
  s.clustering = v.Dword("Clustering");
  s.timeout = v.Dword("Timeout");
  s.mx_auto_clean = v.Dword("MXAutoClean");
  s.old_retry_mode = v.Dword("OldRetryMode");
  s.save_dead = v.Dword("SaveDead");
  s.compulsion = v.Dword("Compulsion");
  s.vlog = v.Dword("VLog");
  s.secure_lay_option = v.Dword("SecureLayOption");
  s.secuer_lay_cipher = v.String("SecuerLayCipher");
  s.ldap_retry_time = v.Dword("LDAPRetryTime");
  s.ldap_retry_msec = v.Dword("LDAPRetryMSec");
  s.ad_retry_msec = v.Dword("ADRetryMSec");
  s.ad_retry_time = v.Dword("ADRetryTime");
  s.xuidl = v.Dword("XUIDL");
  s.mtaip_on = v.Dword("MTAIPOn");
  s.server_type = v.Dword("ServerType");
  s.send_refusal_time = v.Dword("SendRefusalTime");
  s.send_max_retry_time = v.Dword("SendMaxRetryTime");
  s.send_other_time = v.Dword("SendOtherTime");
  s.retry_rule = v.Dword("RetryRule");
  s.send_data_buffer_size = v.Dword("SendDataBufferSize");
  s.send_data_timeout = v.Dword("SendDataTimeout");
  s.recv_data_timeout = v.Dword("RecvDataTimeout");
  s.greeting_timeout = v.Dword("GreetingTimeout");
  s.thread_type = v.Dword("ThreadType");
  s.max_thread = v.Dword("MaxThread");
  s.return_mail_form = v.Dword("ReturnMailForm");
  s.return_mail_envelope = v.Dword("ReturnMailEnvelope");
  s.expansion_gateway_table = v.Dword("ExpansionGatewayTable");
  s.max_divide = v.Dword("MaxDivide");
  s.domain_divide = v.Dword("DomainDivide");
  s.get_rcp_wait = v.Dword("GetRCPWait");
  s.port_no = v.Dword("PortNo");
  s.mail_outlog_enabled = v.Dword("MailOutlogEnabled");
  s.host_name_setting = v.String("HostName");
  s.mail_daemon_name = v.String("MailDaemonName");
  s.user_manager = v.Dword("UserManager");
  s.inbox_data = v.Dword("InboxData");
  s.overlap_file = v.Dword("OverlapFile");
  s.membership = v.String("Membership");
  s.ldap_port = v.Dword("LDAPPort");
  s.ldap_admin_id = v.String("LDAPAdminID");
  s.ldap_admin_pw = v.String("LDAPAdminPW");
  s.ldap_schema_rdn = v.String("LDAPSchemaRDN");
  s.ldap_schema_dc = v.String("LDAPSchemaDC");
  s.ldap_schema_id = v.String("LDAPSchemaID");
  s.ldap_schema_filter = v.String("LDAPSchemaFilter");
  s.ldap_schema_home = v.String("LDAPSchemaHome");
  s.ldap_schema_member = v.String("LDAPSchemaMember");
  s.reserved_words = v.String("ReservedWords");
  s.address_family = v.Dword("AddressFamily");
  s.auto_create_inbox_dir = v.Dword("AutoCreateInboxDir");
  s.local_failures_to_postmaster = v.Dword("LocalFailuresToPostmaster");
  s.check_local_domain_ip = v.Dword("CheckLocalDomainIP");
  s.domain_names_are_local = v.List("DomainNamesAreLocal");
  s.mail_in_copy = v.List("MailInCopy");
  s.mail_in_max_size = v.Dword("MailInMaxSize");
  s.mail_in_box_size = v.Dword("MailInBoxSize");
  s.post_master = v.String("PostMaster");
  s.mail_in_box_dir = v.String("MailInBoxDir");
  s.send_gateway = v.String("SendGateway");
  s.include_forward = v.Dword("IncludeForward");
  s.mail_forward = v.Dword("MailForward");
  s.mail_forward2 = v.Dword("MailForward2");
  s.default_code = v.String("DefaultCode");
  s.smtp_auth_id = v.String("SMTPAUTHId");
  s.smtp_auth_pass = v.String("SMTPAUTHPass");
  s.smtp_auth_mode = Upper(v.String("SMTPAUTHMode"));
  s.esmtp = v.Dword("ESMTP");
  s.last_msg_id = v.Dword("LastMsgId");
  s.mail_group = v.String("MailGroup");
  s.password_file = v.String("PasswordFile");
  s.select_case = v.Dword("SelectCase");
  s.used_starttls = v.Dword("UsedSTARTTLS");
  s.used_ssl = v.Dword("UsedSSL");
  s.mx_cash_live_time = v.Dword("MXCashLiveTime");
  s.ad_cash_live_time = v.Dword("ADCashLiveTime");
  s.mail_send_locallog_enabled = v.Dword("MailSendLocallogEnabled");
  s.mail_faillog_enabled = v.Dword("MailFaillogEnabled");
  s.senderlog_enabled = v.Dword("SenderlogEnabled");
  s.sender2log_enabled = v.Dword("Sender2logEnabled");
  s.senderlog_unit = v.Dword("SenderlogUnit");
  s.use_time_file_enabled = v.Dword("UseTimeFileEnabled");
  s.use_time_file = v.String("UseTimeFile");
  s.image_path = v.String("ImagePath");
  s.virus_check = v.Dword("VirusCheck");
  s.received = v.Dword("Received");
  s.announce = v.Dword("Announce");
  s.name_server = v.String("NameServer");

  // The charset name ends at its first blank.
  if (std::size_t blank = s.default_code.find(' '); blank != std::string::npos) {
    s.default_code.resize(blank);
  }
  if (s.post_master.empty()) s.post_master = "administrator";
  if (s.post_master.find('@') == std::string::npos && !s.domain_names_are_local.empty()) {
    s.post_master += "@" + s.domain_names_are_local.front();
  }
  s.mail_in_box_dir = common::NormalizeMailInBoxDir(s.mail_in_box_dir);

  const DWORD tick = s.timeout == 0 ? 1 : s.timeout;
  s.max_retry_ticks = static_cast<DWORD>(std::uint64_t{s.send_max_retry_time} * 3600 / tick);
  s.other_ticks = static_cast<DWORD>(std::uint64_t{s.send_other_time} * 3600 / tick);

  s.spool_root = spool_root;
  s.queue_folder = spool_root + "incoming/";
  s.program_folder = program_folder;

  s.mailbox.mail_in_box_dir = s.mail_in_box_dir;
  s.mailbox.domain_names_are_local = s.domain_names_are_local;
  s.mailbox.use_time_file = s.use_time_file;
  s.mailbox.password_file = s.password_file;
  s.mailbox.program_folder = program_folder;
  s.mailbox.queue_folder = s.queue_folder;
  s.mailbox.bare_user_takes_first_local_domain = true;
}

std::vector<std::string> SettingsDump(const AgentSettings& s) {
  std::vector<std::string> out;
  out.push_back("---- regestry ----");
  const char* manager = s.user_manager == 0 ? "TAV use" : (s.ldap != 0 ? "LDAP use" : "NT use");
  out.push_back(Format("User Manager        %s", manager));
  if (s.user_manager != 0) {
    out.push_back(Format("Membership          %s",
                         s.membership.empty() ? "workgroup" : s.membership.c_str()));
  } else {
    out.push_back(Format("Account folder      %s",
                         s.membership.empty() ? "current" : s.membership.c_str()));
  }
  out.push_back(Format("AD query retry      %lu(ms) x %lu(time)",
                       static_cast<unsigned long>(s.ad_retry_msec),
                       static_cast<unsigned long>(s.ad_retry_time)));
  out.push_back(Format("AD Cache live time  %lu(s)", static_cast<unsigned long>(s.ad_cash_live_time)));
  if (s.ldap != 0) {
    out.push_back(Format("LDAP query retry    %lu(ms) x %lu(time)",
                         static_cast<unsigned long>(s.ldap_retry_msec),
                         static_cast<unsigned long>(s.ldap_retry_time)));
  }
  out.push_back(Format("MX Cache live time  %lu(s)", static_cast<unsigned long>(s.mx_cash_live_time)));
  out.push_back(Format("Smtp over SSL       %s", s.used_ssl != 0 ? "yes" : "no"));
  out.push_back(Format("STARTTLS            %s", OnOff(s.used_starttls)));
  const char* family = s.address_family == 0 ? "IPv4" : (s.address_family == 2 ? "IPv4/6" : "IPv6");
  out.push_back(Format("Host IP version     %s", family));
  out.push_back(Format("Inbox MSG Encode    %s", s.inbox_data != 0 ? "Encode" : "Plain"));
  out.push_back(Format("ESMTP               %s", OnOff(s.esmtp)));
  out.push_back(Format("SMTP AUTH           %s",
                       s.smtp_auth_mode.empty() ? "No" : s.smtp_auth_mode.c_str()));
  out.push_back(Format("SMTP AUTH ID        %s",
                       s.smtp_auth_id.empty() ? "(null)" : s.smtp_auth_id.c_str()));
  out.push_back(Format("SMTP AUTH PASS      %s", s.smtp_auth_pass.empty() ? "(null)" : "**********"));
  out.push_back(Format("Resending interval  %d(s)", static_cast<int>(s.timeout)));
  out.push_back(Format("Resending rule      %s", s.retry_rule != 0 ? "multiple" : "constant"));
  out.push_back(Format("Resending refusal   %d(times)", static_cast<int>(s.send_refusal_time)));
  out.push_back(Format("Resending abnormal  %d(h)", static_cast<int>(s.send_max_retry_time)));
  out.push_back(Format("Resending non-res   %d(h)", static_cast<int>(s.send_other_time)));
  if (static_cast<int>(s.send_data_buffer_size) < 1) {
    out.push_back("Send socket buff    default");
  } else {
    out.push_back(Format("Send socket buff    %d", static_cast<int>(s.send_data_buffer_size)));
  }
  out.push_back(Format("Send Data Timer     %s %d(s)", OnOff(s.send_data_timeout),
                       static_cast<int>(s.send_data_timeout)));
  out.push_back(Format("Recv Data Timer     %s %d(s)", OnOff(s.recv_data_timeout),
                       static_cast<int>(s.recv_data_timeout)));
  out.push_back(Format("SMTP Gateway        %s", s.send_gateway.c_str()));
  out.push_back(Format("Fowarding all mail to SMTP Gateway  %s", OnOff(s.mail_forward)));
  out.push_back(Format("SMTP Gateway after DNS query  %s", OnOff(s.mail_forward2)));
  out.push_back(Format("Postmaster          %s", s.post_master.c_str()));
  out.push_back(Format("Fail reports        %s", OnOff(s.local_failures_to_postmaster)));
  out.push_back(Format("Smtp Port           %d", static_cast<int>(s.port_no)));
  out.push_back(Format("MailGroup           \"%s\"", s.mail_group.c_str()));
  std::string line = "LocalDomain List ";
  for (const std::string& d : s.domain_names_are_local) line += " \"" + d + "\"";
  out.push_back(line);
  line = "Carbon Copy List ";
  for (const std::string& d : s.mail_in_copy) line += " \"" + d + "\"";
  out.push_back(line);
  if (s.thread_type != 0) {
    out.push_back(Format("Thread Type         %s=%d", "multi", static_cast<int>(s.max_thread)));
  } else {
    out.push_back(Format("Thread Type         %s=%d", "single", 1));
  }
  out.push_back(Format("ML max of divide    %d", static_cast<int>(s.max_divide)));
  out.push_back(Format("domain of divide    %d", static_cast<int>(s.domain_divide)));
  out.push_back(Format("MailInMaxSize       %d", static_cast<int>(s.mail_in_max_size)));
  out.push_back(Format("MailInBoxSize       %d", static_cast<int>(s.mail_in_box_size)));
  out.push_back(Format("ReceivedHeader      %d", static_cast<int>(s.received)));
  out.push_back(Format("LastMsgId           %010lu", static_cast<unsigned long>(s.last_msg_id)));
  out.push_back("MailQueueDir        incoming/");
  out.push_back(Format("MailSpoolDir        %s", s.spool_root.c_str()));
  out.push_back(Format("MailBoxDir          %s", s.mail_in_box_dir.c_str()));
  out.push_back(Format("Program Path        %s", s.program_folder.c_str()));
  out.push_back(Format("NameServer          %s", s.name_server.c_str()));
  out.push_back(Format("OutLog              %s", OnOff(s.mail_outlog_enabled)));
  out.push_back(Format("OutLocalLog         %s", OnOff(s.mail_send_locallog_enabled)));
  out.push_back(Format("FailLog             %s", OnOff(s.mail_faillog_enabled)));
  if (static_cast<int>(s.senderlog_enabled) < 1) {
    out.push_back("SenderLog           off");
  } else {
    out.push_back(Format("SenderLog           Level %d", static_cast<int>(s.senderlog_enabled)));
  }
  const char* use_time = s.use_time_file_enabled == 0
                             ? "off"
                             : (s.use_time_file_enabled == 1 ? "on(TO)" : "on(FROM & TO)");
  out.push_back(Format("UseTimeFileEnabled  %s", use_time));
  out.push_back(Format("UseTimeFile         %s", s.use_time_file.c_str()));
  out.push_back("-------------------");
  return out;
}

}  // namespace orvel::delivery
