// The catalogue of the settings that the administration programs read and
// write: one row per setting, naming its key, its value name, its type and
// its default, so that every program knows a setting the same way (the
// services know theirs from their own tables in common/settings/settings_rows.h).
// Programs read and write a setting only through its row:
//
//   const std::string pattern = admin::Read(settings, admin::setting::kMailInBoxDir);
//   admin::Write(settings, admin::setting::kSecureAccountDb, 1);
//
// Where the Parts give the programs different defaults for one setting, its
// row has none (a ...PerProgram row) and every read names the program's:
//
//   admin::Read(settings, admin::setting::kLdapSchemaRdn, "dn");
//
// Adding a setting: put its row into the section of its key below (a new
// key gets its constant first), then add the row to kCatalogue at the end. A setting that another
// program has already catalogued keeps its row; a different default that a
// Part gives turns the row into a ...PerProgram row. The catalogue's test
// refuses a setting listed twice.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/settings/admin_settings.h"
#include "common/settings/settings_access.h"

namespace orvel::admin {

// Keys ------------------------------------------------------------------------

inline constexpr std::string_view kZebKey = common::kSettingsKey;  // SOFTWARE\TRALM\ZEB
inline constexpr std::string_view kZebSecurKey = "SOFTWARE\\TRALM\\ZEB\\Secur";
inline constexpr std::string_view kOrvelSecurKey = "SOFTWARE\\ORVEL\\ZEB\\Secur";
inline constexpr std::string_view kCgiKey = "SOFTWARE\\ORVEL\\CGI";
inline constexpr std::string_view kReceiverKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";
inline constexpr std::string_view kDeliveryKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS";
inline constexpr std::string_view kPop3Key = "SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S";
inline constexpr std::string_view kImap4Key = "SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S";
inline constexpr std::string_view kTcpipKey = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
inline constexpr std::string_view kReceiverParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\ORVLRS\\Parameters";
inline constexpr std::string_view kDeliveryParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\ORVLDS\\Parameters";
inline constexpr std::string_view kPop3ParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S\\Parameters";
inline constexpr std::string_view kImap4ParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S\\Parameters";
// Where the control panel finds the project's update server.
inline constexpr std::string_view kProgramKey = "SOFTWARE\\ORVEL\\ZEB\\Program";
inline constexpr std::string_view kVirusKey = "SOFTWARE\\ORVEL\\ZEB\\Virus";

// Rows ------------------------------------------------------------------------

enum class SettingType { kDword, kString, kBinary, kMultiString };

struct DwordSetting {
  std::string_view key;
  std::string_view name;
  std::uint32_t fallback;
};
struct TextSetting {
  std::string_view key;
  std::string_view name;
  std::string_view fallback;
};
// Raw bytes (REG_BINARY): ScrambledText values and lists.
struct BinarySetting {
  std::string_view key;
  std::string_view name;
};
// A list of strings (REG_MULTI_SZ), read as its stored bytes.
struct MultiStringSetting {
  std::string_view key;
  std::string_view name;
};
// A setting whose default the Parts give per program.
struct DwordSettingPerProgram {
  std::string_view key;
  std::string_view name;
};
struct TextSettingPerProgram {
  std::string_view key;
  std::string_view name;
};

using LONG = common::AdminSettings::LONG;

std::uint32_t Read(const common::AdminSettings& settings, const DwordSetting& row);
std::uint32_t Read(const common::AdminSettings& settings, const DwordSettingPerProgram& row,
                   std::uint32_t program_default);
std::string Read(const common::AdminSettings& settings, const TextSetting& row);
std::string Read(const common::AdminSettings& settings, const TextSettingPerProgram& row,
                 std::string_view program_default);
// The stored bytes; none when the value is missing.
std::string Read(const common::AdminSettings& settings, const BinarySetting& row);
std::string Read(const common::AdminSettings& settings, const MultiStringSetting& row);
// A text whose empty value also means the row's default.
std::string ReadNonEmpty(const common::AdminSettings& settings, const TextSetting& row);
// The stored text alone: empty when the value is missing (a caller that
// works out its own value for a missing setting).
std::string ReadStored(const common::AdminSettings& settings, const TextSetting& row);

// The writers: 0, or the settings layer's error (common/settings/admin_settings.h).
// NOLINTBEGIN(modernize-use-nodiscard): some callers take a write as best
// effort, as the Parts do
LONG Write(const common::AdminSettings& settings, const DwordSetting& row, std::uint32_t value);
LONG Write(const common::AdminSettings& settings, const DwordSettingPerProgram& row, std::uint32_t value);
LONG Write(const common::AdminSettings& settings, const TextSetting& row, std::string_view value);
LONG Write(const common::AdminSettings& settings, const TextSettingPerProgram& row, std::string_view value);
LONG Write(const common::AdminSettings& settings, const BinarySetting& row, std::string_view value);
// `value` is the list as stored: each string followed by a NUL.
LONG Write(const common::AdminSettings& settings, const MultiStringSetting& row, std::string_view value);
// NOLINTEND(modernize-use-nodiscard)

namespace setting {

// SOFTWARE\TRALM\ZEB: the account source and its folders.
inline constexpr DwordSettingPerProgram kUserManager{kZebKey, "UserManager"};  // see account_source.h
inline constexpr DwordSetting kLdap{kZebKey, "LDAP", 0};
inline constexpr TextSetting kMembership{kZebKey, "Membership", ""};
inline constexpr TextSetting kMailGroup{kZebKey, "MailGroup", "ZEBUsers"};
inline constexpr DwordSetting kSecureAccountDb{kZebKey, "SecureAccountDB", 0};
inline constexpr DwordSetting kExportPassword{kZebKey, "ExportPassword", 0};
inline constexpr DwordSetting kAccountLength{kZebKey, "AccountLength", 20};
inline constexpr DwordSetting kPasswordLength{kZebKey, "PasswordLength", 14};
inline constexpr DwordSetting kFullnameLength{kZebKey, "FullnameLength", 30};
inline constexpr DwordSetting kUserCtl{kZebKey, "UserCtl", 0};
inline constexpr DwordSetting kUserManagerLog{kZebKey, "UserManagerLog", 0};
// SOFTWARE\TRALM\ZEB: mailboxes, names and the spool.
inline constexpr TextSetting kMailInBoxDir{kZebKey, "MailInBoxDir", "%HOME%\\INETMAIL\\INBOX"};
inline constexpr TextSetting kMailSpoolDir{kZebKey, "MailSpoolDir", "%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL"};
inline constexpr DwordSetting kInboxData{kZebKey, "InboxData", 0};
inline constexpr TextSetting kReservedWords{kZebKey, "ReservedWords", "@"};
inline constexpr TextSetting kSeparatCode{kZebKey, "SeparatCode", ","};
inline constexpr TextSetting kPostMaster{kZebKey, "PostMaster", "administrator"};
inline constexpr DwordSetting kLocalFailuresToPostmaster{kZebKey, "LocalFailuresToPostmaster", 0};
inline constexpr DwordSetting kAddressFamily{kZebKey, "AddressFamily", 0};
inline constexpr TextSetting kHostName{kZebKey, "HostName", ""};
// SOFTWARE\TRALM\ZEB: the directory. The Parts give the web manager empty
// defaults and the windowed programs an example directory.
inline constexpr DwordSetting kLdapPort{kZebKey, "LDAPPort", 389};
inline constexpr TextSettingPerProgram kLdapAdminId{kZebKey, "LDAPAdminID"};
inline constexpr TextSetting kLdapAdminPw{kZebKey, "LDAPAdminPW", ""};
inline constexpr TextSettingPerProgram kLdapSchemaRdn{kZebKey, "LDAPSchemaRDN"};
inline constexpr TextSettingPerProgram kLdapSchemaDc{kZebKey, "LDAPSchemaDC"};
inline constexpr TextSettingPerProgram kLdapSchemaFilter{kZebKey, "LDAPSchemaFilter"};
inline constexpr TextSettingPerProgram kLdapSchemaId{kZebKey, "LDAPSchemaID"};
inline constexpr TextSettingPerProgram kLdapSchemaHome{kZebKey, "LDAPSchemaHome"};
inline constexpr TextSettingPerProgram kLdapSchemaName{kZebKey, "LDAPSchemaName"};
inline constexpr TextSetting kLdapSchemaObjectClass{kZebKey, "LDAPSchemaObjectClass", "user"};
inline constexpr TextSettingPerProgram kLdapSchemaMember{kZebKey, "LDAPSchemaMember"};
inline constexpr TextSetting kLdapSchemaPw{kZebKey, "LDAPSchemaPW", ""};
inline constexpr TextSetting kLdapSchemaAccountCtl{kZebKey, "LDAPSchemaAccountCTL", ""};
inline constexpr DwordSetting kLdapAccountCtlCode{kZebKey, "LDAPAccountCTLCode", 66080};
// SOFTWARE\TRALM\ZEB: the mailbox limits of the whole installation.
inline constexpr DwordSetting kMailInBoxSize{kZebKey, "MailInBoxSize", 0};
inline constexpr DwordSetting kMailInBoxSizeHigh{kZebKey, "MailInBoxSizeHigh", 0};
// SOFTWARE\TRALM\ZEB: the services' common switches and limits.
inline constexpr DwordSetting kAccountManager{kZebKey, "AccountManager", 1};
inline constexpr DwordSetting kAutoCreateInboxDir{kZebKey, "AutoCreateInboxDir", 0};
inline constexpr DwordSetting kVrfy{kZebKey, "Vrfy", 1};
inline constexpr DwordSetting kVLog{kZebKey, "VLog", 0};
inline constexpr DwordSetting kMailInMaxSize{kZebKey, "MailInMaxSize", 0};
inline constexpr DwordSetting kRcptMaximum{kZebKey, "RCPTMaximum", 0};
inline constexpr BinarySetting kMailInCopy{kZebKey, "MailInCopy"};
inline constexpr BinarySetting kDomainNamesAreLocal{kZebKey, "DomainNamesAreLocal"};
inline constexpr DwordSetting kCompareVersion{kZebKey, "CompareVersion", 0};
inline constexpr DwordSetting kLastMsgId{kZebKey, "LastMsgId", 0};
inline constexpr DwordSetting kProductcode{kZebKey, "Productcode", 0};
// Always kept in the registry store (common/admin_settings.h).
inline constexpr DwordSetting kClustering{kZebKey, "Clustering", 0};
inline constexpr DwordSetting kMailApproval{kZebKey, "MailApproval", 0};
inline constexpr DwordSetting kMailApprovalRevers{kZebKey, "MailApprovalRevers", 0};
inline constexpr DwordSetting kMailApprovalLog{kZebKey, "MailApprovalLog", 0};
inline constexpr TextSetting kMailApprovalManager{kZebKey, "MailApprovalManager", ""};
inline constexpr DwordSetting kMilter{kZebKey, "MILTER", 0};
inline constexpr DwordSetting kLgwan{kZebKey, "LGWAN", 0};

// SOFTWARE\TRALM\ZEB\Secur and SOFTWARE\ORVEL\ZEB\Secur.
inline constexpr BinarySetting kSysPassword{kZebSecurKey, "SysPassword"};
inline constexpr DwordSetting kDotRule{kOrvelSecurKey, "DotRule", 0};
inline constexpr DwordSetting kOpPassword{kOrvelSecurKey, "OpPassword", 0};

// SOFTWARE\ORVEL\ZEB\Program and \Virus: the update server.
inline constexpr TextSetting kProgramServer{kProgramKey, "server", "www.orvel.example"};
inline constexpr DwordSetting kProgramPort{kProgramKey, "port", 80};
inline constexpr TextSetting kProgramObject{kProgramKey, "object", "/up/latest-list-orvl.txt"};
inline constexpr TextSetting kVirusServer{kVirusKey, "server", "www.orvel.example"};
inline constexpr DwordSetting kVirusPort{kVirusKey, "port", 80};
// Its default is the file of the download asked for.
inline constexpr TextSettingPerProgram kVirusObject{kVirusKey, "object"};

// SOFTWARE\ORVEL\CGI: the web manager's own.
inline constexpr TextSettingPerProgram kWorkFolder{kCgiKey, "workfolder"};  // default: the current folder
inline constexpr DwordSetting kUserSelfJoin{kCgiKey, "UserSelfJoin", 0};
inline constexpr DwordSetting kAuthLockOut{kCgiKey, "AuthLockOut", 5};
inline constexpr DwordSetting kAuthLockOutTime{kCgiKey, "AuthLockOutTime", 30};

// The services' keys, as far as the administration programs read them.
inline constexpr TextSetting kReceiverImagePath{kReceiverKey, "ImagePath", ""};
inline constexpr TextSetting kReceiverUseTimeFile{kReceiverKey, "UseTimeFile", "usetime.dat"};
inline constexpr DwordSetting kReceiverAcceptlog{kReceiverKey, "AcceptlogEnabled", 0};
inline constexpr DwordSetting kReceiverMailBackup{kReceiverKey, "MailBackup", 0};
inline constexpr TextSetting kReceiverScanner{kReceiverKey, "ThirdPartyModeule", ""};
inline constexpr DwordSetting kReceiverAuthOnly{kReceiverKey, "SMTPAUTHOnly", 0};
inline constexpr TextSetting kReceiverAuthMode{kReceiverKey, "SMTPAUTHMode", "NO"};
inline constexpr DwordSetting kReceiverFromSecLevel{kReceiverKey, "FROMSecLevel", 0};
inline constexpr DwordSetting kVirusCheck{kReceiverKey, "VirusCheck", 0};
inline constexpr DwordSetting kVirusDoubtfulCheck{kReceiverKey, "VirusDoubtfulCheck", 0};
inline constexpr DwordSetting kDeliverySender2Log{kDeliveryKey, "Sender2logEnabled", 0};
inline constexpr DwordSetting kDeliveryFailLog{kDeliveryKey, "MailFaillogEnabled", 0};
inline constexpr DwordSetting kThreadType{kDeliveryKey, "ThreadType", 1};
inline constexpr DwordSetting kMaxThread{kDeliveryKey, "MaxThread", 1};
inline constexpr DwordSetting kSendDataTimeout{kDeliveryKey, "SendDataTimeout", 1200};
inline constexpr DwordSetting kRecvDataTimeout{kDeliveryKey, "RecvDataTimeout", 1200};
inline constexpr DwordSetting kSendRefusalTime{kDeliveryKey, "SendRefusalTime", 9};
inline constexpr DwordSetting kSendMaxRetryTime{kDeliveryKey, "SendMaxRetryTime", 8};
inline constexpr DwordSetting kRetryRule{kDeliveryKey, "RetryRule", 1};
inline constexpr DwordSetting kEsmtp{kDeliveryKey, "ESMTP", 0};
inline constexpr TextSetting kDeliveryAuthMode{kDeliveryKey, "SMTPAUTHMode", ""};
inline constexpr TextSetting kDeliveryAuthId{kDeliveryKey, "SMTPAUTHId", ""};
inline constexpr TextSetting kDeliveryAuthPass{kDeliveryKey, "SMTPAUTHPass", ""};
inline constexpr DwordSetting kMxCashLiveTime{kDeliveryKey, "MXCashLiveTime", 864000};
inline constexpr DwordSetting kDeliveryTimeout{kDeliveryParametersKey, "Timeout", 120};
inline constexpr DwordSetting kExclusiveApop{kPop3ParametersKey, "ExclusiveAPOP", 0};

// What the four services share by name, each under its own key, in the
// order of the services' rows (common/mail_service_rows.h): receiver,
// delivery agent, POP3, IMAP4.
inline constexpr DwordSetting kPortNo[] = {{kReceiverParametersKey, "PortNo", 25},
                                           {kDeliveryParametersKey, "PortNo", 25},
                                           {kPop3ParametersKey, "PortNo", 110},
                                           {kImap4ParametersKey, "PortNo", 143}};
inline constexpr DwordSetting kServiceLog[] = {{kReceiverParametersKey, "MailInlogEnabled", 0},
                                               {kDeliveryParametersKey, "MailOutlogEnabled", 0},
                                               {kPop3ParametersKey, "Pop3LogEnabled", 0},
                                               {kImap4ParametersKey, "Imap4LogEnabled", 0}};

// The services with a listener of their own (receiver, POP3, IMAP4) and
// their certificates.
struct ListenRows {
  DwordSetting accept_limit;
  DwordSetting listen_mode;
  MultiStringSetting listen_ip;
  TextSetting certificate;
  TextSetting private_key;
};
constexpr ListenRows ListenRowsOf(std::string_view key) {
  return {{key, "AcceptLimit", 0},
          {key, "ListenMode", 0},
          {key, "ListenIP"},
          {key, "Certificate", ""},
          {key, "Private-Key", ""}};
}
inline constexpr ListenRows kReceiverListen = ListenRowsOf(kReceiverKey);
inline constexpr ListenRows kPop3Listen = ListenRowsOf(kPop3Key);
inline constexpr ListenRows kImap4Listen = ListenRowsOf(kImap4Key);
inline constexpr TextSetting kSendGateway{kDeliveryKey, "SendGateway", ""};
inline constexpr DwordSetting kMailForward{kDeliveryKey, "MailForward", 0};
inline constexpr DwordSettingPerProgram kSendOtherTime{kDeliveryKey, "SendOtherTime"};  // MaxRetry x 3
inline constexpr DwordSetting kImap4IgnoreRcp{kImap4Key, "IgnoreRCP", 0};
inline constexpr TextSetting kNameServer{kTcpipKey, "NameServer", ""};

}  // namespace setting

// The catalogue as a table, for its checks ----------------------------------

struct CatalogueEntry {
  std::string_view key;
  std::string_view name;
  SettingType type;
};

constexpr CatalogueEntry Entry(const DwordSetting& r) { return {r.key, r.name, SettingType::kDword}; }
constexpr CatalogueEntry Entry(const DwordSettingPerProgram& r) {
  return {r.key, r.name, SettingType::kDword};
}
constexpr CatalogueEntry Entry(const TextSetting& r) { return {r.key, r.name, SettingType::kString}; }
constexpr CatalogueEntry Entry(const TextSettingPerProgram& r) {
  return {r.key, r.name, SettingType::kString};
}
constexpr CatalogueEntry Entry(const BinarySetting& r) { return {r.key, r.name, SettingType::kBinary}; }
constexpr CatalogueEntry Entry(const MultiStringSetting& r) {
  return {r.key, r.name, SettingType::kMultiString};
}

namespace setting {
inline constexpr CatalogueEntry kCatalogue[] = {
    Entry(kUserManager),
    Entry(kLdap),
    Entry(kMembership),
    Entry(kMailGroup),
    Entry(kSecureAccountDb),
    Entry(kExportPassword),
    Entry(kAccountLength),
    Entry(kPasswordLength),
    Entry(kFullnameLength),
    Entry(kUserCtl),
    Entry(kUserManagerLog),
    Entry(kMailInBoxDir),
    Entry(kMailSpoolDir),
    Entry(kInboxData),
    Entry(kReservedWords),
    Entry(kSeparatCode),
    Entry(kPostMaster),
    Entry(kLocalFailuresToPostmaster),
    Entry(kAddressFamily),
    Entry(kHostName),
    Entry(kLdapPort),
    Entry(kLdapAdminId),
    Entry(kLdapAdminPw),
    Entry(kLdapSchemaRdn),
    Entry(kLdapSchemaDc),
    Entry(kLdapSchemaFilter),
    Entry(kLdapSchemaId),
    Entry(kLdapSchemaHome),
    Entry(kLdapSchemaName),
    Entry(kLdapSchemaObjectClass),
    Entry(kLdapSchemaMember),
    Entry(kLdapSchemaPw),
    Entry(kLdapSchemaAccountCtl),
    Entry(kLdapAccountCtlCode),
    Entry(kMailInBoxSize),
    Entry(kMailInBoxSizeHigh),
    Entry(kSysPassword),
    Entry(kDotRule),
    Entry(kWorkFolder),
    Entry(kUserSelfJoin),
    Entry(kAuthLockOut),
    Entry(kAuthLockOutTime),
    Entry(kReceiverImagePath),
    Entry(kReceiverUseTimeFile),
    Entry(kReceiverAcceptlog),
    Entry(kReceiverMailBackup),
    Entry(kReceiverScanner),
    Entry(kSendGateway),
    Entry(kMailForward),
    Entry(kSendOtherTime),
    Entry(kImap4IgnoreRcp),
    Entry(kNameServer),
    Entry(kAccountManager),
    Entry(kAutoCreateInboxDir),
    Entry(kVrfy),
    Entry(kVLog),
    Entry(kMailInMaxSize),
    Entry(kRcptMaximum),
    Entry(kMailInCopy),
    Entry(kDomainNamesAreLocal),
    Entry(kCompareVersion),
    Entry(kLastMsgId),
    Entry(kProductcode),
    Entry(kClustering),
    Entry(kMailApproval),
    Entry(kMailApprovalRevers),
    Entry(kMailApprovalLog),
    Entry(kMailApprovalManager),
    Entry(kMilter),
    Entry(kLgwan),
    Entry(kOpPassword),
    Entry(kProgramServer),
    Entry(kProgramPort),
    Entry(kProgramObject),
    Entry(kVirusServer),
    Entry(kVirusPort),
    Entry(kVirusObject),
    Entry(kReceiverAuthOnly),
    Entry(kReceiverAuthMode),
    Entry(kReceiverFromSecLevel),
    Entry(kVirusCheck),
    Entry(kVirusDoubtfulCheck),
    Entry(kDeliverySender2Log),
    Entry(kDeliveryFailLog),
    Entry(kThreadType),
    Entry(kMaxThread),
    Entry(kSendDataTimeout),
    Entry(kRecvDataTimeout),
    Entry(kSendRefusalTime),
    Entry(kSendMaxRetryTime),
    Entry(kRetryRule),
    Entry(kEsmtp),
    Entry(kDeliveryAuthMode),
    Entry(kDeliveryAuthId),
    Entry(kDeliveryAuthPass),
    Entry(kMxCashLiveTime),
    Entry(kDeliveryTimeout),
    Entry(kExclusiveApop),
    Entry(kPortNo[0]),
    Entry(kPortNo[1]),
    Entry(kPortNo[2]),
    Entry(kPortNo[3]),
    Entry(kServiceLog[0]),
    Entry(kServiceLog[1]),
    Entry(kServiceLog[2]),
    Entry(kServiceLog[3]),
    Entry(kReceiverListen.accept_limit),
    Entry(kReceiverListen.listen_mode),
    Entry(kReceiverListen.listen_ip),
    Entry(kReceiverListen.certificate),
    Entry(kReceiverListen.private_key),
    Entry(kPop3Listen.accept_limit),
    Entry(kPop3Listen.listen_mode),
    Entry(kPop3Listen.listen_ip),
    Entry(kPop3Listen.certificate),
    Entry(kPop3Listen.private_key),
    Entry(kImap4Listen.accept_limit),
    Entry(kImap4Listen.listen_mode),
    Entry(kImap4Listen.listen_ip),
    Entry(kImap4Listen.certificate),
    Entry(kImap4Listen.private_key),
};
}  // namespace setting

// The writes of one page, dialog or step: each write goes through its row
// and its result is kept, so that the caller tells the user once that the
// settings could not all be saved, naming the first that was not.
class SettingWrites {
 public:
  explicit SettingWrites(const common::AdminSettings& settings) : settings_(settings) {}

  template <typename Row, typename Value>
  LONG Write(const Row& row, const Value& value) {
    return Note(row.key, row.name, admin::Write(settings_, row, value));
  }
  // A write made otherwise (a value that is no catalogue row, such as a
  // domain's entry): its result, kept the same way.
  LONG Note(std::string_view key, std::string_view name, LONG result);

  [[nodiscard]] bool ok() const { return failed_.empty(); }
  // "<key>\<name>" of the first write that failed; empty when all were
  // stored.
  [[nodiscard]] const std::string& failed() const { return failed_; }
  [[nodiscard]] const common::AdminSettings& settings() const { return settings_; }

 private:
  const common::AdminSettings& settings_;
  std::string failed_;
};

// MailInBoxDir as the programs read it, one way: the stored pattern, or
// the row's default when it is missing or empty. MailboxPattern completes
// it as the services do (common/mailbox/mailbox_folder.h NormalizeMailInBoxDir).
std::string ReadMailInBoxDir(const common::AdminSettings& settings);
std::string MailboxPattern(const common::AdminSettings& settings);

}  // namespace orvel::admin
