// Password checks of the machine's own accounts through PAM. Only members of
// the mail group may log on to the mail services: the group stands in for
// the right to log on as a batch job that a mail login needs.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvel::platform {

// Results, numbered like the logon errors the callers were written against.
inline constexpr int kLogonSuccess = 0;
inline constexpr int kErrorLogonFailure = 1326;  // unknown account or wrong password
inline constexpr int kErrorPasswordExpired = 1330;
inline constexpr int kErrorAccountDisabled = 1331;
inline constexpr int kErrorLogonTypeNotGranted = 1385;  // not a member of the mail group
inline constexpr int kErrorAccountExpired = 1793;
inline constexpr int kErrorPasswordMustChange = 1907;

// The PAM service the mail services authenticate through.
inline constexpr const char* kPamServiceName = "orvel";

// Where the PAM service file is looked for: empty (the default) means the
// system's own configuration (/etc/pam.d). Set once at start, before any
// thread calls LogonUser.
void SetPamConfigFolder(const std::filesystem::path& folder);

// Checks the password of an account that belongs to the mail group. An empty
// password never logs on. Nothing about the password is logged or kept.
int LogonUser(std::string_view user, std::string_view password, std::string_view mail_group);

}  // namespace orvel::platform
