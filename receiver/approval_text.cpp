/*
 * Converts Japanese text between code pages and builds the approval mails piece by piece. Callers
 * append lines, action links and an attached spool message to one MailText, while TextPart picks
 * the plain or HTML form. Without a sink everything stays in the buffer. With one, Line and Raw
 * write the buffer out when it has grown large enough, but the last piece goes out only through a
 * final call of Flush.
 */
#include "receiver/approval_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/mailtext/code_page_text.h"
#include "common/mailtext/html_text.h"
#include "common/mailtext/percent_encode.h"
#include "platform/codepage/codepage.h"

namespace orvel::receiver {

namespace {

// A threshold, not a cap: the buffer is written out after the append that reaches it, so it can be
// larger for a moment.
constexpr std::size_t kFlushSize = std::size_t{64} * 1024;
// Characters that stand for themselves in the address and in the subject
// value of a mailto: link; everything else is percent-encoded.
constexpr std::string_view kAddressChars = "@!$*+,";
constexpr std::string_view kSubjectChars = "@!$*+,;:";

// One side has to be UTF-8. When from is another code page, the result is UTF-8 whatever to says.
std::string Convert(unsigned from, unsigned to, std::string_view text) {
  if (text.empty()) return {};
  std::string out;
  // Room for four bytes per input byte and a reserve for short texts: 10 bytes get 104.
  const std::size_t room = text.size() * 4 + 64;
  const int n = from == platform::kCodePageUtf8 ? common::Utf8ToCodePage(to, text, out, room)
                                                : common::CodePageToUtf8(from, text, out, room);
  return n > 0 ? out : std::string(text);
}

// "&body=Date:%20...%0AFrom:%20...%0ASubject:%20..." of a link.
std::string LinkTarget(const ActionLink& link) {
  // The "%0A" and "%20" here are already encoded, so only the values pass through the encoder;
  // encoding the finished string would turn "%" into "%25".
  return "mailto:" + common::PercentEncodeUriPart(link.address, kAddressChars) + link.mailto_separator +
         "subject=" + common::PercentEncodeUriPart(link.subject, kSubjectChars) + "&body=Date:%20" +
         common::PercentEncode(link.date) + "%0AFrom:%20" + common::PercentEncode(link.from) +
         "%0ASubject:%20" + common::PercentEncode(link.message_subject);
}

}  // namespace

std::string Utf8ToJis(std::string_view utf8) {
  return Convert(platform::kCodePageUtf8, platform::kCodePageJis, utf8);
}

std::string Utf8ToShiftJis(std::string_view utf8) {
  return Convert(platform::kCodePageUtf8, platform::kLocalCodePage, utf8);
}

std::string JisToUtf8(std::string_view jis) {
  return Convert(platform::kCodePageJis, platform::kCodePageUtf8, jis);
}

void MailText::Line(std::string_view text) {
  text_ += text;
  text_ += "\r\n";
  if (sink_ != nullptr && text_.size() >= kFlushSize) Flush();
}

// "a\r\n\nb" gives the three lines "a", "" and "b". A final LF leaves nothing over and so adds no
// empty line; empty text writes nothing.
void MailText::Lines(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Line(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

void MailText::Raw(std::string_view bytes) {
  text_ += bytes;
  if (sink_ != nullptr && text_.size() >= kFlushSize) Flush();
}

bool MailText::Flush() {
  if (sink_ == nullptr) return !failed_;
  // A failure sticks: later text is discarded instead of written, so the file gets no gap in the
  // middle, and checking the last Flush is enough.
  if (!failed_ && !text_.empty() && !sink_->Write(text_)) failed_ = true;
  text_.clear();
  return !failed_;
}

void TextPart::Header(MailText& mail) const {
  mail.Line(html_ ? "Content-Type: text/html; charset=\"UTF-8\""
                  : "Content-Type: text/plain; charset=\"ISO-2022-JP\"");
  mail.Line();
  if (html_) mail.Line("<html><body>");
}

// The text is not escaped in HTML, so anything taken from a message has to pass through Value
// first.
void TextPart::Japanese(MailText& mail, std::string_view utf8) const {
  if (html_) {
    mail.Line(std::string(utf8) + "<br>");
  } else {
    mail.Line(Utf8ToJis(utf8));
  }
}

std::string TextPart::Value(std::string_view text) const {
  return html_ ? common::HtmlText(text) : std::string(text);
}

void TextPart::End(MailText& mail) const {
  if (html_) mail.Line("</body></html>");
}

void AppendActionLink(MailText& mail, const TextPart& part, const ActionLink& link) {
  const std::string target = LinkTarget(link);
  if (!part.html()) {
    mail.Line(Utf8ToJis(link.label) + " " + target);
    mail.Line();
    return;
  }
  // The target contains a bare "&" before "body=", which must be escaped inside the attribute as
  // well as in the visible text.
  const std::string escaped = common::HtmlText(target);
  mail.Line(link.label + " <a href=\"" + escaped + "\">" + escaped + "</a><br>");
  mail.Line("<br>");
}

std::string LinkValue(std::string_view jis, bool html, unsigned code_page) {
  // Goes through UTF-8 even for another code page, because Convert needs UTF-8 on one side.
  std::string utf8 = JisToUtf8(jis);
  if (html || code_page == platform::kCodePageUtf8) return utf8;
  return Convert(platform::kCodePageUtf8, code_page, utf8);
}

bool AppendMessageWithoutDotLine(MailText& mail, const std::filesystem::path& message) {
  const int fd = ::open(message.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
    // Keep the last bytes back: they may be the terminating line.
    if (data.size() > 8) {
      // A file of 70000 bytes read as 65536 and 4464 passes on 65528, then 4464, and keeps 8 for
      // the check after the loop.
      mail.Raw(std::string_view(data).substr(0, data.size() - 8));
      data.erase(0, data.size() - 8);
    }
  }
  ::close(fd);
  // Parts of the file may already be in the mail or its sink, so the caller has to give up the
  // whole mail on false.
  if (!ok) return false;
  std::string_view tail = data;
  // What came before the tail decides whether it starts a line.
  for (std::string_view dot : {std::string_view(".\r\n"), std::string_view(".\n")}) {
    if (tail.ends_with(dot)) {
      // "Hi\r\n.\r\n" is cut to "Hi\r\n", while "end.\r\n" stays whole because its dot does not
      // start a line.
      const std::string_view before = tail.substr(0, tail.size() - dot.size());
      // Nothing stands before the dot only when the file is just that line, as longer files keep 8
      // bytes; then the text already in the mail decides.
      const bool line_start =
          before.empty() ? mail.text().empty() || mail.text().back() == '\n' : before.back() == '\n';
      if (line_start) tail = before;
      break;
    }
  }
  mail.Raw(tail);
  const std::string& text = mail.text();
  if (!text.empty() && text.back() != '\n') mail.Raw("\r\n");
  return true;
}

void Delimiter(MailText& mail, std::string_view boundary, bool closing) {
  mail.Line();
  mail.Line("--" + std::string(boundary) + (closing ? "--" : ""));
}

bool AppendAttachedMessage(MailText& mail, std::string_view boundary, const std::filesystem::path& message) {
  Delimiter(mail, boundary);
  mail.Line("Content-Type: message/rfc822");
  // Ends the part's own header; the attached message's header follows as content.
  mail.Line();
  return AppendMessageWithoutDotLine(mail, message);
}

}  // namespace orvel::receiver
