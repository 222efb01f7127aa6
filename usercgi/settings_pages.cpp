/*
 * Ties each page character to its template, save mark and writer, and moves single values between
 * the stored settings and the request fields. ReadRow and WriteRow are counterparts: the row's
 * kind decides how a value is converted on the way in and back on the way out. The keys have to
 * exist before a writer runs, which CreateSettingsKeys sees to. Failed writes do not stop a page;
 * NoteSettingWrite keeps the first of them in the context's results. Two helpers check and create
 * the folders that settings name.
 */
#include "usercgi/settings_pages.h"

#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/settings/admin_settings.h"
#include "common/settings/mail_service_rows.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii_case.h"
#include "usercgi/startup.h"

namespace orvel::usercgi {
namespace {

// The order of the entries is the order of a save, so where two pages store the same value the
// later entry has the last word. Pointers and spans handed out below refer to this table and stay
// valid for the whole run.
constexpr SettingsPage kPages[] = {
    {'0', "con-setup-sys.html", Field::setup0, WriteSystemAndMainSettings},
    {'1', "con-setup-ldap.html", Field::setup1, WriteLdapSettings},
    {'2', "con-setup-relay.html", Field::setup2, WriteRelayLimits},
    {'3', "con-setup-log.html", Field::setup3, WriteLogSettings},
    {'4', "con-setup-filter.html", Field::setup4, WriteFilterSettings},
    {'5', "con-setup-deamon.html", Field::setup5, WriteServiceSettings},
    {'6', "con-setup-smtprec.html", Field::setup6, WriteReceiverSettings},
    {'7', "con-setup-smtpsend.html", Field::setup7, WriteDeliverySettings},
    {'8', "con-setup-pop3.html", Field::setup8, WritePop3Settings},
    {'9', "con-setup-imap.html", Field::setup9, WriteImap4Settings},
    {'A', "con-setup-antivirus.html", Field::setupA, WriteAntivirusSettings},
    {'B', "con-setup-ssl.html", Field::setupB, WriteCertificateSettings},
    {'C', "con-setup-bosschk.html", Field::setupC, WriteApprovalSettings},
    {'D', "con-setup-milter.html", Field::setupD, WriteMilterSetting},
    {'E', "con-setup-lgwanopt.html", Field::setupE, WriteLgwanSetting},
};

// The ListenIP bytes read at most.
constexpr std::size_t kMaxListenBytes = 1024;

// Keeps the low 32 bits: -1 becomes 0xFFFFFFFF.
std::uint32_t Dword(std::int64_t value) { return static_cast<std::uint32_t>(value); }

// Turns the stored multi-string into the text of a field. Every entry ends in a line feed, the
// last one too, and a value without entries gives an empty field.
std::string ListenLines(std::string_view bytes) {
  if (bytes.size() > kMaxListenBytes) bytes = bytes.substr(0, kMaxListenBytes);
  std::string lines;
  for (const std::string& entry :
       platform::MultiStringToVector(bytes.data(), static_cast<platform::DWORD>(bytes.size()))) {
    lines += entry + "\n";
  }
  return lines;
}

// The field's lines up to the first empty one (a CR before a line's LF is
// not part of it).
std::vector<std::string> ListenEntries(std::string_view lines) {
  std::vector<std::string> entries;
  while (!lines.empty()) {
    const std::size_t lf = lines.find('\n');
    std::string_view entry = lines.substr(0, lf);
    if (!entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
    if (entry.empty()) break;
    entries.emplace_back(entry);
    // The last line may lack its line feed. Without this exit lf + 1 would wrap to 0, nothing
    // would be removed and the loop would never end.
    if (lf == std::string_view::npos) break;
    lines.remove_prefix(lf + 1);
  }
  return entries;
}

}  // namespace

std::span<const SettingsPage> SettingsPages() { return kPages; }

// The character is compared exactly: 'A' finds the antivirus page, 'a' gives null.
const SettingsPage* FindSettingsPage(char id) {
  for (const SettingsPage& page : kPages) {
    if (page.id == id) return &page;
  }
  return nullptr;
}

void CreateSettingsKeys(const CgiContext& ctx) {
  const common::AdminSettings& s = ctx.settings;
  s.CreateRegKey(kZebKey);
  s.CreateRegKey(kSecurKey);
  // Each service's key is made before the Parameters key below it, so a missing parent never
  // stands in the way.
  for (const common::ServiceRow& row : common::kServiceRowTable) {
    const std::string key = std::string(common::kServicesKeyPrefix) + std::string(row.name);
    s.CreateRegKey(key);
    s.CreateRegKey(key + "\\Parameters");
  }
  // The pages also write the name servers and the antivirus-update
  // client's values: a save never reports values as set that it could not
  // store.
  s.CreateRegKey(kTcpipParameters);
  s.CreateRegKey(kClientKey);
  constexpr std::string_view kDomainKey = "SOFTWARE\\ORVEL\\ZEB\\Domain";
  s.CreateRegKey(kDomainKey);
  s.CreateRegKey("SOFTWARE\\TRALM\\ZEB\\Domain\\Operation");
  for (std::string_view sub : {"AcountNumber", "SmtpIP", "Pop3IP", "Imap4IP", "Folder"}) {
    s.CreateRegKey(std::string(kDomainKey) + "\\" + std::string(sub));
  }
}

// One reader, ReadServiceSettings, fills the fields of pages 5 to A together, so those pages have
// no calls of their own here.
void ReadAllSettings(CgiContext& ctx) {
  ReadLdapSettings(ctx);
  ReadRelayLimits(ctx);
  ReadLogSettings(ctx);
  ReadFilterSettings(ctx);
  ReadServiceSettings(ctx);
  ReadCertificateSettings(ctx);
  ReadApprovalSettings(ctx);
  ReadMilterSetting(ctx);
  ReadLgwanSetting(ctx);
}

// Replaces what the field held, so a posted value that is still needed must be used before the row
// is read.
void ReadRow(CgiContext& ctx, const PageRow& row) {
  const common::AdminSettings& s = ctx.settings;
  Request& r = ctx.request;
  switch (row.kind) {
    case RowKind::kDword:
    // Read as it is stored: a stored 5 stays 5 in the field and becomes 1 only when WriteRow
    // stores it.
    case RowKind::kOneIfSet:
      r.SetNumber(row.field, s.GetRegDword(row.key, row.name, row.number_default));
      break;
    case RowKind::kFlag:
      r.SetNumber(row.field, s.GetRegDword(row.key, row.name, row.number_default) != 0 ? 1 : 0);
      break;
    case RowKind::kInverted:
      r.SetNumber(row.field, s.GetRegDword(row.key, row.name, row.number_default) == 0 ? 1 : 0);
      break;
    case RowKind::kHours:
      // Whole-number division drops the rest: 10800 seconds give 3, 5400 give 1.
      r.SetNumber(row.field, s.GetRegDword(row.key, row.name, row.number_default) / 3600);
      break;
    case RowKind::kText:
      r.SetText(row.field, s.GetRegString(row.key, row.name, row.text_default));
      break;
    case RowKind::kSecret:
      // The page shows an empty field; the stored password stays where it is.
      r.SetText(row.field, "");
      break;
    case RowKind::kListen:
      r.SetText(row.field, ListenLines(s.GetRegBinary(row.key, row.name, "")));
      break;
  }
}

void WriteRow(CgiContext& ctx, const PageRow& row) {
  const common::AdminSettings& s = ctx.settings;
  const Request& r = ctx.request;
  const std::int64_t number = r.number(row.field);
  // Stays 0, which means success, when a row writes nothing, as with an empty password field.
  admin::LONG result = 0;
  switch (row.kind) {
    case RowKind::kDword:
      result = s.SetRegDword(row.key, row.name, Dword(number));
      break;
    case RowKind::kFlag:
    case RowKind::kOneIfSet:
      result = s.SetRegDword(row.key, row.name, number != 0 ? 1 : 0);
      break;
    case RowKind::kInverted:
      result = s.SetRegDword(row.key, row.name, number != 0 ? 0 : 1);
      break;
    case RowKind::kHours: {
      // Multiplied in 64 bits because 32 would wrap from 1193047 hours on. Larger products are
      // held at the highest DWORD: 2000000 hours are 7200000000 seconds and are stored as
      // 4294967295.
      const std::uint64_t seconds = static_cast<std::uint64_t>(Dword(number)) * 3600u;
      result = s.SetRegDword(row.key, row.name, Dword(seconds > 0xFFFFFFFFu ? 0xFFFFFFFFu : seconds));
      break;
    }
    case RowKind::kText:
      result = s.SetRegString(row.key, row.name, r.text(row.field));
      break;
    case RowKind::kSecret:
      if (!r.text(row.field).empty()) result = s.SetRegString(row.key, row.name, r.text(row.field));
      break;
    case RowKind::kListen: {
      const std::vector<std::uint8_t> bytes = platform::VectorToMultiString(ListenEntries(r.text(row.field)));
      // The string is built from a range, not from a C string, so the NUL bytes between the
      // addresses are kept.
      result =
          s.SetRegValue(row.key, row.name, std::string(bytes.begin(), bytes.end()), platform::REG_MULTI_SZ);
    } break;
  }
  NoteSettingWrite(ctx, row.key, row.name, result);
}

// Only the first failure is kept, as key, backslash and name; later ones leave it alone. A result
// of 0 is success and changes nothing.
void NoteSettingWrite(CgiContext& ctx, std::string_view key, std::string_view name, admin::LONG result) {
  if (result != 0 && ctx.results.not_saved.empty()) {
    ctx.results.not_saved = std::string(key) + "\\" + std::string(name);
  }
}

bool IsSpoolSubfolder(std::string_view folder) {
  if (folder.empty() || folder.front() == '/') return false;
  // Read as unsigned, so the bytes of UTF-8 names, 0x80 and above, do not turn negative and fall
  // under the control character test.
  for (unsigned char c : folder) {
    if (c < 0x20 || c == 0x7f || c == '\\' || c == ':') return false;
  }
  std::string_view rest = folder;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // Whole parts are compared: "logs/../x" is refused, while "a..b" passes. Empty parts are
    // accepted, so "logs//smtp" and "logs/" pass too.
    if (part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

void CreateFolderPath(std::string_view path) {
  if (path.find("%HOME%") != std::string_view::npos || path.find("%home%") != std::string_view::npos) {
    return;
  }
  std::string_view whole = path;
  // Cuts the path at the last slash before the user part: "/var/mail/u-%USERNAME%/in" leaves
  // "/var/mail". With no slash before it nothing is left and no folder is made. Only these two
  // spellings are recognised.
  for (std::string_view user : {"%USERNAME%", "%username%"}) {
    const std::size_t at = whole.find(user);
    if (at != std::string_view::npos) {
      const std::size_t slash = whole.rfind('/', at);
      whole = slash == std::string_view::npos ? std::string_view() : whole.substr(0, slash);
    }
  }
  if (whole.empty()) return;
  // With the error code the call does not throw on a file system failure; the failure is not
  // reported to the caller either. Folders that already exist are left as they are.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(whole), ec);
}

}  // namespace orvel::usercgi
