// One line of a user file, the text form in which the account manager and
// the web user manager export a mail domain's accounts and import them
// again: ten fields separated by tabs (account, password, full name, group,
// home folder, then five marks: the two password-file marks, the mailbox
// limit and the POP3 and IMAP4 marks). What the five marks mean is the
// writing program's affair; this file only splits and joins the fields.
//
// The password field holds a ScrambledText (or, for accounts whose source
// keeps no readable password, a placeholder that stands for "no password
// given": see IsPasswordPlaceholder). Reading unscrambles it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::common {

inline constexpr std::size_t kUserFileFields = 10;

struct UserFileLine {
  std::string account;
  std::string password;  // read: plain; written: the field as given
  std::string full_name;
  std::string group;
  std::string home;
  std::array<std::string, 5> marks;  // fields 6 to 10 as text
  // How many fields the line held (1 to kUserFileFields; extra fields
  // stay in the last one).
  std::size_t fields = 0;

  ~UserFileLine();
};

// The fields of a line without its line end, separated by any character of
// `separators`; the tenth field takes the rest of the line. The password
// field is unscrambled.
UserFileLine ParseUserFileLine(std::string_view line, std::string_view separators = "\t");

// The line of the fields, the password field written as it stands (the
// caller scrambles it), followed by `line_end`. Empty when a field holds a
// tab, CR, LF or NUL, which the line could not keep.
std::string FormatUserFileLine(const UserFileLine& line, std::string_view line_end);

// "**********" and "{MD5}": what an export writes for accounts of the
// machine or the directory, whose password it cannot read.
bool IsPasswordPlaceholder(std::string_view password);

}  // namespace orvel::common
