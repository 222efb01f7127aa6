/*
 * Writes the response of a run to one stream and escapes the values that go into a page. The
 * header goes out first, in bare LF lines; page bytes then pass through Raw, which completes line
 * ends and feeds ScanForForm, so that the form token lands in each form. Line-end and tag state
 * lives in members, because a page arrives in many pieces. The command-line flag and the form
 * token must be set before the output they affect.
 */
#include "usercgi/page_output.h"

#include "common/mailtext/html_text.h"
#include "common/mailtext/percent_encode.h"
#include "platform/codepage/codepage.h"

namespace orvel::usercgi {

// The apostrophe is replaced after HtmlText has run; the other way round, the ampersand of its
// reference would be escaped a second time.
std::string HtmlEscape(std::string_view text) {
  // Templates may quote attributes with apostrophes as well.
  const std::string escaped = common::HtmlText(text);
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '\'')
      out += "&#39;";
    else
      out += c;
  }
  return out;
}

std::string OptionLine(std::string_view value, bool selected) {
  const std::string v = HtmlEscape(value);
  return "<OPTION VALUE=\"" + v + (selected ? "\" SELECTED>" : "\">") + v + "\n";
}

std::string QueryPart(std::string_view text) { return common::PercentEncode(text); }

std::string_view StatusReason(int status) {
  switch (status) {
    case kStatusOk:
      return "Orl Korrect";
    case kStatusBadRequest:
      return "Bad Request";
    case kStatusForbidden:
      return "Forbidden";
    case kStatusTooLarge:
      return "Payload Too Large";
    default:
      return "Error";
  }
}

void PageOutput::WriteHeader(int status, bool cgi11) {
  // The flag makes a second call harmless, so a caller need not know whether the header is out
  // already.
  if (header_written_) return;
  header_written_ = true;
  std::string header = "Content-type: text/html\n";
  if (status != kStatusOk || cgi11) {
    header += "Status: " + std::to_string(status) + " " + std::string(StatusReason(status)) + "\n";
  }
  header += "\n";
  // Written straight to the stream, since Raw would turn these LF line ends into CR LF on a web
  // page.
  out_.write(header.data(), static_cast<std::streamsize>(header.size()));
}

void PageOutput::Raw(std::string_view bytes) {
  if (command_line_) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return;
  }
  std::string text;
  text.reserve(bytes.size() + 16);
  for (char c : bytes) {
    // last_ outlives the call, so a CR ending one piece and an LF opening the next stay a single
    // CR LF instead of gaining a second CR.
    if (c == '\n' && last_ != '\r') text += '\r';
    text += c;
    last_ = c;
    // Runs after c has been appended, so that the hidden field lands behind the closing bracket of
    // the tag.
    if (!form_token_.empty()) ScanForForm(c, text);
  }
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void PageOutput::Binary(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void PageOutput::ScanForForm(char c, std::string& text) {
  switch (scan_) {
    case TagScan::kText:
      if (c == '<') {
        scan_ = TagScan::kTagName;
        tag_name_.clear();
      }
      return;
    case TagScan::kTagName:
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        // Five letters are kept though "form" has four: the fifth makes a longer name compare
        // unequal, and a sixth ends the scan of this tag.
        if (tag_name_.size() < 5)
          tag_name_ += static_cast<char>(c | 0x20);
        else
          scan_ = TagScan::kText;
        return;
      }
      // A slash leaves the name empty, so a closing form tag does not match.
      if (tag_name_ != "form") {
        scan_ = c == '<' ? TagScan::kTagName : TagScan::kText;
        tag_name_.clear();
        return;
      }
      // Breaks out instead of returning, because c may itself be the bracket that ends a form tag
      // without attributes.
      scan_ = TagScan::kFormTag;
      quote_ = '\0';
      break;
    case TagScan::kFormTag:
      break;
  }
  // Inside the form's opening tag: its end is the first ">" outside quotes.
  if (quote_ != '\0') {
    if (c == quote_) quote_ = '\0';
    return;
  }
  // A ">" within a quoted attribute, as in action="a>b", must not end the tag.
  if (c == '"' || c == '\'') {
    quote_ = c;
    return;
  }
  if (c == '>') {
    text += "<INPUT TYPE=\"hidden\" NAME=\"formtoken\" VALUE=\"" + HtmlEscape(form_token_) + "\">";
    scan_ = TagScan::kText;
  }
}

namespace {

// `text` from one code page into another; as it is when it does not convert.
std::string Recode(std::string_view text, unsigned from, unsigned to) {
  std::u16string wide;
  std::string out;
  // Both steps must succeed; otherwise the whole source text is returned, never a partly converted
  // one.
  if (platform::MultiByteToWideChar(from, text, wide) != platform::ConvertStatus::kOk ||
      platform::WideCharToMultiByte(to, wide, out) != platform::ConvertStatus::kOk) {
    return std::string(text);
  }
  return out;
}

}  // namespace

// The mirror of StoredText: fixed texts need converting for a page, stored ones for the command
// line.
std::string PageOutput::FixedText(std::string_view utf8) const {
  if (command_line_) return std::string(utf8);
  return Recode(utf8, platform::kCodePageUtf8, platform::kLocalCodePage);
}

std::string PageOutput::StoredText(std::string_view stored) const {
  if (!command_line_) return std::string(stored);
  return Recode(stored, platform::kLocalCodePage, platform::kCodePageUtf8);
}

}  // namespace orvel::usercgi
