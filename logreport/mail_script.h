// maillog.bat: the POSIX shell script that the daily job runs (and the
// mailing dialog's Send test runs at once). It sets the installation root,
// changes to the program folder, and runs the analyzer and the mailer by
// absolute path for each chosen log; every field is shell-quoted, so no
// setting can add a command.
//
//   ORVEL_ROOT='<root>'
//   export ORVEL_ROOT
//   cd '<folder>' || exit 1
//   '<folder>tallyra' '-n' '-d' '-v1' '-m<mode>' '-l<n>'
//   '<folder>tallysend' '<to>' '-subject=<log name>' '-message=<text>' '-attach=Tallyrawin.txt'
//
// For the usage report the analyzer line is "... '-l9' '-p<percent>'" and
// "'-a'" when the warning mail is on.
#pragma once

#include <string>
#include <string_view>

#include "logreport/front_strings.h"
#include "logreport/mailer_settings.h"

namespace orvel::logreport {

// One shell word that stands for exactly `text`.
std::string ShellQuote(std::string_view text);

// The script. `folder` is the program folder ending with "/". With
// `single_mail` (Send test) all analyzer lines come first and one mail line
// follows, with the last chosen log's name as its subject; otherwise each
// analyzer line is followed by its own mail line.
std::string MailScriptText(const std::string& folder, const MailerSettings& settings, Language language,
                           bool single_mail, const std::string& orvel_root);

}  // namespace orvel::logreport
