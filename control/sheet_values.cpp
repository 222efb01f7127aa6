#include "control/sheet_values.h"

#include "control/service_rows.h"

namespace orvel::control {
namespace {

constexpr const char* kDefaultSpool = "%ORVEL_ROOT%/spool";
constexpr const char* kDefaultInbox = "%HOME%/INETMAIL/INBOX";
constexpr const char* kDomainKey = "SOFTWARE\\ORVEL\\ZEB\\Domain";

std::string ServiceKey(std::string_view service) {
  return std::string(kServicesKeyPrefix) + std::string(service);
}

std::string ParametersKey(std::string_view service) { return ServiceKey(service) + "\\Parameters"; }

// A string whose empty value also means the default.
std::string StringOr(const common::AdminSettings& s, std::string_view key, std::string_view name,
                     std::string_view fallback) {
  std::string value = s.GetRegString(key, name, fallback);
  return value.empty() ? std::string(fallback) : value;
}

}  // namespace

std::string WithoutCramMd5(const std::string& mode) {
  if (mode == "CRAM-MD5") return "NO";
  if (mode == "PLAIN CRAM-MD5") return "PLAIN";
  if (mode == "LOGIN CRAM-MD5") return "LOGIN";
  if (mode == "PLAIN LOGIN CRAM-MD5") return "PLAIN LOGIN";
  return mode;
}

namespace {

// The keys the pages write into (writers never create keys), and the value
// the sheet always turns on.
void PrepareKeys(const common::AdminSettings& s) {
  for (const char* key :
       {"SOFTWARE\\TRALM\\ZEB", "SOFTWARE\\TRALM\\ZEB\\Aliases", "SOFTWARE\\TRALM\\ZEB\\Lists"}) {
    s.CreateRegKey(key);
  }
  s.CreateRegKey(kDomainKey);
  for (const char* sub : {"AcountNumber", "SmtpIP", "Pop3IP", "Imap4IP", "Folder"}) {
    s.CreateRegKey(std::string(kDomainKey) + "\\" + sub);
  }
  for (const ServiceRow& row : kServiceRowTable) s.CreateRegKey(ParametersKey(row.name));
}

void LoadMailboxValues(const common::AdminSettings& s, SheetValues& v) {
  v.spool = s.GetRegString(kZebKey, "MailSpoolDir", "");
  if (v.spool.empty()) v.spool = kDefaultSpool;
  const std::string ds = ServiceKey("ORVLDS");
  v.send_gateway = s.GetRegString(ds, "SendGateway", "");
  v.mail_forward = s.GetRegDword(ds, "MailForward", 0);
  v.mail_in_box_dir = StringOr(s, kZebKey, "MailInBoxDir", kDefaultInbox);
  v.inbox_data = s.GetRegDword(kZebKey, "InboxData", 0) != 0 ? "Encode" : "Plain";
  v.account_manager = s.GetRegDword(kZebKey, "AccountManager", 1);
}

// The certificates and SMTP AUTH; with LDAP on since the start, CRAM-MD5
// is taken out of the stored mode.
void LoadSecurityValues(const ControlContext& context, SheetValues& v) {
  const common::AdminSettings& s = context.settings;
  const char* tls_services[] = {"ORVLRS", "ORVLPOP3S", "ORVLIMAP4S"};
  for (std::size_t i = 0; i < 3; ++i) {
    v.certificate[i] = s.GetRegString(ServiceKey(tls_services[i]), "Certificate", "");
    v.private_key[i] = s.GetRegString(ServiceKey(tls_services[i]), "Private-Key", "");
  }

  const std::string rs = ServiceKey("ORVLRS");
  v.smtp_auth_only = s.GetRegDword(rs, "SMTPAUTHOnly", 0);
  v.smtp_auth_mode = s.GetRegString(rs, "SMTPAUTHMode", "NO").substr(0, 63);
  if (context.state.ldap_at_start != 0 && s.GetRegDword(kZebKey, "LDAP", 0) != 0) {
    const std::string reduced = WithoutCramMd5(v.smtp_auth_mode);
    if (reduced != v.smtp_auth_mode) {
      v.smtp_auth_mode = reduced;
      s.SetRegString(rs, "SMTPAUTHMode", reduced);
    }
  }
}

void LoadServiceValues(const common::AdminSettings& s, SheetValues& v) {
  const std::string ds = ServiceKey("ORVLDS");
  for (std::size_t i = 0; i < kServiceRows; ++i) {
    const ServiceRow& row = kServiceRowTable[i];
    v.port_no[i] = s.GetRegDword(ParametersKey(row.name), "PortNo", row.default_port);
  }
  v.thread_type = s.GetRegDword(ds, "ThreadType", 1);
  v.max_thread = s.GetRegDword(ds, "MaxThread", 1);
  v.exclusive_apop = s.GetRegDword(ParametersKey("ORVLPOP3S"), "ExclusiveAPOP", 0);
  v.vrfy = s.GetRegDword(kZebKey, "Vrfy", 1);
  const char* log_values[] = {"MailInlogEnabled", "MailOutlogEnabled", "Pop3LogEnabled", "Imap4LogEnabled"};
  for (std::size_t i = 0; i < kServiceRows; ++i) {
    v.service_log[i] = s.GetRegDword(ParametersKey(kServiceRowTable[i].name), log_values[i], 0);
  }
}

const char* AddressFamilyText(std::uint32_t family) {
  switch (family) {
    case 0:
      return "IPv4 only";
    case 1:
      return "IPv6 only";
    case 2:
      return "IPv4/6";
    default:
      return nullptr;
  }
}

void LoadGeneralValues(const common::AdminSettings& s, SheetValues& v) {
  const std::string rs = ServiceKey("ORVLRS");
  const std::string ds = ServiceKey("ORVLDS");
  if (const char* family = AddressFamilyText(s.GetRegDword(kZebKey, "AddressFamily", 0))) {
    v.address_family = family;
  }
  v.membership = s.GetRegString(kZebKey, "Membership", "");
  v.host_name = s.GetRegString(kZebKey, "HostName", "");
  v.local_failures_to_postmaster = s.GetRegDword(kZebKey, "LocalFailuresToPostmaster", 0);
  v.postmaster = StringOr(s, kZebKey, "PostMaster", "administrator");
  v.mail_in_max_size = s.GetRegDword(kZebKey, "MailInMaxSize", 0);
  v.mail_in_box_size = s.GetRegDword(kZebKey, "MailInBoxSize", 0);
  v.mail_in_box_size_high = s.GetRegDword(kZebKey, "MailInBoxSizeHigh", 0);
  v.rcpt_maximum = s.GetRegDword(kZebKey, "RCPTMaximum", 0);
  v.accept_log = s.GetRegDword(rs, "AcceptlogEnabled", 0);
  v.sender2_log = s.GetRegDword(ds, "Sender2logEnabled", 0);
  v.mail_fail_log = s.GetRegDword(ds, "MailFaillogEnabled", 0);
  v.virus_check = s.GetRegDword(rs, "VirusCheck", 0);
  v.virus_doubtful_check = s.GetRegDword(rs, "VirusDoubtfulCheck", 0);
  v.mail_group = s.GetRegString(kZebKey, "MailGroup", "ZEBUsers");
  v.compare_version = s.GetRegDword(kZebKey, "CompareVersion", 0);
}

}  // namespace

SheetValues LoadSheetValues(const ControlContext& context, const std::string& system_password) {
  const common::AdminSettings& s = context.settings;
  SheetValues v;
  v.system_password = system_password;
  PrepareKeys(s);
  s.SetRegDword(kZebKey, "AutoCreateInboxDir", 1);
  LoadMailboxValues(s, v);
  LoadSecurityValues(context, v);
  v.vlog = s.GetRegDword(kZebKey, "VLog", 0);
  LoadServiceValues(s, v);
  LoadGeneralValues(s, v);
  return v;
}

}  // namespace orvel::control
