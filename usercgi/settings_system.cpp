// Pages 0 (system and main settings) and 1 (the directory's settings).
#include <filesystem>

#include "common/mailtext/scrambled_text.h"
#include "common/settings/admin_settings.h"
#include "platform/root/root.h"
#include "platform/text/ascii_case.h"
#include "usercgi/settings_pages.h"
#include "usercgi/startup.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;

namespace setting = admin::setting;

// ReadLdapSettings and WriteLdapSettings both run over this table, so a row added here is shown
// and saved together. The "dn" default has to stay equal to the one ReadMainSettings passes for
// the same field, or the two readers would give different values for an unset RDN.
const PageRow kLdapRows[] = {
    RowOf(setting::kLdapPort, Field::ldapport, RowKind::kDword),
    RowOf(setting::kLdapAdminId, Field::ldapusername, RowKind::kText),
    RowOf(setting::kLdapAdminPw, Field::ldappassward, RowKind::kSecret),
    RowOf(setting::kLdapSchemaRdn, Field::ldaprdn, RowKind::kText, "dn"),
    RowOf(setting::kLdapSchemaDc, Field::ldapbasedn, RowKind::kText),
    RowOf(setting::kLdapSchemaFilter, Field::ldapscope, RowKind::kText),
    RowOf(setting::kLdapSchemaId, Field::ldapuid, RowKind::kText),
    RowOf(setting::kLdapSchemaHome, Field::ldaphomedirectory, RowKind::kText),
    RowOf(setting::kLdapSchemaName, Field::ldapdisplayname, RowKind::kText),
    RowOf(setting::kLdapSchemaObjectClass, Field::ldapobjectclass, RowKind::kText),
    RowOf(setting::kLdapSchemaMember, Field::ldapmember, RowKind::kText),
    RowOf(setting::kLdapSchemaAccountCtl, Field::ldapaccountcontrol, RowKind::kText),
    RowOf(setting::kLdapSchemaPw, Field::ldapuserpassword, RowKind::kText),
    RowOf(setting::kLdapAccountCtlCode, Field::ldapaccountctlcode, RowKind::kDword),
};

// True when `path` is `folder` or lies below it, both taken lexically.
bool IsBelow(const fs::path& path, const fs::path& folder) {
  // Without this test an empty folder would leave the loop with nothing to compare, and every path
  // would pass.
  if (folder.empty()) return false;
  // Comparing whole components after normalising keeps "/var/spool2" out of "/var/spool": the
  // parts "spool2" and "spool" differ, though one text begins with the other.
  const fs::path p = path.lexically_normal();
  const fs::path f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) continue;  // the trailing "/" of a folder
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}

// Looks at whole path components, so "/spool/../etc" is caught while a name such as "a..b" passes.
bool HasDotPart(std::string_view path) {
  for (const auto& part : fs::path(path)) {
    if (part == "." || part == "..") return true;
  }
  return false;
}

bool PlainText(std::string_view text) {
  // The unsigned type matters: bytes from 0x80 up, as in multi-byte text, would be negative in a
  // signed char and fall under the 0x20 test.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  return true;
}

// Membership: empty (the receiver's folder), a name of the account server
// (no "/"), or an absolute folder below the spool or the installation.
bool MembershipAllowed(const CgiContext& ctx, std::string_view value) {
  if (value.empty()) return true;
  if (!PlainText(value) || HasDotPart(value)) return false;
  // A value without "/" is taken as a server name and decided here; a ":" in it refuses it.
  if (value.find('/') == std::string_view::npos) return value.find(':') == std::string_view::npos;
  const fs::path path(value);
  // program_folder is filled by ResolveAccountValues, so that has to run before a save; while it
  // is empty, the last alternative matches nothing.
  return path.is_absolute() &&
         (IsBelow(path, ctx.settings.spool_root()) || IsBelow(path, platform::RootPath()) ||
          IsBelow(path, ctx.values.program_folder));
}

