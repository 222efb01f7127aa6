/*
 * Builds the complete MIME text of a report mail in memory; nothing is sent here.
 * BuildReportMessage first brings the message text to CR LF line ends, then chooses its charset
 * and transfer encoding, and last joins headers, text part and attachment around the boundary. The
 * sender and recipient addresses go into the headers unchanged, so they must already satisfy
 * IsPlainAddress.
 */
#include "logreport/report_mail.h"

#include "common/mailtext/base64.h"
#include "common/mailtext/mime_header.h"
#include "platform/codepage/codepage.h"

namespace orvel::logreport {
namespace {

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Text with CR LF line ends (a lone CR or LF becomes CR LF).
std::string CrLf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += "\r\n";
      // Takes the LF of a CR LF pair along with its CR; otherwise the pair would give two line
      // ends.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Base64Lines(std::string_view bytes) {
  const std::string text = common::Base64Encode(bytes);
  std::string out;
  // MIME allows at most 76 characters in an encoded line. 100 bytes encode to 136 characters, so
  // they give one line of 76 and one of 60.
  for (std::size_t i = 0; i < text.size(); i += 76) out += text.substr(i, 76) + "\r\n";
  return out;
}

// Control characters are dropped first, so a line break in the name cannot start another header
// line. What remains decides the form: no name gives the bare address, a non-ASCII name an encoded
// word, and an ASCII name a quoted string with its quotes and backslashes escaped.
std::string Mailbox(const ReportMail& m) {
  std::string name;
  for (char c : m.name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  }
  if (name.empty()) return "<" + m.from + ">";
  if (!IsAscii(name)) return common::EncodeMimeHeader(name, m.jis) + " <" + m.from + ">";
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" <" + m.from + ">";
}

// The attachment's file name as a parameter value: printable ASCII without
// quotes or backslashes.
std::string FileNameParameter(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    out += (b < 0x20 || b >= 0x7F || c == '"' || c == '\\') ? '_' : c;
  }
  return out;
}

}  // namespace

bool IsPlainAddress(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  const std::size_t at = address.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  for (char c : address) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F || std::string_view("<>()[]\\,;:\"").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string BuildReportMessage(const ReportMail& m, std::string_view date, std::string_view message_id,
                               std::string_view boundary) {
  std::string text_part;
  std::string charset;
  std::string encoding = "7bit";
  // The text must end with a line end, because the next boundary has to start on its own line.
  const std::string body = CrLf(m.message) + (m.message.ends_with('\n') ? "" : "\r\n");
  if (m.jis) {
    // Line by line, so that every line returns to ASCII before its end.
    std::string_view rest = body;
    // Relies on the body ending with CR LF: `end` is then found in every round and the last
    // remove_prefix empties `rest`.
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      std::u16string wide;
      std::string line;
      platform::MultiByteToWideChar(platform::kCodePageUtf8, rest.substr(0, end), wide);
      platform::WideCharToMultiByte(platform::kCodePageJis, wide, line);
      text_part += line + "\r\n";
      rest.remove_prefix(end + 2);
    }
    charset = "ISO-2022-JP";
  } else if (IsAscii(body)) {
    text_part = body;
    charset = "US-ASCII";
  } else {
    text_part = Base64Lines(body);
    charset = "UTF-8";
    encoding = "base64";
  }
  const std::string file_name = FileNameParameter(m.attachment_name);
  const std::string b(boundary);

  std::string out;
  out += "From: " + Mailbox(m) + "\r\n";
  out += "To: <" + m.to + ">\r\n";
  out += "Subject: " + common::EncodeMimeHeader(m.subject, m.jis) + "\r\n";
  out += "Date: " + std::string(date) + "\r\n";
  out += "Message-ID: <" + std::string(message_id) + ">\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n";
  out += "\r\n";
  out += "--" + b + "\r\n";
  out += "Content-Type: text/plain; charset=" + charset + "\r\n";
  out += "Content-Transfer-Encoding: " + encoding + "\r\n\r\n";
  out += text_part;
  if (!m.attachment_name.empty()) {
    out += "--" + b + "\r\n";
    out += "Content-Type: text/plain; charset=Shift_JIS; name=\"" + file_name + "\"\r\n";
    out += "Content-Disposition: attachment; filename=\"" + file_name + "\"\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    // Line ends can be changed bytewise here: the second byte of a code page 932 character is 0x40
    // or higher, so it is not mistaken for CR or LF.
    out += Base64Lines(CrLf(m.attachment));
  }
  out += "--" + b + "--\r\n";
  return out;
}

}  // namespace orvel::logreport
