// The user file of a mail domain: one line per account, ten tab-separated
// fields (account, password as ScrambledText, full name, group, home
// folder, own password file twice, mailbox limit, POP3 refused, IMAP4
// refused), written by the export and read by the import.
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

struct UserLine {
  std::string account;
  std::string password;  // plain
  std::string full_name;
  std::string group;
  std::string home;
  bool auth = false;
  std::string box_size;
  bool off_pop3 = false;
  bool off_imap4 = false;
};

// The fields of one line (without its line end): separated by tabs, CR
// or LF; missing fields stay empty; the password is unscrambled.
UserLine ParseUserLine(std::string_view line);
// The line of a user, ending with "\n" (the password scrambled); empty
// when a field holds what one line cannot keep (a tab, CR, LF or NUL).
std::string FormatUserLine(const UserLine& user);

// ExportUsers: the user file of the request's domname.
std::string ExportUsers(CgiContext& ctx);

// ImportUsers: adds each line's account to the request's domain (group)
// of the run's account source, with its mailbox files; accounts that exist,
// names that are refused, lines over kMaxUserLine, mailing lists' names
// and accounts over the domain's limit are skipped. The number added.
int ImportUsers(CgiContext& ctx, std::string_view file);

// The file name a download may carry: letters, digits, ".", "-" and "_";
// every other byte becomes "_".
std::string CleanDownloadName(std::string_view name);

}  // namespace orvel::usercgi
