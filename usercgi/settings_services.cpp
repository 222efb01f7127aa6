// Pages 5 to A: the settings of the four mail services and of the
// antivirus-update client, and the client's own settings file vcpi.ini.
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "admin/setting_catalogue.h"
#include "common/settings/admin_settings.h"
#include "platform/files/atomic_file.h"
#include "platform/text/ascii_case.h"
#include "usercgi/settings_pages.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;
namespace setting = admin::setting;
using K = RowKind;

// The rows of the service pages; the writers below name them by number
// (their place in this table, counted from 1).
const PageRow kRows[] = {
    RowOf(setting::kReceiverAuthOnly, Field::smtpauthonly, K::kDword),              // 1
    RowOf(setting::kReceiverAuthMode, Field::smtpauthmode, K::kText),               // 2
    RowOf(setting::kPortNo[0], Field::porttavrs, K::kDword),                        // 3
    RowOf(setting::kPortNo[1], Field::porttavds, K::kDword),                        // 4
    RowOf(setting::kPortNo[2], Field::porttavpop3s, K::kDword),                     // 5
    RowOf(setting::kPortNo[3], Field::porttavimap4s, K::kDword),                    // 6
    RowOf(setting::kThreadType, Field::tavdsmulti, K::kFlag),                       // 7
    RowOf(setting::kMaxThread, Field::dsthreadno, K::kDword),                       // 8
    RowOf(setting::kExclusiveApop, Field::exclusiveapop, K::kFlag),                 // 9
    RowOf(setting::kVrfy, Field::rsvrfy, K::kFlag),                                 // 10
    RowOf(setting::kReceiverListen.accept_limit, Field::sessiontavrs, K::kDword),   // 11
    RowOf(setting::kPop3Listen.accept_limit, Field::sessionpop3s, K::kDword),       // 12
    RowOf(setting::kImap4Listen.accept_limit, Field::sessionimap4s, K::kDword),     // 13
    RowOf(setting::kReceiverListen.listen_mode, Field::listentavrs, K::kOneIfSet),  // 14
    RowOf(setting::kPop3Listen.listen_mode, Field::listenpop3s, K::kOneIfSet),      // 15
    RowOf(setting::kImap4Listen.listen_mode, Field::listenimap4s, K::kOneIfSet),    // 16
    RowOf(setting::kReceiverListen.listen_ip, Field::listeniptavrs),                // 17
    RowOf(setting::kPop3Listen.listen_ip, Field::listenippop3s),                    // 18
    RowOf(setting::kImap4Listen.listen_ip, Field::listenipimap4s),                  // 19
    {kReceiverKey, "AuthLockOut", Field::authlockouttavrs, K::kDword},              // 20
    {kPop3Key, "AuthLockOut", Field::authlockoutpop3s, K::kDword},                  // 21
    {kImap4Key, "AuthLockOut", Field::authlockoutimap4s, K::kDword},                // 22
    {kReceiverKey, "AuthLockOutTime", Field::authlockouttimetavrs, K::kDword},      // 23
    {kPop3Key, "AuthLockOutTime", Field::authlockouttimepop3s, K::kDword},          // 24
    {kImap4Key, "AuthLockOutTime", Field::authlockouttimeimap4s, K::kDword},        // 25
    RowOf(setting::kRetryRule, Field::retryrule, K::kInverted),                     // 26
    RowOf(setting::kDeliveryTimeout, Field::retrytime, K::kDword),                  // 27
    RowOf(setting::kSendRefusalTime, Field::retrytime1, K::kDword),                 // 28
    RowOf(setting::kSendMaxRetryTime, Field::retrytime2, K::kDword),                // 29
    RowOf(setting::kSendOtherTime, Field::retrytime3, K::kDword),                   // 30
    RowOf(setting::kEsmtp, Field::esmtptavds, K::kFlag),                            // 31
    RowOf(setting::kDeliveryAuthMode, Field::tavdsauthmode, K::kText),              // 32
    RowOf(setting::kDeliveryAuthId, Field::tavdsauthid, K::kText),                  // 33
    RowOf(setting::kDeliveryAuthPass, Field::tavdsauthpass, K::kSecret),            // 34
    RowOf(setting::kMxCashLiveTime, Field::tavdsmxcash, K::kDword),                 // 35
    {kClientKey, "ProxyServerName", Field::zirctoproxyserver, K::kText},            // 36
    {kClientKey, "ProxyServerUsed", Field::zirctoproxyon, K::kFlag},                // 37
    {kClientKey, "ProxyServerPort", Field::zirctoproxyport, K::kDword, 8080},       // 38
    {kClientKey, "Timeout", Field::zircrenewcycle, K::kHours, 10800},               // 39
    {kClientKey, "LogEnabled", Field::zircrenewlog, K::kFlag, 1},                   // 40
    {kReceiverKey, "ThirdPartyModeule", Field::antiviruson, K::kFlag},              // 41
    {kReceiverKey, "3rdViruslog", Field::antiviruslog, K::kFlag, 1},                // 42
    {kClientKey, "SmtpSend", Field::virusmailon, K::kFlag},                         // 43
    {kClientKey, "SmtpAuth", Field::virusmailsmtpauthon, K::kFlag},                 // 44
    {kClientKey, "SmtpPort", Field::virusmailport, K::kDword, 25},                  // 45
    {kClientKey, "SmtpSendaddr", Field::virusmailtoaddr, K::kDword},                // 46
    {kClientKey, "SmtpSMTPServer", Field::virusmailsmtp, K::kText},                 // 47
    {kClientKey, "SmtpFrom", Field::virusmailfrom, K::kText},                       // 48
    {kClientKey, "SmtpFromName", Field::virusmailfromname, K::kText},               // 49
    {kClientKey, "SmtpID", Field::virusmailsmtpauthid, K::kText},                   // 50
    {kClientKey, "SmtpPassword", Field::virusmailsmtpauthpw, K::kSecret},           // 51
    {kClientKey, "SmtpTo", Field::virusmailtoaddress, K::kText},                    // 52
};

