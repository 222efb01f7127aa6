// Pages 0 (system and main settings) and 1 (the directory's settings).
#include <filesystem>

#include "common/admin_settings.h"
#include "common/scrambled_text.h"
#include "platform/root/root.h"
#include "platform/text/ascii_case.h"
#include "usercgi/settings_pages.h"
#include "usercgi/startup.h"

namespace orvel::usercgi {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

const PageRow kLdapRows[] = {
    {kZebKey, "LDAPPort", Field::ldapport, RowKind::kDword, 389},
    {kZebKey, "LDAPAdminID", Field::ldapusername, RowKind::kText},
    {kZebKey, "LDAPAdminPW", Field::ldappassward, RowKind::kSecret},
    {kZebKey, "LDAPSchemaRDN", Field::ldaprdn, RowKind::kText, 0, "dn"},
    {kZebKey, "LDAPSchemaDC", Field::ldapbasedn, RowKind::kText},
    {kZebKey, "LDAPSchemaFilter", Field::ldapscope, RowKind::kText},
    {kZebKey, "LDAPSchemaID", Field::ldapuid, RowKind::kText},
    {kZebKey, "LDAPSchemaHome", Field::ldaphomedirectory, RowKind::kText},
    {kZebKey, "LDAPSchemaName", Field::ldapdisplayname, RowKind::kText},
    {kZebKey, "LDAPSchemaObjectClass", Field::ldapobjectclass, RowKind::kText, 0, "user"},
    {kZebKey, "LDAPSchemaMember", Field::ldapmember, RowKind::kText},
    {kZebKey, "LDAPSchemaAccountCTL", Field::ldapaccountcontrol, RowKind::kText},
    {kZebKey, "LDAPSchemaPW", Field::ldapuserpassword, RowKind::kText},
    {kZebKey, "LDAPAccountCTLCode", Field::ldapaccountctlcode, RowKind::kDword, 66080},
};

// True when `path` is `folder` or lies below it, both taken lexically.
bool IsBelow(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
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

bool HasDotPart(std::string_view path) {
  for (const auto& part : fs::path(path)) {
    if (part == "." || part == "..") return true;
  }
  return false;
}

bool PlainText(std::string_view text) {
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
  if (value.find('/') == std::string_view::npos) return value.find(':') == std::string_view::npos;
  const fs::path path(value);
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
  if (platform::StartsWithNoCase(value, "%HOME%")) return true;
  if (value.find('\\') != std::string_view::npos) return false;
  const fs::path path(value);
  return path.is_absolute() && IsBelow(path, ctx.settings.spool_root());
}

void WriteMembership(CgiContext& ctx) {
  const std::string& membership = ctx.request.text(Field::membership);
  if (!MembershipAllowed(ctx, membership)) return;
  if (membership.find('/') != std::string::npos) CreateFolderPath(membership);
  ctx.settings.SetRegString(kZebKey, "Membership", membership);
}

void WriteSystemSettings(CgiContext& ctx) {
  const common::AdminSettings& s = ctx.settings;
  const Request& r = ctx.request;
  // Stored where ReadSystemSettings reads it; the key is made when missing.
  const std::string& password = r.text(Field::syspassword);
  if (!password.empty() && s.CreateRegKey(kSecurKey) == 0) {
    s.SetRegBinary(kSecurKey, "SysPassword", common::ScrambleText(password));
  }
  s.SetRegDword(kZebKey, "AddressFamily", static_cast<std::uint32_t>(r.number(Field::addressfamily)));
  WriteMembership(ctx);
  s.SetRegString(kZebKey, "HostName", r.text(Field::hostname));
  s.SetRegDword(kZebKey, "LocalFailuresToPostmaster", r.on(Field::localfailtopostmaster) ? 1 : 0);
  s.SetRegString(kZebKey, "PostMaster", r.text(Field::postmaster));
  s.SetRegString(kZebKey, "MailGroup", r.text(Field::mailgroup));
}

void WriteMainSettings(CgiContext& ctx) {
  const common::AdminSettings& s = ctx.settings;
  const Request& r = ctx.request;
  // The layer keeps MailSpoolDir in the registry itself, also while
  // clustering.
  s.SetRegString(kZebKey, "MailSpoolDir", r.text(Field::mailspool));
  s.SetRegString(kDeliveryKey, "SendGateway", r.text(Field::sendgateway));
  s.SetRegDword(kDeliveryKey, "MailForward", r.on(Field::mailforward) ? 1 : 0);
  const std::string& mailbox = r.text(Field::mailbox);
  if (MailboxAllowed(ctx, mailbox)) {
    CreateFolderPath(mailbox);
    s.SetRegString(kZebKey, "MailInBoxDir", mailbox);
  }
  if (r.startup_ldap != 0) s.SetRegDword(kZebKey, "LDAP", r.current.ldap);
  // An unset UserManager and 0 both mean the own account database: a save
  // that keeps the source leaves the stored value alone.
  const std::uint32_t stored = s.GetRegDword(kZebKey, "UserManager", kUnset);
  if (UserManagerValue(stored) != r.current.user_manager) {
    s.SetRegDword(kZebKey, "UserManager", r.current.user_manager);
  }
  s.SetRegDword(kZebKey, "InboxData", static_cast<std::uint32_t>(r.number(Field::inboxtype)));
  s.SetRegString(kTcpipParameters, "NameServer", r.text(Field::dns));
}

}  // namespace

void ReadLdapSettings(CgiContext& ctx) {
  for (const PageRow& row : kLdapRows) ReadRow(ctx, row);
}

void WriteSystemAndMainSettings(CgiContext& ctx) {
  WriteSystemSettings(ctx);
  WriteMainSettings(ctx);
}

void WriteLdapSettings(CgiContext& ctx) {
  WriteMembership(ctx);
  for (const PageRow& row : kLdapRows) WriteRow(ctx, row);
}

}  // namespace orvel::usercgi
