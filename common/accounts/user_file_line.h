// One line of a user file, the text form in which the account manager and
// the web user manager export a mail domain's accounts and import them
// again, so that a file one program writes imports into the other
// unchanged. Ten fields separated by tabs:
//
//   1 account       6 the mailbox has the receiver's password file ("1"/"0")
//   2 password      7 the mailbox has the POP3 server's password file
//   3 full name     8 the mailbox limit in bytes (size.ctl; 0 none)
//   4 group         9 POP3 refused: "1" when the $offpop3 marker exists
//   5 home folder  10 IMAP4 refused: "1" when the $offimap4 marker exists
//
// Fields 9 and 10 mean "refused" in every program: the two programs once
// read them the opposite ways, and a file written by one flipped every
// account's switches in the other. A missing field is "0": the service is
// allowed. A flag field is set when it begins with a decimal number other than 0.
//
// The password field holds a ScrambledText (or, for accounts whose source
// keeps no readable password, a placeholder that stands for "no password
// given": see IsPasswordPlaceholder). Reading unscrambles it; the writer
// writes the field as the caller gives it (ExportedPassword).
#pragma once

#include <cstddef>
#include <cstdint>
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
  bool smtp_auth_file = false;  // field 6
  bool apop_file = false;       // field 7
  std::uint64_t limit = 0;      // field 8
  bool pop3_refused = false;    // field 9
  bool imap4_refused = false;   // field 10
  // Read: how many fields the line held (1 to kUserFileFields; extra
  // fields stay in the last one), and whether field 8 was empty or a
  // limit (common/mailbox/mailbox_size.h ParseMailBoxLimit): a negative or
  // non-numeric limit is no limit, and such a line is refused whole.
  std::size_t fields = 0;
  bool limit_valid = true;

  // Either password file: the mailbox has its own password.
  [[nodiscard]] bool own_password_file() const { return smtp_auth_file || apop_file; }

  ~UserFileLine();
};

// The fields of a line without its line end, separated by any character of
// `separators`; the tenth field takes the rest of the line. The password
// field is unscrambled.
UserFileLine ParseUserFileLine(std::string_view line, std::string_view separators = "\t");

// The line of the fields followed by `line_end` (the web manager ends its
// lines with LF, the account manager with CR LF). Empty when a text field
// holds a tab, CR, LF or NUL, which the line could not keep.
std::string FormatUserFileLine(const UserFileLine& line, std::string_view line_end);

// The password field of a stored plain password: its ScrambledText.
std::string ExportedPassword(std::string_view plain);

// "**********" and "{MD5}": what an export writes for accounts of the
// machine or the directory, whose password it cannot read.
bool IsPasswordPlaceholder(std::string_view password);

}  // namespace orvel::common
