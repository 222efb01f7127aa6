// The start of every run: the settings the web manager works with, the work
// folder and its orvl-manager.ini, the banner, the Referer check, and the
// account values of the request's group (source, database file, field
// limits, account limit).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "usercgi/cgi_context.h"
#include "usercgi/manager_ini.h"

namespace orvel::usercgi {

inline constexpr std::string_view kProgramName = "ORVLUser";
inline constexpr std::string_view kProgramVersion = "4.47";

// UserManager as the settings page shows it: 0 the own account database, 1
// any other source (admin/account_source.h; an unset one counts as the
// services' default 1).
std::uint32_t UserManagerValue(const common::AdminSettings& settings);

// ReadMainSettings and ReadSystemSettings: the main and system settings
// into their request fields, the start-up and current account source, the
// ReservedWords prefix and the stored system password.
void ReadMainSettings(CgiContext& ctx);
void ReadSystemSettings(CgiContext& ctx);

// SeparatCode, Clustering, SecureAccountDB, the two readers above, the work
// folder (`workfolder`, else `current_folder` + "/") and orvl-manager.ini.
ManagerIni ReadStartupSettings(CgiContext& ctx, const std::filesystem::path& current_folder);

// The banner of a request without a mode; the settings list follows for a
// request from 127.0.0.1 only.
void WriteBanner(CgiContext& ctx);

// True when a request with a mode may go on: its Referer names this server
// (host without a ":port" equal to SERVER_NAME in any case), or it has no
// Referer and runs in command-line mode.
bool RefererAllows(const Request& request);

// Account source, account folder and database file, field limits (the
// fullname and homedir fields are cut to them; an id beyond the account
// limit goes to request.refused_fields), account limit and account server.
void ResolveAccountValues(CgiContext& ctx);

}  // namespace orvel::usercgi