// Row 30 has no fixed default: its default follows from row 29, so ReadServiceSettings reads it
// apart from the others. If rows move in the table, this number, the next one and the number lists
// of the writers have to move with them.
constexpr int kSendOtherTimeRow = 30;
// The scanner switch is not stored as a flag but as a module string, which is empty when it is
// off. Both the reader and WriteRows branch off at this number, so the key, name and kind given in
// table row 41 are not used.
constexpr int kScannerRow = 41;

// Numbers run from 1 to 52 and are not checked; 0 or 53 would reach outside the table.
const PageRow& Row(int number) { return kRows[number - 1]; }

// The folder of the antivirus-update client's program, ending with "/";
// empty when it is not installed.
std::string ClientFolder(const CgiContext& ctx) {
  // An ImagePath of "/opt/client/bin/prog" gives "/opt/client/bin/". A missing value reads as
  // empty, has no slash and so gives an empty folder.
  const std::string image = ctx.settings.GetRegString(kClientServiceKey, "ImagePath", "");
  const std::size_t slash = image.rfind('/');
  // A program directly below the root, with its only slash at position 0, counts as having no
  // folder.
  if (slash == std::string::npos || slash == 0) return {};
  return image.substr(0, slash + 1);
}

// The scanner module: on when the stored command names the scanner
// library, whatever its folder.
bool NamesScanner(std::string_view module) {
  // The dot belongs to the match, and only these three spellings count. An empty module, as stored
  // when the scanner is switched off, matches none of them.
  return module.find("vesko.") != std::string_view::npos || module.find("Vesko.") != std::string_view::npos ||
         module.find("VESKO.") != std::string_view::npos;
}

// The same switch is stored in two forms. For a client folder "/opt/client/bin/", page 5 stores
// the library path "/opt/client/bin/Vesko.dll", and page A a command line that starts with
// "/opt/client/bin/fsscan" and ends with the spool folder. When one save writes both pages, page A
// comes later and its form stays.
void WriteScanner(CgiContext& ctx, bool page_a) {
  const std::string folder = ClientFolder(ctx);
  std::string module;
  if (ctx.request.on(Field::antiviruson)) {
    // The %s goes into the stored command as it stands; nothing is filled in here.
    module = page_a ? folder + "fsscan %s " + ctx.settings.spool_root() : folder + "Vesko.dll";
  }
  // Also written when the switch is off: the empty string replaces the stored command.
  WriteSetting(ctx, setting::kReceiverScanner, module);
}

// True when `folder` lies in `root` (both folders, compared lexically).
bool Inside(const fs::path& folder, const fs::path& root) {
  // An empty root would become an empty prefix, which every path starts with, so every folder
  // would count as inside it.
  if (root.empty()) return false;
  // Joining with "" makes both paths end in a slash, so "/srv/www2/" does not count as inside
  // "/srv/www/". Normalising first settles "..": "/srv/www/../bin" is compared as "/srv/bin/". A
  // folder counts as inside itself.
  const std::string f = (folder.lexically_normal() / "").string();
  const std::string r = (root.lexically_normal() / "").string();
  return f.starts_with(r);
}

