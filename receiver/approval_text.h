// The pieces that the approval workflow's mails share: Japanese texts
// (kept here in UTF-8, written in ISO-2022-JP in plain mails and in UTF-8
// in HTML ones), the text part's header, the action links, and the copy of
// a spool message as an attached part.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/atomic_file.h"

namespace orvel::receiver {

// Text in the code pages the mails and logs use; on a conversion failure
// the text is left as it is.
std::string Utf8ToJis(std::string_view utf8);
std::string Utf8ToShiftJis(std::string_view utf8);
std::string JisToUtf8(std::string_view jis);

// A mail being built, every line ending with CR LF: in memory, or written
// on into a file as it grows (so a large attached message is never held
// whole).
class MailText {
 public:
  MailText() = default;
  explicit MailText(platform::AtomicFile* sink) : sink_(sink) {}

  void Line(std::string_view text = {});
  // Text whose lines end with LF (or CR LF), written with CR LF; a last
  // line without an end gets one.
  void Lines(std::string_view text);
  void Raw(std::string_view bytes);
  // Writes what is buffered into the file. False once a write failed.
  bool Flush();
  // The text so far (in memory: all of it).
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  platform::AtomicFile* sink_ = nullptr;
  std::string text_;
  bool failed_ = false;
};

// The text part of a request or notice: plain ISO-2022-JP or HTML UTF-8.
class TextPart {
 public:
  explicit TextPart(bool html) : html_(html) {}
  [[nodiscard]] bool html() const { return html_; }

  // "Content-Type: text/plain; charset="ISO-2022-JP"" (or text/html and
  // UTF-8), the empty line, and "<html><body>" in HTML mode.
  void Header(MailText& mail) const;
  // A fixed Japanese line (given in UTF-8), "<br>" at its end in HTML.
  void Japanese(MailText& mail, std::string_view utf8) const;
  // A text from outside (an address, a subject): escaped in HTML.
  [[nodiscard]] std::string Value(std::string_view text) const;
  // "<br>" in HTML mode, nothing in plain mode.
  [[nodiscard]] std::string_view Break() const { return html_ ? "<br>" : ""; }
  // The end of the part: "</body></html>" in HTML mode.
  void End(MailText& mail) const;

 private:
  bool html_;
};

// One action link ("[承認] mailto:...?subject=approval_<id>&body=...").
struct ActionLink {
  std::string label;    // the Japanese label in UTF-8, "[承認]"
  std::string address;  // the link address
  char mailto_separator = '?';
  std::string subject;  // the command word and the identifier
  // The held message's Date, From and Subject, already converted to the
  // link's code page (their bytes are all percent-encoded).
  std::string date;
  std::string from;
  std::string message_subject;
};
// The link line(s) with their line ends: a plain line, or in HTML an
// anchor (values escaped) followed by an empty line.
void AppendActionLink(MailText& mail, const TextPart& part, const ActionLink& link);

// The held message's Date, From or Subject (read as ISO-2022-JP) in the code
// page of the links: UTF-8 in HTML mode, else `code_page`.
std::string LinkValue(std::string_view jis, bool html, unsigned code_page);

// Appends a spool message file (which ends with its "." line) without that
// terminating line. False when it cannot be read.
bool AppendMessageWithoutDotLine(MailText& mail, const std::filesystem::path& message);

// A multipart delimiter line: CR LF, "--", the boundary, and "--" at the end.
void Delimiter(MailText& mail, std::string_view boundary, bool closing = false);

// A spool message attached as "message/rfc822".
bool AppendAttachedMessage(MailText& mail, std::string_view boundary, const std::filesystem::path& message);

}  // namespace orvel::receiver
