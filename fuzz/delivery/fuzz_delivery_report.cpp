// A delivery report is made of outside text: the failed message, a remote
// server's reply and the addresses of the envelope. Whatever they hold, the
// report must stay one stored message: CR LF lines, a single "." line at
// its very end, a header of only the report's own fields, and in the MIME
// forms the boundary exactly where the report puts it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/report.h"

namespace {

using orvel::delivery::QuotedMessage;
using orvel::delivery::QuoteMessage;
using orvel::delivery::ReportContent;
using orvel::delivery::ReportForm;

// The input's pieces, separated by NUL bytes.
std::vector<std::string_view> Pieces(std::string_view text, std::size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(text.substr(0, nul));
    text.remove_prefix(nul + 1);
  }
  out.push_back(text);
  out.resize(count);
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) __builtin_trap();  // every line ends with CR LF
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

void Check(ReportForm form, const ReportContent& c, const QuotedMessage& quoted) {
  const std::string text = orvel::delivery::ReportText(c, quoted);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) __builtin_trap();
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) __builtin_trap();
  }
  const std::vector<std::string> lines = Lines(text);
  if (lines.empty() || lines.back() != ".") __builtin_trap();
  // The boundary the report chose for itself.
  std::string boundary;
  const std::string head = text.substr(0, text.find("\r\n\r\n"));
  if (const std::size_t at = head.find("\tboundary=\""); at != std::string::npos) {
    boundary = head.substr(at + 11, head.find('"', at + 11) - at - 11);
  }
  if ((form != ReportForm::kPlain) == boundary.empty()) __builtin_trap();
  std::size_t delimiters = 0, closes = 0;
  bool header = true;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == ".") __builtin_trap();
    if (header && line.empty()) header = false;
    if (header) {
      static const char* const kFields[] = {
          "Subject: ", "From: ", "To: ", "Date: ", "Message-Id: ", "Content-Type: ", "\tboundary="};
      bool known = false;
      for (const char* field : kFields) known = known || line.starts_with(field);
      if (!known) __builtin_trap();
    }
    if (form != ReportForm::kPlain) {
      if (line == "--" + boundary) ++delimiters;
      if (line == "--" + boundary + "--") ++closes;
    }
  }
  if (form == ReportForm::kMixed && (delimiters != 2 || closes != 1)) __builtin_trap();
  if (form == ReportForm::kDeliveryStatus && (delimiters != 3 || closes != 1)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> p = Pieces(text, 5);
  const QuotedMessage quoted = QuoteMessage(p[4]);
  if (quoted.lines.size() > static_cast<std::size_t>(orvel::delivery::kQuotedLines)) __builtin_trap();

  ReportContent c;
  c.answer = std::string(p[0]);
  c.failed_recipient = c.final_recipient = std::string(p[1]);
  c.to = c.original_sender = std::string(p[2]);
  c.list_name = std::string(p[3]);
  c.list_refusal = !p[3].empty();
  c.from = "postmaster@example.com";
  c.date = "Mon, 02 Jan 2006 15:04:05 +0900";
  c.message_id = "B0000000001-E001@mail.example.com";
  c.boundary = orvel::delivery::MakeBoundaryAt(c.date, "example.com");
  c.reporting_mta = "mail.example.com";
  c.queue_id = "B0000000001";
  c.remote_mta = std::string(p[1]);

  const std::string status = orvel::delivery::ReportStatus(c.answer, c.list_refusal);
  if (status.size() < 5 || (status[0] != '4' && status[0] != '5') || status[1] != '.') __builtin_trap();

  for (ReportForm form : {ReportForm::kPlain, ReportForm::kMixed, ReportForm::kDeliveryStatus}) {
    c.form = form;
    Check(form, c, quoted);
  }
  return 0;
}
