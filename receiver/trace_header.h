// The trace header that DATA writes at the top of the message file: the
// built-in "Received:" field, or the lines of the header.dat template with
// its variables and blocks filled in.
//
// header.dat: lines read in pieces of at most 255 characters; a line that
// begins with CR, LF or "'" is a comment. "&NAME" is a variable (SENDER,
// RECIPIENT, SSLINFO, TLSINFO, ENVEJUGE, UNIQID, SOFT-NAME, SOFT-VER,
// ORIGIN-IP, ORIGIN, DATETIME, MTA-NAME, MSG-ID, HELO; names by their
// beginning, any case); "&RCV{...}" is written only when a recipient is
// local, "&SND{...}" only when one is not, "&PER{...}" only for exactly one
// recipient (it may stand inside the other two). A line that begins with a
// blank or tab continues the previous header line. Output lines beginning
// with "Reply-To:", "Sender:" or "Return-Path:" are not written but kept for
// the end of data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver {

inline constexpr std::string_view kSoftName = "ORVEL ESMTP Receiver";
inline constexpr std::string_view kSoftVersion = "(4.AG)";

// What the variables are filled with.
struct TraceValues {
  std::string sender;
  bool colon_flag = false;              // "<" right after the colon of MAIL
  std::vector<std::string> recipients;  // the envelope's recipients at DATA
  std::size_t local_recipients = 0;     // of them, those the address check takes
  std::string tls_info;                 // "(version=%s,cipher=%s)", empty without TLS
  std::string client_address;
  std::string client_host;
  std::string local_name;
  std::string helo_name;
  std::string date_text;  // the mail date of now
  std::uint32_t msg_number = 0;
};

struct TraceHeader {
  bool template_used = false;  // header.dat had a line that is no comment
  std::string text;            // the lines to write, each ending with CR LF
  std::string kept_reply_to;   // kept lines, each with its CR LF
  std::string kept_sender;
  std::string kept_return_path;
};

// "(version=%s,cipher=%s)".
std::string TlsInfoText(std::string_view version, std::string_view cipher);

// UNIQID: HMAC-MD5 keyed with the date text over "B%010lu" + client address
// + sender, as 32 lower-case hex digits.
std::string UniqueMessageId(const TraceValues& values);

// The built-in Received field (three lines; four with TLS), CR LF ended.
std::string BuiltInTraceHeader(const TraceValues& values);

// Fills the template text (header.dat's content). template_used stays false
// when it has no line that is no comment.
TraceHeader ExpandHeaderTemplate(std::string_view template_text, const TraceValues& values);

}  // namespace orvel::receiver
