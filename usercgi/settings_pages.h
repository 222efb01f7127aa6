// The settings pages of the administrator's set: fifteen pages, 0 to 9 and
// A to E, each with a reader that fills request fields from the settings
// and a writer that stores the request fields back. Every page also shows
// and keeps what it stores: its reader reads every value its writer
// writes.
//
// Rules every writer keeps:
// - A page is written only when its save mark (setup0 to setupE) was
//   posted, so a request that does not carry a page's form never clears
//   that page's values.
// - A stored password never goes into a field a page shows; an empty
//   posted password leaves the stored one as it is.
// - Folder values that the programs turn into paths are taken only when
//   they stay where they belong (the log folders below the spool, the
//   mailbox folder below the spool or in the users' homes, the account
//   folder below the spool or the installation); another value is not
//   written and the stored one stays.
// - Writers never create keys; the save creates the keys the pages write
//   into first (CreateSettingsKeys).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "admin/setting_catalogue.h"
#include "common/settings/settings_access.h"
#include "usercgi/cgi_context.h"
#include "usercgi/request.h"

namespace orvel::usercgi {

inline constexpr std::string_view kReceiverKey = admin::kReceiverKey;
inline constexpr std::string_view kDeliveryKey = admin::kDeliveryKey;
inline constexpr std::string_view kPop3Key = admin::kPop3Key;
inline constexpr std::string_view kImap4Key = admin::kImap4Key;
inline constexpr std::string_view kReceiverParameters = admin::kReceiverParametersKey;
inline constexpr std::string_view kDeliveryParameters = admin::kDeliveryParametersKey;
inline constexpr std::string_view kPop3Parameters = admin::kPop3ParametersKey;
inline constexpr std::string_view kImap4Parameters = admin::kImap4ParametersKey;
inline constexpr std::string_view kZebKey = admin::kZebKey;
inline constexpr std::string_view kSecurKey = admin::kZebSecurKey;
inline constexpr std::string_view kClientKey = "SOFTWARE\\ORVEL\\ZIRC";
inline constexpr std::string_view kClientServiceKey = "SYSTEM\\CurrentControlSet\\Services\\ZIRC";
inline constexpr std::string_view kTcpipParameters = admin::kTcpipKey;

using PageWriter = void (*)(CgiContext&);

struct SettingsPage {
  char id;                // the page character of U<x> and US<x>
  std::string_view page;  // its template
  Field mark;             // its save mark
  PageWriter write;
};

// Pages 0 to E in the order a save writes them.
std::span<const SettingsPage> SettingsPages();
// The page of a character (exact case); null for any other.
const SettingsPage* FindSettingsPage(char id);

// Creates the keys the writers write into.
void CreateSettingsKeys(const CgiContext& ctx);
// Reads every page's values into the request fields.
void ReadAllSettings(CgiContext& ctx);

// One stored value and its request field.
enum class RowKind : std::uint8_t {
  kDword,     // a number
  kFlag,      // written as 0 or 1
  kText,      // a string
  kSecret,    // a stored password: never read into a field; an empty field keeps it
  kListen,    // a list of addresses, one per line in the field
  kOneIfSet,  // a number written as 1 when non-zero
  kInverted,  // a flag stored inverted (1 in the field is 0 stored)
  kHours,     // seconds stored, whole hours in the field
};

struct PageRow {
  std::string_view key;
  std::string_view name;
  Field field;
  RowKind kind;
  std::uint32_t number_default = 0;
  std::string_view text_default = {};
};

// The page row of a catalogued setting (admin/setting_catalogue.h): its
// key, name and default.
constexpr PageRow RowOf(const admin::DwordSetting& s, Field field, RowKind kind) {
  return {s.key, s.name, field, kind, s.fallback, {}};
}
constexpr PageRow RowOf(const admin::TextSetting& s, Field field, RowKind kind) {
  return {s.key, s.name, field, kind, 0, s.fallback};
}
constexpr PageRow RowOf(const admin::TextSettingPerProgram& s, Field field, RowKind kind,
                        std::string_view web_default = {}) {
  return {s.key, s.name, field, kind, 0, web_default};
}
constexpr PageRow RowOf(const admin::DwordSettingPerProgram& s, Field field, RowKind kind,
                        std::uint32_t web_default = 0) {
  return {s.key, s.name, field, kind, web_default, {}};
}
constexpr PageRow RowOf(const admin::MultiStringSetting& s, Field field) {
  return {s.key, s.name, field, RowKind::kListen, 0, {}};
}

void ReadRow(CgiContext& ctx, const PageRow& row);
void WriteRow(CgiContext& ctx, const PageRow& row);

// Keeps the result of a page's settings write: the first that failed is
// what the page then says (ctx.results.not_saved).
void NoteSettingWrite(CgiContext& ctx, std::string_view key, std::string_view name, admin::LONG result);
// A catalogued setting written by a page.
template <typename Row, typename Value>
void WriteSetting(CgiContext& ctx, const Row& row, const Value& value) {
  NoteSettingWrite(ctx, row.key, row.name, admin::Write(ctx.settings, row, value));
}

// The readers and writers of each page.
void ReadLdapSettings(CgiContext& ctx);            // page 1 (the values ReadMainSettings leaves out)
void WriteSystemAndMainSettings(CgiContext& ctx);  // page 0
void WriteLdapSettings(CgiContext& ctx);           // page 1
void ReadRelayLimits(CgiContext& ctx);
void WriteRelayLimits(CgiContext& ctx);  // page 2
void ReadLogSettings(CgiContext& ctx);
void WriteLogSettings(CgiContext& ctx);  // page 3
void ReadFilterSettings(CgiContext& ctx);
void WriteFilterSettings(CgiContext& ctx);  // page 4
void ReadServiceSettings(CgiContext& ctx);
void WriteServiceSettings(CgiContext& ctx);    // page 5
void WriteReceiverSettings(CgiContext& ctx);   // page 6
void WriteDeliverySettings(CgiContext& ctx);   // page 7
void WritePop3Settings(CgiContext& ctx);       // page 8
void WriteImap4Settings(CgiContext& ctx);      // page 9
void WriteAntivirusSettings(CgiContext& ctx);  // page A
void ReadCertificateSettings(CgiContext& ctx);
void WriteCertificateSettings(CgiContext& ctx);  // page B
void ReadApprovalSettings(CgiContext& ctx);
void WriteApprovalSettings(CgiContext& ctx);  // page C
void ReadMilterSetting(CgiContext& ctx);
void WriteMilterSetting(CgiContext& ctx);  // page D
void ReadLgwanSetting(CgiContext& ctx);
void WriteLgwanSetting(CgiContext& ctx);  // page E

// The log folders of the logging page: switch and folder fields.
struct LogFolderRow {
  Field folder;
  std::string_view key;
  std::string_view name;
  std::string_view default_folder;
};
std::span<const LogFolderRow> LogFolderRows();

// A folder below the spool named relative to it: not empty, no absolute
// path, no drive, no "." or ".." part, no control character or "\".
bool IsSpoolSubfolder(std::string_view folder);

// CreateFolderPath: creates every folder of the path (a path holding
// "%HOME%" is left alone; one holding "%USERNAME%" gets only the folders
// before that part).
void CreateFolderPath(std::string_view path);

}  // namespace orvel::usercgi