// MailInBoxDir: the users' homes ("%HOME%" first), or an absolute folder
// below the spool.
bool MailboxAllowed(const CgiContext& ctx, std::string_view value) {
  if (value.empty() || HasDotPart(value)) return false;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  // Tested before the backslash rule, so a "%HOME%" value may contain backslashes while an
  // absolute folder may not.
  if (platform::StartsWithNoCase(value, "%HOME%")) return true;
  if (value.find('\\') != std::string_view::npos) return false;
  const fs::path path(value);
  return path.is_absolute() && IsBelow(path, ctx.settings.spool_root());
}

void WriteMembership(CgiContext& ctx) {
  const std::string& membership = ctx.request.text(Field::membership);
  // A refused value leaves the stored Membership as it was, and the rest of the save goes on.
  if (!MembershipAllowed(ctx, membership)) return;
  if (membership.find('/') != std::string::npos) CreateFolderPath(membership);
  WriteSetting(ctx, setting::kMembership, membership);
}

void WriteSystemSettings(CgiContext& ctx) {
  const common::AdminSettings& s = ctx.settings;
  const Request& r = ctx.request;
  // Stored where ReadSystemSettings reads it; the key is made when missing.
  const std::string& password = r.text(Field::syspassword);
  // An empty password field means no change, so the page can be saved without retyping it. The
  // write also waits for the key to be there, which a result of 0 stands for.
  if (!password.empty() && s.CreateRegKey(setting::kSysPassword.key) == 0) {
    WriteSetting(ctx, setting::kSysPassword, common::ScrambleText(password));
  }
  WriteSetting(ctx, setting::kAddressFamily, static_cast<std::uint32_t>(r.number(Field::addressfamily)));
  WriteMembership(ctx);
  WriteSetting(ctx, setting::kHostName, r.text(Field::hostname));
  WriteSetting(ctx, setting::kLocalFailuresToPostmaster, r.on(Field::localfailtopostmaster) ? 1 : 0);
  WriteSetting(ctx, setting::kPostMaster, r.text(Field::postmaster));
  WriteSetting(ctx, setting::kMailGroup, r.text(Field::mailgroup));
}

void WriteMainSettings(CgiContext& ctx) {
  const common::AdminSettings& s = ctx.settings;
  const Request& r = ctx.request;
  // The layer keeps MailSpoolDir in the registry itself, also while
  // clustering.
  WriteSetting(ctx, setting::kMailSpoolDir, r.text(Field::mailspool));
  WriteSetting(ctx, setting::kSendGateway, r.text(Field::sendgateway));
  WriteSetting(ctx, setting::kMailForward, r.on(Field::mailforward) ? 1 : 0);
  const std::string& mailbox = r.text(Field::mailbox);
  if (MailboxAllowed(ctx, mailbox)) {
    CreateFolderPath(mailbox);
    WriteSetting(ctx, setting::kMailInBoxDir, mailbox);
  }
  // Tests the registry's own LDAP value from the start of the run, not the current one: while that
  // is 0, the save leaves the stored LDAP setting untouched.
  if (r.startup_ldap != 0) WriteSetting(ctx, setting::kLdap, r.current.ldap);
  // A save that keeps the source leaves the stored UserManager alone (an
  // unset one stays unset).
  if (UserManagerValue(s) != r.current.user_manager) {
    WriteSetting(ctx, setting::kUserManager, r.current.user_manager);
  }
  WriteSetting(ctx, setting::kInboxData, static_cast<std::uint32_t>(r.number(Field::inboxtype)));
  WriteSetting(ctx, setting::kNameServer, r.text(Field::dns));
}

}  // namespace

void ReadLdapSettings(CgiContext& ctx) {
  for (const PageRow& row : kLdapRows) ReadRow(ctx, row);
}

// The membership folder is checked against spool_root() before this save stores MailSpoolDir, the
// mailbox folder after it, so the order of the two calls matters.
void WriteSystemAndMainSettings(CgiContext& ctx) {
  WriteSystemSettings(ctx);
  WriteMainSettings(ctx);
}

void WriteLdapSettings(CgiContext& ctx) {
  WriteMembership(ctx);
  for (const PageRow& row : kLdapRows) WriteRow(ctx, row);
}

}  // namespace orvel::usercgi
