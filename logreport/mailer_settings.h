// sendmail.ini: the settings of the report mailer (tallysend), kept in the
// front end's program folder and written by its mailing dialog. One
// "key=value" line per setting, in this order: family, from, name, charset,
// smtpserver, port, esmtp, authid, authpass, ssl, cafile (only when set),
// debug, to, analyzekey, starttime, log1 to log9, log9percent, log9send and,
// after a successful schedule, scheduleno. The file holds the SMTP password,
// so it is written with mode 0600.
//
// Reading: each line loses its line end; a line without "=" is ignored; the
// key is the text before the first "=" (any case; a blank before the "="
// makes it another key); the value starts after the "=" and its leading
// blanks. A "'" that follows other text starts a comment in the values of
// numbers and checks; text values are taken whole (an apostrophe belongs to
// a name, an address or a password). Numbers are read as atoi reads them;
// a check is on when its value does not begin with "0".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::logreport {

// Lines longer than this are cut when read; the dialog refuses values that
// would make a longer line.
inline constexpr std::size_t kSettingsLineLimit = 249;

struct MailerSettings {
  std::string from;
  std::string name;
  std::string charset;  // "iso-2022-jp" or "ascii"
  std::string smtpserver;
  int port = 25;
  bool esmtp = false;  // SMTP AUTH
  std::string authid;
  std::string authpass;
  bool ssl = false;    // TLS: implicit on port 465, else STARTTLS
  std::string cafile;  // certificates that the server's must chain to
  std::string to;
  int analyzekey = 0;  // counting mode of the daily run
  int starttime = 1;   // hour of the daily run
  bool log[9] = {};    // log1 to log9
  int log9percent = 80;
  bool log9send = false;
  int scheduleno = 0;  // the scheduled job; 0 for none
};

// False when the file cannot be read (`settings` keeps what it held).
bool ReadMailerSettings(const std::filesystem::path& file, MailerSettings& settings);

// The file's text; scheduleno is written only when `with_schedule` is set.
std::string MailerSettingsText(const MailerSettings& settings, std::string_view charset, bool with_schedule);

// Replaces the file (mode 0600). False when it cannot be written.
bool WriteMailerSettings(const std::filesystem::path& file, const MailerSettings& settings,
                         std::string_view charset, bool with_schedule);

}  // namespace orvel::logreport
