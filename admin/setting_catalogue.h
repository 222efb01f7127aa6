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
// Adding a program's settings (the control panel, the setup wizard, the log
// analyzer and the backup tool still read theirs by hand): put one row per
// setting into the section of its key below (a new key gets its constant
// first), then add the row to kCatalogue at the end. A setting that another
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

// Rows ------------------------------------------------------------------------

enum class SettingType { kDword, kString, kBinary };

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

// The writers: 0, or the settings layer's error (common/settings/admin_settings.h).
// NOLINTBEGIN(modernize-use-nodiscard): some callers take a write as best
// effort, as the Parts do
LONG Write(const common::AdminSettings& settings, const DwordSetting& row, std::uint32_t value);
LONG Write(const common::AdminSettings& settings, const DwordSettingPerProgram& row, std::uint32_t value);
LONG Write(const common::AdminSettings& settings, const TextSetting& row, std::string_view value);
LONG Write(const common::AdminSettings& settings, const TextSettingPerProgram& row, std::string_view value);
LONG Write(const common::AdminSettings& settings, const BinarySetting& row, std::string_view value);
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

// SOFTWARE\TRALM\ZEB\Secur and SOFTWARE\ORVEL\ZEB\Secur.
inline constexpr BinarySetting kSysPassword{kZebSecurKey, "SysPassword"};
inline constexpr DwordSetting kDotRule{kOrvelSecurKey, "DotRule", 0};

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
constexpr CatalogueEntry Entry(const DwordSettingPerProgram& r) { return {r.key, r.name, SettingType::kDword}; }
constexpr CatalogueEntry Entry(const TextSetting& r) { return {r.key, r.name, SettingType::kString}; }
constexpr CatalogueEntry Entry(const TextSettingPerProgram& r) { return {r.key, r.name, SettingType::kString}; }
constexpr CatalogueEntry Entry(const BinarySetting& r) { return {r.key, r.name, SettingType::kBinary}; }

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
};
}  // namespace setting

// MailInBoxDir as the programs read it, one way: the stored pattern, or
// the row's default when it is missing or empty. MailboxPattern completes
// it as the services do (common/mailbox/mailbox_folder.h NormalizeMailInBoxDir).
std::string ReadMailInBoxDir(const common::AdminSettings& settings);
std::string MailboxPattern(const common::AdminSettings& settings);

}  // namespace orvel::admin