// vcpi.ini holds the notice mail's SMTP password in clear, as the client
// reads it: only its owner may read it, and it is never written where the
// web server hands out files (the document root, the page templates).
void WriteClientIni(CgiContext& ctx) {
  const std::string folder = ClientFolder(ctx);
  // Without a client folder the file name would be relative and the password file would land in
  // the current directory.
  if (folder.empty()) return;
  // Set by the web server for a CGI program and possibly absent elsewhere; the null test has to
  // come before a path is made from it.
  const char* document_root = std::getenv("DOCUMENT_ROOT");
  if ((document_root != nullptr && Inside(folder, document_root)) ||
      Inside(folder, ctx.values.template_folder)) {
    return;
  }
  const Request& r = ctx.request;
  // Taken from the stored settings and not from the request, since an empty posted field means
  // that the old password stays. The rows therefore have to be written before this function runs,
  // so that a newly posted password is already stored.
  const std::string password = ctx.settings.GetRegString(kClientKey, "SmtpPassword", "");
  // One name=value line for each setting. Apart from the password the values come from the request
  // fields, the port as a signed 32-bit number and the esmtp line as 1 or 0 from the SMTP
  // authentication switch.
  const std::string text =
      "from=" + r.text(Field::virusmailfrom) + "\n" + "name=" + r.text(Field::virusmailfromname) + "\n" +
      "smtpserver=" + r.text(Field::virusmailsmtp) + "\n" +
      "port=" + std::to_string(static_cast<std::int32_t>(r.number(Field::virusmailport))) + "\n" +
      "esmtp=" + (r.on(Field::virusmailsmtpauthon) ? "1" : "0") + "\n" +
      "authid=" + r.text(Field::virusmailsmtpauthid) + "\n" + "authpass=" + password + "\n";
  const fs::path file = fs::path(folder) / "vcpi.ini";
  if (platform::PublishFile(file, text, true, 0600)) {
    std::error_code ec;
    // Replaces the file's whole mode, so bits for group and others are removed if there are any.
    // With the error code a failure does not throw.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ec);
  }
}

// Writes the rows in the order given. A failed row does not stop the ones after it, and page_a
// matters to the scanner row alone.
void WriteRows(CgiContext& ctx, std::initializer_list<int> numbers, bool page_a = false) {
  for (int n : numbers) {
    if (n == kScannerRow) {
      WriteScanner(ctx, page_a);
    } else {
      WriteRow(ctx, Row(n));
    }
  }
}

}  // namespace

// Fills the fields of pages 5 to A in one pass. The rising order matters: row 29 has to be in its
// field before row 30 is read.
void ReadServiceSettings(CgiContext& ctx) {
  Request& r = ctx.request;
  for (int n = 1; n <= static_cast<int>(std::size(kRows)); ++n) {
    if (n == kSendOtherTimeRow) {
      // Three times the longest retry time goes into the read of row 30, where other rows pass
      // their fixed default: 24 in retrytime2 gives 72.
      const std::uint32_t max_retry = static_cast<std::uint32_t>(r.number(Field::retrytime2));
      r.SetNumber(Field::retrytime3,
                  admin::Read(ctx.settings, admin::setting::kSendOtherTime, max_retry * 3));
    } else if (n == kScannerRow) {
      // The switch shown on the page is worked out from the stored module string, as there is no
      // flag to read.
      r.SetNumber(Field::antiviruson,
                  NamesScanner(admin::Read(ctx.settings, admin::setting::kReceiverScanner)) ? 1 : 0);
    } else {
      ReadRow(ctx, Row(n));
    }
  }
}

// Writes all 52 rows, so it also covers everything that pages 6 to A store. Each value comes from
// its field as it stands, whether or not the form carried it; only empty password fields leave the
// stored value alone. The client's file comes last because it reads the password back from the
// settings.
void WriteServiceSettings(CgiContext& ctx) {
  WriteRows(ctx, {1,  2,  3,  4,  5,  6,  8,  7,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                  19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 26, 31, 32, 33, 34, 35, 36,
                  37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52});
  WriteClientIni(ctx);
}

// The receiver's share of the rows that page 5 writes, picked by table number; the other services'
// values stay untouched.
void WriteReceiverSettings(CgiContext& ctx) { WriteRows(ctx, {1, 2, 3, 10, 11, 14, 17, 20, 23}); }

// Row 34 is the delivery password, which an empty field keeps. Row 30 is stored here as an
// ordinary number; its link to row 29 exists only when reading.
void WriteDeliverySettings(CgiContext& ctx) {
  WriteRows(ctx, {4, 8, 7, 27, 28, 29, 30, 26, 31, 32, 33, 34, 35});
}

// Row 9, the exclusive use of APOP, belongs to this page alone among the single service pages; the
// IMAP4 list below has no counterpart.
void WritePop3Settings(CgiContext& ctx) { WriteRows(ctx, {5, 9, 12, 15, 18, 21, 24}); }

void WriteImap4Settings(CgiContext& ctx) { WriteRows(ctx, {6, 13, 16, 19, 22, 25}); }

// Passing true makes row 41 store the command line form instead of the library path. As on page 5,
// the rows go first so that the client's file gets the password just saved in row 51.
void WriteAntivirusSettings(CgiContext& ctx) {
  WriteRows(ctx, {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52}, true);
  WriteClientIni(ctx);
}

}  // namespace orvel::usercgi
