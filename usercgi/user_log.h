// The user operation logs: one line "[<date>], <account>" per account
// added, password changed or account deleted through the web manager, in
// useradd.log, userpsw.log and userdel.log beside the templates of the
// template set in use (so each set keeps its own record).
#pragma once

#include <string>
#include <string_view>

#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

// The operation words.
inline constexpr std::string_view kUserLogAdd = "add";
inline constexpr std::string_view kUserLogPassword = "psw";
inline constexpr std::string_view kUserLogDelete = "del";

// The log's file: template folder + set + "user" + word + ".log"; empty
// when the set cannot name a folder.
std::string UserLogPath(const CgiContext& ctx, std::string_view operation);

// WriteUserLog: appends the line for the request's id field. A log that
// cannot be written is skipped; the operation stands.
void WriteUserLog(const CgiContext& ctx, std::string_view operation);

}  // namespace orvel::usercgi
