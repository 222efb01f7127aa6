/*
 * Loads the stored settings into the request's fields and the context's values at the start of a
 * run, and turns them into the account source, paths and limits for one group. ReadStartupSettings
 * is the entry: it reads the main and system settings, then finds the work folder and reads the
 * ini file from it. ResolveAccountValues has to come later, because it relies on the startup_ldap
 * value read there and on the request's group. WriteBanner prints the folders found in the first
 * step, and RefererAllows looks at the request alone.
 */
#include "usercgi/startup.h"

#include "admin/account_source.h"
#include "admin/setting_catalogue.h"
#include "common/accounts/account_db.h"
#include "common/accounts/domain_store.h"
#include "common/mailtext/scrambled_text.h"
#include "common/settings/admin_settings.h"
#include "common/settings/settings_access.h"
#include "platform/paths/program_folder.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii_case.h"

namespace orvel::usercgi {
namespace {

namespace setting = admin::setting;

// Cuts at the first NUL, so "ab", a NUL and "xx" become "ab"; a std::string would otherwise keep
// the NUL and the bytes after it as part of the value.
std::string UpToNul(std::string text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

void Text(CgiContext& ctx, Field f, const admin::TextSetting& row) {
  ctx.request.SetText(f, admin::Read(ctx.settings, row));
}

// The web manager's defaults of the directory values are empty ("dn" for
// the RDN).
void Text(CgiContext& ctx, Field f, const admin::TextSettingPerProgram& row,
          std::string_view program_default = {}) {
  ctx.request.SetText(f, admin::Read(ctx.settings, row, program_default));
}

void Number(CgiContext& ctx, Field f, const admin::DwordSetting& row) {
  ctx.request.SetNumber(f, admin::Read(ctx.settings, row));
}

}  // namespace

// The web manager's source while UserManager was never set: its own account
// database.
constexpr AccountBackend kSourceWhenUnset = AccountBackend::kAccountDb;

// The system accounts and LDAP both come out as 1. Code that has to tell them apart must look at
// the LDAP value as well, as the manager marks of the settings page do.
std::uint32_t UserManagerValue(const common::AdminSettings& settings) {
  return admin::ReadAccountSource(settings, kSourceWhenUnset).backend == AccountBackend::kAccountDb ? 0 : 1;
}

void ReadMainSettings(CgiContext& ctx) {
  Request& r = ctx.request;
  const common::AdminSettings& s = ctx.settings;
  // MailSpoolDir and the first LDAP always come from the registry itself.
  r.SetText(Field::mailspool, platform::RegReadString(setting::kMailSpoolDir.key, setting::kMailSpoolDir.name)
                                  .value_or(std::string(setting::kMailSpoolDir.fallback)));
  // Kept apart from current.ldap, which is read through the settings layer below and can differ
  // while clustering. When this one is 0, ResolveAccountValues gives up the LDAP source and
  // WriteMainSettings does not store LDAP.
  r.startup_ldap = platform::RegReadDword(setting::kLdap.key, setting::kLdap.name, setting::kLdap.fallback);
  Text(ctx, Field::sendgateway, setting::kSendGateway);
  Number(ctx, Field::mailforward, setting::kMailForward);
  r.SetText(Field::mailbox, admin::ReadMailInBoxDir(s));
  r.current.ldap = admin::Read(s, setting::kLdap);
  Text(ctx, Field::ldapusername, setting::kLdapAdminId);
  Text(ctx, Field::ldappassward, setting::kLdapAdminPw);
  Text(ctx, Field::ldaprdn, setting::kLdapSchemaRdn, "dn");
  Text(ctx, Field::ldapbasedn, setting::kLdapSchemaDc);
  Text(ctx, Field::ldapscope, setting::kLdapSchemaFilter);
  Text(ctx, Field::ldapuid, setting::kLdapSchemaId);
  Text(ctx, Field::ldaphomedirectory, setting::kLdapSchemaHome);
  Text(ctx, Field::ldapdisplayname, setting::kLdapSchemaName);
  Text(ctx, Field::ldapobjectclass, setting::kLdapSchemaObjectClass);
  Text(ctx, Field::ldapmember, setting::kLdapSchemaMember);
  r.current.user_manager = UserManagerValue(s);
  Number(ctx, Field::inboxtype, setting::kInboxData);
  Text(ctx, Field::dns, setting::kNameServer);
  ctx.values.reserved_words = admin::Read(s, setting::kReservedWords);
}

void ReadSystemSettings(CgiContext& ctx) {
  const common::AdminSettings& s = ctx.settings;
  // Goes to ctx.values and not to Field::syspassword, because WriteSystemSettings stores a
  // non-empty syspassword field as the new password.
  ctx.values.stored_sys_password = UpToNul(common::UnscrambleText(admin::Read(s, setting::kSysPassword)));
  Number(ctx, Field::addressfamily, setting::kAddressFamily);
  Text(ctx, Field::membership, setting::kMembership);
  Text(ctx, Field::hostname, setting::kHostName);
  Number(ctx, Field::localfailtopostmaster, setting::kLocalFailuresToPostmaster);
  const std::string postmaster = admin::Read(s, setting::kPostMaster);
  ctx.request.SetText(Field::postmaster,
                      postmaster.empty() ? std::string(setting::kPostMaster.fallback) : postmaster);
  Text(ctx, Field::mailgroup, setting::kMailGroup);
}

ManagerIni ReadStartupSettings(CgiContext& ctx, const std::filesystem::path& current_folder) {
  const common::AdminSettings& s = ctx.settings;
  ctx.values.separat_code = admin::Read(s, setting::kSeparatCode);
  ctx.values.clustering = s.clustering();
  ctx.values.secure_account_db = admin::Read(s, setting::kSecureAccountDb);
  ReadMainSettings(ctx);
  ReadSystemSettings(ctx);
  std::string current = current_folder.string();
  // The ini name is joined to the folder by plain concatenation below, so "/srv/cgi" has to become
  // "/srv/cgi/"; an empty folder becomes "/".
  if (current.empty() || current.back() != '/') current += '/';
  // A configured folder is used as it stands (it must end with "/").
  ctx.values.work_folder = admin::Read(s, setting::kWorkFolder, current);
  ManagerIni ini = ReadManagerIni(ctx.values.work_folder + std::string(kManagerIniName));
  ctx.values.template_folder = ini.folder;
  ctx.values.url_path = ini.url_path;
  return ini;
}

void WriteBanner(CgiContext& ctx) {
  PageOutput& out = ctx.out;
  out.Raw(std::string(kProgramName) + " " + std::string(kProgramVersion) + "-jp. \n");
  // The test is an exact text match, so another spelling of the local host gets the version line
  // alone.
  if (ctx.request.env.remote_addr != "127.0.0.1") return;
  out.Raw("<BR>\n--------- Configuration list ----------\n");
  out.Raw("<BR>\nCGI Current folder =" + HtmlEscape(ctx.values.work_folder) + "\n");
  out.Raw("<BR>\n--------- orvl-manager.ini   ----------\n");
  out.Raw("<BR>\nHtml folder =" + HtmlEscape(ctx.values.template_folder) + "\n");
  out.Raw("<BR>\nURL Start Path =" + HtmlEscape(ctx.values.url_path) + "\n");
  out.Raw("<BR>\n---------------------------------------\n");
}

bool RefererAllows(const Request& request) {
  const std::string& referer = request.env.http_referer;
  const std::size_t scheme = referer.find("://");
  // Covers a missing Referer and one without a scheme alike; both pass in command-line mode only.
  if (scheme == std::string::npos) return request.command_line;
  std::string_view host = std::string_view(referer).substr(scheme + 3);
  // With "mail:8080/x" left after the scheme, this cut gives "mail:8080" and the next one "mail".
  // When no delimiter is found, npos keeps the whole rest.
  host = host.substr(0, host.find_first_of("/\r\n"));
  const std::size_t colon = host.find(':');
  if (colon != std::string_view::npos) host = host.substr(0, colon);
  return platform::EqualNoCase(host, request.env.server_name);
}

void ResolveAccountValues(CgiContext& ctx) {
  const common::AdminSettings& s = ctx.settings;
  Request& r = ctx.request;
  StartupValues& v = ctx.values;

  v.account_backend = admin::ReadAccountSource(s, kSourceWhenUnset).backend;
  // The directory needs LDAP in the registry itself as well as where the
  // settings are read from (the mirror while clustering).
  if (v.account_backend == AccountBackend::kLdap && r.startup_ldap == 0)
    v.account_backend = AccountBackend::kSystem;

  v.program_folder = platform::ProgramFolder("ORVLRS");
  const std::string membership = admin::Read(s, setting::kMembership);
  v.account_folder = common::AccountDbFolder(membership, v.program_folder);
  v.account_db = common::AccountDbPath(v.account_folder, r.text(Field::group));

  // The limits belong to the backend, so they are read only after the LDAP source may have been
  // replaced by the system one above.
  v.limits = admin::ReadFieldLimits(s, v.account_backend);
  // The limit counts bytes, not characters. substr makes a copy before SetText replaces the string
  // that text refers to.
  auto cut = [&](Field f, int limit) {
    const std::string& text = r.text(f);
    if (text.size() > static_cast<std::size_t>(limit)) r.SetText(f, text.substr(0, limit));
  };
  cut(Field::fullname, v.limits.full_name);
  cut(Field::homedir, v.limits.home);
  // An account name cut to the limit could be another account's.
  if (r.text(Field::id).size() > static_cast<std::size_t>(v.limits.account)) {
    r.refused_fields.emplace_back(SpecOf(Field::id).name);
  }

  const std::string& group = r.text(Field::group);
  // A group that is not a usable domain name is not looked up in the domain store and gets the
  // limit 0.
  v.account_limit =
      common::IsUsableDomainName(group) ? common::DomainStore(s).ReadDomainSettings(group).max_accounts : 0;
  v.account_server = membership;
}

}  // namespace orvel::usercgi
