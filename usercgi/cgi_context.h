// Everything one run of the web manager works with: the request, the values
// the start-up read, the caller's role, the results the mode handlers leave
// for the page, the response, and the list builders the pages call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/account_field_limits.h"
#include "common/accounts/accounts.h"
#include "usercgi/page_output.h"
#include "usercgi/request.h"

namespace orvel::common {
class AdminSettings;
}

namespace orvel::usercgi {

struct CgiContext;

// The three template sets, told apart by PATH_INFO.
enum class TemplateSet { kAdmin, kDomainAdmin, kUsers };

// The account source of the run (admin/account_source.h) and the field
// limits it gives (admin/account_field_limits.h).
using admin::FieldLimits;
using common::AccountBackend;

// Values read once at start-up.
struct StartupValues {
  std::string separat_code = ",";       // SeparatCode
  std::uint32_t clustering = 0;         // Clustering
  std::uint32_t secure_account_db = 0;  // SecureAccountDB
  std::string work_folder;              // ends with "/"
  std::string template_folder;          // folder= of orvl-manager.ini
  std::string url_path;                 // urlpath= of orvl-manager.ini
  std::string reserved_words = "@";     // ReservedWords
  std::string stored_sys_password;      // SysPassword, plain; never put into a field
  AccountBackend account_backend = AccountBackend::kAccountDb;
  std::filesystem::path account_folder;  // Membership, else the receiver's folder
  std::filesystem::path account_db;      // the group's AccountDb file (empty: none)
  std::string account_server;            // Membership (the machine-account or directory host)
  FieldLimits limits;
  std::uint32_t account_limit = 0;       // AcountNumber of the group: 0 = no limit
  std::filesystem::path program_folder;  // the receiver's program folder
};

// What the mode handlers leave for the page.
// What a settings page shows when its values could not all be saved.
inline constexpr std::string_view kSettingsNotSaved = "設定をすべては保存できませんでした。";

struct PageResults {
  bool domain_found = false;  // the domain, list and alias modes' look-up
  bool alias_saved = false;
  std::string error;         // the new-account input check's message
  std::string not_saved;     // "<key>\\<name>" of the first setting a page could not write
  std::string data;          // the data-file text a page shows (tabledata)
  bool data_loaded = false;  // `data` holds a file that was read
};

// The caller, as the web server's login and orvl-manager.ini say.
struct CallerRole {
  TemplateSet set = TemplateSet::kUsers;
  std::string login;                 // REMOTE_USER
  bool administrator = false;        // listed as admin=
  std::vector<std::string> domains;  // domadmin= domains of the login
  // True when the caller may act on `domain`: administrators on any,
  // domain administrators on their own, the users' set on any (its modes
  // check the account's own password instead).
  [[nodiscard]] bool MayActOn(std::string_view domain) const;
};

// The list builders of the list marks; each writes its lines to ctx.out.
// A builder that is not there writes nothing.
struct ListBuilders {
  std::function<void(CgiContext&, bool selection)> list_users;  // idlists, iddump
  // mlmembers (kind 0, the list's members), mllists (kind 1, the lists)
  std::function<void(CgiContext&, std::string_view key, int kind)> list_list_entries;
  std::function<void(CgiContext&, bool options)> list_local_domains;  // domlists
  std::function<void(CgiContext&)> list_aliases;                      // aliaseslists
  std::function<void(CgiContext&)> list_log_files;                    // loglist
  std::function<void(CgiContext&, int which)> write_component_list;   // version(smtp)
};

// The builders of the installed pages (list_builders.cpp).
ListBuilders StandardListBuilders();

struct CgiContext {
  CgiContext(PageOutput& output, const common::AdminSettings& layer) : out(output), settings(layer) {}

  Request request;
  StartupValues values;
  CallerRole role;
  PageResults results;
  PageOutput& out;
  const common::AdminSettings& settings;
  ListBuilders builders;
  // The form token the pages carry (empty when none could be made).
  std::string form_token;
  // Time of the run (seconds since 1970), for tokens and logs.
  std::int64_t now = 0;
};

// The template set a PATH_INFO names: "/admman/" anywhere in it the
// administrator's, else "/domman/" the domain administrator's, else the
// users' own set.
TemplateSet TemplateSetOf(std::string_view path_info);

// True when PATH_INFO may name a template folder: "/" alone, or names
// separated by "/" with a leading and a trailing "/", none of them "." or
// "..", and no ":", "\" or control character.
bool IsUsableTemplateSet(std::string_view path_info);

}  // namespace orvel::usercgi
