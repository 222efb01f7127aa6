#include "usercgi/startup.h"

#include "common/account_db.h"
#include "common/admin_settings.h"
#include "common/domain_store.h"
#include "common/scrambled_text.h"
#include "common/settings_access.h"
#include "platform/paths/program_folder.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii_case.h"

namespace orvel::usercgi {
namespace {

using common::kSettingsKey;
constexpr std::string_view kDeliveryKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS";
constexpr std::string_view kTcpipKey = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
constexpr std::string_view kSecurKey = "SOFTWARE\\TRALM\\ZEB\\Secur";
constexpr std::string_view kDefaultSpool = "%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL";
constexpr std::string_view kDefaultMailbox = "%HOME%\\INETMAIL\\INBOX";
constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

std::string UpToNul(std::string text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

void Text(CgiContext& ctx, Field f, std::string_view key, std::string_view name,
          std::string_view default_value) {
  ctx.request.SetText(f, ctx.settings.GetRegString(key, name, default_value));
}

void Number(CgiContext& ctx, Field f, std::string_view key, std::string_view name,
            std::uint32_t default_value) {
  ctx.request.SetNumber(f, ctx.settings.GetRegDword(key, name, default_value));
}

}  // namespace

std::uint32_t UserManagerValue(std::uint32_t stored) { return stored == 1 ? 1 : 0; }

void ReadMainSettings(CgiContext& ctx) {
  Request& r = ctx.request;
  const common::AdminSettings& s = ctx.settings;
  // MailSpoolDir and the first LDAP always come from the registry itself.
  r.SetText(Field::mailspool,
            platform::RegReadString(kSettingsKey, "MailSpoolDir").value_or(std::string(kDefaultSpool)));
  r.startup_ldap = platform::RegReadDword(kSettingsKey, "LDAP", 0);
  Text(ctx, Field::sendgateway, kDeliveryKey, "SendGateway", "");
  Number(ctx, Field::mailforward, kDeliveryKey, "MailForward", 0);
  std::string mailbox = s.GetRegString(kSettingsKey, "MailInBoxDir", kDefaultMailbox);
  r.SetText(Field::mailbox, mailbox.empty() ? std::string(kDefaultMailbox) : mailbox);
  r.current.ldap = s.GetRegDword(kSettingsKey, "LDAP", 0);
  Text(ctx, Field::ldapusername, kSettingsKey, "LDAPAdminID", "");
  Text(ctx, Field::ldappassward, kSettingsKey, "LDAPAdminPW", "");
  Text(ctx, Field::ldaprdn, kSettingsKey, "LDAPSchemaRDN", "dn");
  Text(ctx, Field::ldapbasedn, kSettingsKey, "LDAPSchemaDC", "");
  Text(ctx, Field::ldapscope, kSettingsKey, "LDAPSchemaFilter", "");
  Text(ctx, Field::ldapuid, kSettingsKey, "LDAPSchemaID", "");
  Text(ctx, Field::ldaphomedirectory, kSettingsKey, "LDAPSchemaHome", "");
  Text(ctx, Field::ldapdisplayname, kSettingsKey, "LDAPSchemaName", "");
  Text(ctx, Field::ldapobjectclass, kSettingsKey, "LDAPSchemaObjectClass", "user");
  Text(ctx, Field::ldapmember, kSettingsKey, "LDAPSchemaMember", "");
  r.current.user_manager = UserManagerValue(s.GetRegDword(kSettingsKey, "UserManager", kUnset));
  Number(ctx, Field::inboxtype, kSettingsKey, "InboxData", 0);
  Text(ctx, Field::dns, kTcpipKey, "NameServer", "");
  ctx.values.reserved_words = s.GetRegString(kSettingsKey, "ReservedWords", "@");
}

void ReadSystemSettings(CgiContext& ctx) {
  const common::AdminSettings& s = ctx.settings;
  ctx.values.stored_sys_password =
      UpToNul(common::UnscrambleText(s.GetRegBinary(kSecurKey, "SysPassword", "")));
  Number(ctx, Field::addressfamily, kSettingsKey, "AddressFamily", 0);
  Text(ctx, Field::membership, kSettingsKey, "Membership", "");
  Text(ctx, Field::hostname, kSettingsKey, "HostName", "");
  Number(ctx, Field::localfailtopostmaster, kSettingsKey, "LocalFailuresToPostmaster", 0);
  const std::string postmaster = s.GetRegString(kSettingsKey, "PostMaster", "administrator");
  ctx.request.SetText(Field::postmaster, postmaster.empty() ? "administrator" : postmaster);
  Text(ctx, Field::mailgroup, kSettingsKey, "MailGroup", "ZEBUsers");
}

ManagerIni ReadStartupSettings(CgiContext& ctx, const std::filesystem::path& current_folder) {
  const common::AdminSettings& s = ctx.settings;
  ctx.values.separat_code = s.GetRegString(kSettingsKey, "SeparatCode", ",");
  ctx.values.clustering = s.clustering();
  ctx.values.secure_account_db = s.GetRegDword(kSettingsKey, "SecureAccountDB", 0);
  ReadMainSettings(ctx);
  ReadSystemSettings(ctx);
  std::string current = current_folder.string();
  if (current.empty() || current.back() != '/') current += '/';
  // A configured folder is used as it stands (it must end with "/").
  ctx.values.work_folder = s.GetRegString(kCgiKey, "workfolder", current);
  ManagerIni ini = ReadManagerIni(ctx.values.work_folder + std::string(kManagerIniName));
  ctx.values.template_folder = ini.folder;
  ctx.values.url_path = ini.url_path;
  return ini;
}

void WriteBanner(CgiContext& ctx) {
  PageOutput& out = ctx.out;
  out.Raw(std::string(kProgramName) + " " + std::string(kProgramVersion) + "-jp. \n");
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
  if (scheme == std::string::npos) return request.command_line;
  std::string_view host = std::string_view(referer).substr(scheme + 3);
  host = host.substr(0, host.find_first_of("/\r\n"));
  const std::size_t colon = host.find(':');
  if (colon != std::string_view::npos) host = host.substr(0, colon);
  return platform::EqualNoCase(host, request.env.server_name);
}

FieldLimits ComputeFieldLimits(int backend, std::uint32_t account_length, std::uint32_t password_length,
                               std::uint32_t fullname_length) {
  FieldLimits l;
  const bool system = backend == kBackendSystem;
  l.account = system ? 20 : static_cast<int>(account_length > 64 ? 64 : account_length);
  l.password = static_cast<int>(password_length > 64 ? 64 : password_length);
  if (system) {
    l.full_name = 30;
    l.home = 50;
    return l;
  }
  // Compared as unsigned numbers: a negative difference never wins.
  const std::uint32_t room =
      108u - static_cast<std::uint32_t>(l.account) - static_cast<std::uint32_t>(l.password);
  l.full_name = static_cast<int>(fullname_length < room ? fullname_length : room);
  int home = 154 - l.account - l.password - l.full_name;
  if (home > 50) home = 50;
  l.home = home < 1 ? 1 : home;
  return l;
}

void ResolveAccountValues(CgiContext& ctx) {
  const common::AdminSettings& s = ctx.settings;
  Request& r = ctx.request;
  StartupValues& v = ctx.values;

  const std::uint32_t manager = UserManagerValue(s.GetRegDword(kSettingsKey, "UserManager", kUnset));
  v.account_backend = (r.startup_ldap != 0 && s.GetRegDword(kSettingsKey, "LDAP", 0) != 0 && manager == 1)
                          ? kBackendLdap
                          : static_cast<int>(manager);

  v.program_folder = platform::ProgramFolder("ORVLRS");
  const std::string membership = s.GetRegString(kSettingsKey, "Membership", "");
  v.account_folder = common::AccountDbFolder(membership, v.program_folder);
  v.account_db = common::AccountDbPath(v.account_folder, r.text(Field::group));

  v.limits = ComputeFieldLimits(v.account_backend, s.GetRegDword(kSettingsKey, "AccountLength", 20),
                                s.GetRegDword(kSettingsKey, "PasswordLength", 14),
                                s.GetRegDword(kSettingsKey, "FullnameLength", 30));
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
  v.account_limit =
      common::IsUsableDomainName(group) ? common::DomainStore(s).ReadDomainSettings(group).max_accounts : 0;
  v.account_server = membership;
}

}  // namespace orvel::usercgi
