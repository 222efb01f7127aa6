// The user file of a mail domain (common/user_file_line: one line per
// account, ten tab-separated fields, lines ending with LF), written by the
// export and read by the import.
//
// Both work in memory: the export never leaves a list of accounts in a
// shared folder, the import never stores the uploaded file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

// The longest line of a user file; a longer one is skipped whole.
inline constexpr std::size_t kMaxUserLine = 1022;

// ExportUsers: the user file of the request's domname.
std::string ExportUsers(CgiContext& ctx);

// ImportUsers: adds each line's account to the request's domain (group)
// of the run's account source, with its mailbox files; accounts that exist,
// names that are refused, limits that are no number of bytes, lines over
// kMaxUserLine, mailing lists' names and accounts over the domain's limit
// are skipped. The number added; *mailbox_failures counts the added
// accounts whose mailbox files could not all be written.
int ImportUsers(CgiContext& ctx, std::string_view file, int* mailbox_failures = nullptr);

// The file name a download may carry: letters, digits, ".", "-" and "_";
// every other byte becomes "_".
std::string CleanDownloadName(std::string_view name);

}  // namespace orvel::usercgi
