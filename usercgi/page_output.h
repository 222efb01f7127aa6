// The response of one run: the CGI header lines, then the page. Pages are
// Shift_JIS: the fixed texts of the program (UTF-8 in the source) are
// converted on their way out, template text and values go out as they are;
// line ends of a page go out as CR LF. In command-line mode nothing is
// converted: the answer is UTF-8 text with LF line ends for a terminal.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace orvel::usercgi {

// HTTP statuses the program answers with besides 200.
inline constexpr int kStatusOk = 200;
inline constexpr int kStatusBadRequest = 400;
inline constexpr int kStatusForbidden = 403;
inline constexpr int kStatusTooLarge = 413;

// &, <, >, " and ' as character references; every other byte as it is
// (Shift_JIS trail bytes never take these values, so multi-byte characters
// pass whole).
std::string HtmlEscape(std::string_view text);

// One entry of a selection list: "<OPTION VALUE="v">v" or with SELECTED,
// the value HTML-escaped, ending in a line feed.
std::string OptionLine(std::string_view value, bool selected);

// A text for a query part of a URL: every byte percent-encoded.
std::string QueryPart(std::string_view text);

class PageOutput {
 public:
  PageOutput(std::ostream& out, bool command_line) : out_(out), command_line_(command_line) {}

  [[nodiscard]] bool command_line() const { return command_line_; }
  void set_command_line(bool on) { command_line_ = on; }

  // "Content-type: text/html", the status line, the empty line; each line
  // ends in a single LF. A 200 carries its status line only for CGI/1.1
  // and later (`cgi11`); any other status always does. Written once.
  void WriteHeader(int status, bool cgi11);
  [[nodiscard]] bool header_written() const { return header_written_; }

  // Bytes of a template or of a value, as they are.
  void Raw(std::string_view bytes);
  // Bytes of a download, as they are, line ends included.
  void Binary(std::string_view bytes);
  // A fixed text of the program (UTF-8), in the page's encoding.
  void Fixed(std::string_view utf8) { Raw(FixedText(utf8)); }
  // The text Fixed would write, for use as a value.
  [[nodiscard]] std::string FixedText(std::string_view utf8) const;
  // A stored text (Shift_JIS, as the account sources and the mailbox files
  // keep it) as the answer carries it: as it is on a page, in UTF-8 on the
  // command line, where it stands among the UTF-8 fixed texts.
  [[nodiscard]] std::string StoredText(std::string_view stored) const;

  // Every form of the page gets a hidden field "formtoken" with this value,
  // right after its opening tag (web pages only; empty: none).
  void SetFormToken(std::string token) { form_token_ = std::move(token); }

  void Flush() { out_.flush(); }

 private:
  void ScanForForm(char c, std::string& text);

  std::ostream& out_;
  bool command_line_;
  bool header_written_ = false;
  char last_ = '\0';
  std::string form_token_;
  // Where the scan for "<form ...>" stands.
  enum class TagScan { kText, kTagName, kFormTag } scan_ = TagScan::kText;
  std::string tag_name_;
  char quote_ = '\0';
};

// "Status: <code> <reason>" reason texts.
std::string_view StatusReason(int status);

}  // namespace orvel::usercgi
