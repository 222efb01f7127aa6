// orvl-manager.ini in the web manager's work folder: where the page
// templates are ("folder="), the URL path of the program ("urlpath="), and
// who may use the administrator's and the domain administrators' pages:
// "admin=<login>" for an administrator, "domadmin=<login> <domain>" for
// the administrator of one domain (one line each; a login may have several
// domains). Logins are the web server's (REMOTE_USER) and compare exactly;
// domains compare without regard to case. Lines beginning with ";", "'" or
// a blank are comments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::usercgi {

inline constexpr std::string_view kManagerIniName = "orvl-manager.ini";
inline constexpr std::size_t kMaxManagerIniValue = 255;

struct ManagerIni {
  std::string folder;
  std::string url_path;
  std::vector<std::string> admins;
  std::vector<std::pair<std::string, std::string>> domain_admins;  // login, domain
};

// The settings of the file's text. A value longer than
// kMaxManagerIniValue bytes is not taken (never cut into another folder).
ManagerIni ParseManagerIni(std::string_view text);

// ReadManagerIni: the file's settings; all empty when it is missing.
ManagerIni ReadManagerIni(const std::filesystem::path& file);

// WriteManagerIni: writes the folder and the URL path in the file's form,
// each under its comment line, and keeps the administrators' lines.
[[nodiscard]] bool WriteManagerIni(const std::filesystem::path& file, const ManagerIni& ini);

}  // namespace orvel::usercgi
