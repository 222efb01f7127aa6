// The message the report mailer sends: a text part and the report as a
// text attachment, in ISO-2022-JP (the mailer's charset setting
// "iso-2022-jp") or, otherwise, in US-ASCII, or UTF-8 for text that is not
// ASCII. Texts come in as UTF-8 (the command line and sendmail.ini); the
// attachment is the report file's bytes (code page 932), sent with CR LF
// line ends in Base64.
#pragma once

#include <string>
#include <string_view>

namespace orvel::logreport {

struct ReportMail {
  std::string from;  // address
  std::string name;  // the sender's display name
  std::string to;    // address
  std::string subject;
  std::string message;  // the text part
  std::string attachment_name;
  std::string attachment;
  bool jis = false;
};

// An address that can stand in MAIL FROM, RCPT TO and a header as it is:
// "local@domain" of printable ASCII without blanks, brackets, quotes,
// commas, semicolons, colons or backslashes, one "@" with text on both
// sides, at most 254 characters.
bool IsPlainAddress(std::string_view address);

// The whole message with CR LF line ends; the attachment part only when it
// has a name. `boundary` must not occur in the parts (a random text does
// not).
std::string BuildReportMessage(const ReportMail& mail, std::string_view date, std::string_view message_id,
                               std::string_view boundary);

}  // namespace orvel::logreport
