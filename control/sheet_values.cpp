/*
 * Fills one SheetValues from the stored settings, with each load helper responsible for part of
 * the same struct. It is more than a query: keys are created first, and up to two values are
 * written on the way. Both writes go through one SettingWrites, whose failure text is collected at
 * the end for the caller to report.
 */
#include "control/sheet_values.h"

#include "control/service_rows.h"

namespace orvel::control {
namespace {

namespace setting = admin::setting;
using admin::Read;

constexpr const char* kDomainKey = "SOFTWARE\\ORVEL\\ZEB\\Domain";

std::string ServiceKey(std::string_view service) {
  return std::string(kServicesKeyPrefix) + std::string(service);
}

std::string ParametersKey(std::string_view service) { return ServiceKey(service) + "\\Parameters"; }

}  // namespace

// CRAM-MD5 alone becomes "NO", since no mechanism is left to offer. Matching is by whole text, so
// the same words in another order or in lower case come back unchanged.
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
  // Parent keys are created before the keys below them. The strings are the key names themselves,
  // "AcountNumber" included, so a changed spelling would create and address another key.
  s.CreateRegKey(kZebKey);
  for (const char* sub : {"Aliases", "Lists"}) s.CreateRegKey(std::string(kZebKey) + "\\" + sub);
  s.CreateRegKey(kDomainKey);
  for (const char* sub : {"AcountNumber", "SmtpIP", "Pop3IP", "Imap4IP", "Folder"}) {
    s.CreateRegKey(std::string(kDomainKey) + "\\" + sub);
  }
  for (const ServiceRow& row : kServiceRowTable) s.CreateRegKey(ParametersKey(row.name));
}

void LoadMailboxValues(const common::AdminSettings& s, SheetValues& v) {
  v.spool = admin::ReadNonEmpty(s, setting::kMailSpoolDir);
  v.send_gateway = Read(s, setting::kSendGateway);
  v.mail_forward = Read(s, setting::kMailForward);
  v.mail_in_box_dir = admin::ReadMailInBoxDir(s);
  // Any non-zero number reads as "Encode". The Setup page compares with this exact text when it
  // writes 1 or 0 back, so both places must keep the same spelling.
  v.inbox_data = Read(s, setting::kInboxData) != 0 ? "Encode" : "Plain";
  v.account_manager = Read(s, setting::kAccountManager);
}

// The certificates and SMTP AUTH; with LDAP on since the start, CRAM-MD5
// is taken out of the stored mode.
void LoadSecurityValues(const ControlContext& context, admin::SettingWrites& writes, SheetValues& v) {
  const common::AdminSettings& s = context.settings;
  // The order is receiver, POP3, IMAP4, as in the SSL page. These are not service row numbers:
  // POP3 is 1 here but row 2 on the Service page, because the delivery agent has no certificate.
  const admin::setting::ListenRows* tls_services[] = {&setting::kReceiverListen, &setting::kPop3Listen,
                                                      &setting::kImap4Listen};
  for (std::size_t i = 0; i < 3; ++i) {
    v.certificate[i] = Read(s, tls_services[i]->certificate);
    v.private_key[i] = Read(s, tls_services[i]->private_key);
  }

  v.smtp_auth_only = Read(s, setting::kReceiverAuthOnly);
  // The cut comes before the comparison with the known modes; the longest of them, "PLAIN LOGIN
  // CRAM-MD5", has 20 characters and is not affected.
  v.smtp_auth_mode = Read(s, setting::kReceiverAuthMode).substr(0, 63);
  // LDAP must have been on at start and still be on in the store; if either is off, the mode stays
  // as stored.
  if (context.state.ldap_at_start != 0 && Read(s, setting::kLdap) != 0) {
    const std::string reduced = WithoutCramMd5(v.smtp_auth_mode);
    // Written only when something was taken out: a stored "PLAIN CRAM-MD5" becomes "PLAIN" both on
    // the page and in the store, while "PLAIN" causes no write.
    if (reduced != v.smtp_auth_mode) {
      v.smtp_auth_mode = reduced;
      writes.Write(setting::kReceiverAuthMode, reduced);
    }
  }
}

void LoadServiceValues(const common::AdminSettings& s, SheetValues& v) {
  for (std::size_t i = 0; i < kServiceRows; ++i) {
    v.port_no[i] = Read(s, setting::kPortNo[i]);
    v.service_log[i] = Read(s, setting::kServiceLog[i]);
  }
  v.thread_type = Read(s, setting::kThreadType);
  v.max_thread = Read(s, setting::kMaxThread);
  v.exclusive_apop = Read(s, setting::kExclusiveApop);
  v.vrfy = Read(s, setting::kVrfy);
}

// Gives null for a number outside 0 to 2. The caller must test for that before assigning, as a
// std::string cannot be made from null; address_family then stays empty.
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
  if (const char* family = AddressFamilyText(Read(s, setting::kAddressFamily))) {
    v.address_family = family;
  }
  v.membership = Read(s, setting::kMembership);
  v.host_name = Read(s, setting::kHostName);
  v.local_failures_to_postmaster = Read(s, setting::kLocalFailuresToPostmaster);
  v.postmaster = admin::ReadNonEmpty(s, setting::kPostMaster);
  v.mail_in_max_size = Read(s, setting::kMailInMaxSize);
  v.mail_in_box_size = Read(s, setting::kMailInBoxSize);
  v.mail_in_box_size_high = Read(s, setting::kMailInBoxSizeHigh);
  v.rcpt_maximum = Read(s, setting::kRcptMaximum);
  v.accept_log = Read(s, setting::kReceiverAcceptlog);
  v.sender2_log = Read(s, setting::kDeliverySender2Log);
  v.mail_fail_log = Read(s, setting::kDeliveryFailLog);
  v.virus_check = Read(s, setting::kVirusCheck);
  v.virus_doubtful_check = Read(s, setting::kVirusDoubtfulCheck);
  v.mail_group = Read(s, setting::kMailGroup);
  v.compare_version = Read(s, setting::kCompareVersion);
}

}  // namespace

SheetValues LoadSheetValues(const ControlContext& context, const std::string& system_password) {
  const common::AdminSettings& s = context.settings;
  SheetValues v;
  v.system_password = system_password;
  // Has to precede the writes below, which need their keys to exist.
  PrepareKeys(s);
  admin::SettingWrites writes(s);
  writes.Write(setting::kAutoCreateInboxDir, 1);
  LoadMailboxValues(s, v);
  LoadSecurityValues(context, writes, v);
  v.vlog = Read(s, setting::kVLog);
  LoadServiceValues(s, v);
  LoadGeneralValues(s, v);
  // Taken after LoadSecurityValues, the last step that may write; read earlier, it would miss a
  // failure to store the reduced mode.
  v.not_saved = writes.failed();
  return v;
}

}  // namespace orvel::control
