/*
 * Formats the analyzer's work lines as an HTML or text report. WriteReport reads the lines,
 * ReportText hands them to a Writer, and Writer::Run walks them once, appending to one string that
 * is published as the report file. StartSection sets the current log type, on which the titles,
 * the end of a section and the text alert depend, so it has to run before the section's other
 * lines. Fixed texts pass through Local, while work file text is not converted and must already be
 * in code page 932.
 */
#include "logreport/report_writer.h"

#include <algorithm>
#include <cstdio>

#include "common/mailtext/base64.h"
#include "common/mailtext/code_page_text.h"
#include "common/mailtext/html_text.h"
#include "logreport/log_types.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/text/decimal_text.h"

namespace orvel::logreport {
namespace {

// Used as it stands in the data: URL of a console report's bars, and decoded by BarImage.
constexpr std::string_view kBarGif = "R0lGODlhEAAQAIAAAP///zNmzCwAAAAAEAAQAAACDoyPqcvtD6OctNqLsz4FADs=";

// Fixed texts of the report, written in code page 932.
std::string Local(std::string_view utf8) {
  std::string out;
  if (utf8.empty() || common::Utf8ToAcp(utf8, out, utf8.size() * 2 + 2) <= 0) return std::string(utf8);
  return out;
}

bool Holds(std::string_view line, std::string_view part) {
  // An empty part matches nothing, although find would report it at 0. Without this check an empty
  // mailbox_mark would turn every row into a mailbox row.
  return !part.empty() && line.find(part) != std::string_view::npos;
}

// Width counts bytes; a text that is already longer stays whole.
std::string Padded(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string FormatOne(std::string_view pattern, std::string_view a, std::string_view b) {
  std::string out;
  int field = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      // The first "%s" takes a and later ones take b. Inserted text is not scanned again, so a
      // "%s" inside a value stays as it is.
      out += field++ == 0 ? a : b;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

class Writer {
 public:
  explicit Writer(const ReportStyle& style) : style_(style), type_(style.log_type) {}

  // Example: a folder line and its day line open the section, and an empty line returns to the
  // header state. "From address Lists" then becomes a heading with its rows. If the log also has a
  // To list, the flag stays clear, so the empty line after those rows leaves the table open for
  // "To address Lists"; that heading sets the flag, and the next empty line closes the table.
  std::string Run(const std::vector<std::string>& lines) {
    std::size_t next = 0;
    bool header_state = true;
    bool flag = true;
    while (next < lines.size()) {
      const std::string& line = lines[next++];
      if (header_state) {
        if (line.empty()) continue;
        std::string last = line;
        if (flag) {
          StartSection(line, next < lines.size() ? lines[next] : std::string());
          // The day line is consumed together with the folder line, and the flag is then decided
          // from the day line.
          if (next < lines.size()) last = lines[next++];
        } else {
          Heading(line);
        }
        // Evaluated after StartSection, because NoRecipientList goes by the title of the current
        // type.
        flag = (Holds(last, "From address Lists") && NoRecipientList()) || Holds(last, "To address Lists") ||
               Holds(last, "Time");
        header_state = false;
        continue;
      }
      // A list that ends without its empty line (the quarantine's "Time"
      // list) is ended by the folder line of the next section.
      const bool next_section = style_.section_types.contains(line);
      if (line.empty() || next_section) {
        if (flag) out_ += html() ? "</TABLE>\n<HR><BR>\n" : "\n\n";
        header_state = true;
        // Steps back so that the folder line is read again in the header state, where a set flag
        // makes it open its section.
        if (next_section) --next;
        continue;
      }
      Row(line);
    }
    if (html()) out_ += "</BODY>\n</HTML>";
    return out_;
  }

 private:
  [[nodiscard]] bool html() const { return style_.front_end || style_.form == ReportForm::kHtml; }
  [[nodiscard]] bool IsMailbox(std::string_view line) const { return Holds(line, style_.mailbox_mark); }
  static std::string Escape(std::string_view text) { return common::HtmlText(text); }
  [[nodiscard]] std::string Text(std::string_view text) const {
    return html() ? Escape(text) : std::string(text);
  }

  [[nodiscard]] std::string_view FullTitle() const {
    return style_.front_end ? LogName(type_, style_.language) : ConsoleTitle(type_);
  }
  [[nodiscard]] std::string_view Title() const { return CaptionTitle(FullTitle()); }

  // The logs that list senders only end their section after that list.
  [[nodiscard]] bool NoRecipientList() const {
    const std::string_view title = Title();
    if (style_.front_end) {
      for (int type : {kAcceptLog, kPop3Log, kImap4Log}) {
        if (LogName(type, style_.language).find(title) != std::string_view::npos) return true;
      }
      return false;
    }
    return Holds(title, "接続マシン") || Holds(title, "POP3受信者") || Holds(title, "IMAP4受信者");
  }

  void StartSection(const std::string& header, std::string day) {
    // A header that is not in the map keeps the type used so far.
    if (auto it = style_.section_types.find(header); it != style_.section_types.end()) type_ = it->second;
    const bool mailbox = IsMailbox(header);
    if (html()) {
      out_ += "<HTML>\n<HEAD>\n<TITLE>Tallyrawin " + Escape(Local(FullTitle())) + "</TITLE>\n";
      out_ += "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">\n";
      if (mailbox) {
        out_ +=
            "<STYLE TYPE=\"text/css\">\nTABLE { table-layout:fixed; }\n"
            "TD { word-break : break-all; }\n</STYLE>\n";
      }
      out_ += "</HEAD>\n<BODY>\n<TABLE BORDER=1>\n";
    }
    const bool box = IsMailbox(day) && !style_.front_end;
    if (const std::size_t comma = day.find(','); comma != std::string::npos) day[comma] = '/';
    const std::string title = Text(Local(Title()));
    if (style_.front_end) {
      out_ += FormatOne(Local(FrontString(kStringCaption, style_.language)), title, Escape(day));
    } else if (html()) {
      out_ += "<CAPTION>" + title + " " + Escape(day) + (box ? " BOX" : Local(" 件")) + "</CAPTION>\n";
    } else {
      out_ += title + " " + day + (box ? " BOX" : Local(" 件")) + "\n";
    }
  }

  void Heading(const std::string& heading) {
    const bool usage = Holds(heading, "Mailbox");
    std::string second;
    if (style_.front_end) {
      second = Local(FrontString(usage ? kStringStatus : kStringConnect, style_.language));
    } else {
      second = Local(usage ? "使用状況" : "接続回数");
    }
    if (html()) {
      out_ += "<TR BGCOLOR=\"#000000\"><TD><FONT COLOR=\"#FFFFFF\">" + Escape(heading) +
              "</FONT></TD><TD><FONT COLOR=\"#FFFFFF\">" + second + "</FONT></TD></TR>\n";
    } else {
      out_ += "\n" + Padded(heading, 24) + "  " + second + "\n";
    }
  }

  void Row(const std::string& line) {
    // Splits at the first comma, so later commas belong to the value. Without a comma the whole
    // line is the key and the value is empty.
    const std::size_t comma = line.find(',');
    const std::string key = line.substr(0, comma);
    const std::string value = comma == std::string::npos ? std::string() : line.substr(comma + 1);
    // A forged or corrupted log may carry any count; the bar only has to stay drawable.
    constexpr long long kLongestBar = 100000;
    // The limit applies to the drawn bar only; the value is printed as it was read. Negative
    // counts draw like 0.
    const long long number = std::clamp<long long>(platform::LeadingInt64(value), 0, kLongestBar);
    const bool mailbox = IsMailbox(line);
    // With percent 0 every mailbox row is marked, since the number is at least 0.
    const bool marked = mailbox && number >= style_.percent;
    if (!html()) {
      if (marked && type_ == kInbox) out_ += "==== ALERT ===== ";
      // One star per full ten and one more, so 0 still shows a star and 25 shows three. The HTML
      // bar is 8 pixels per unit instead, 200 for 25.
      out_ += Padded(key, 24) + " " + std::string(static_cast<std::size_t>(number / 10 + 1), '*') + " (" +
              value + ")\n";
      return;
    }
    out_ += std::string("<TR><TD BGCOLOR=\"") + (marked ? "#808080" : "#99FF99") + "\"><FONT SIZE=2>" +
            Escape(key) + "</FONT></TD>";
    out_ += marked ? "<TD BGCOLOR=\"#808080\">" : "<TD>";
    // In the front end a row holding "Time" loses its value along with the bar, leaving an empty
    // cell.
    if (!(style_.front_end && Holds(line, "Time"))) {
      const std::string source =
          style_.front_end ? std::string("line.gif") : "data:image/gif;base64," + std::string(kBarGif);
      out_ +=
          "<IMG SRC=\"" + source + "\" HEIGHT=16 WIDTH=" + std::to_string(number * 8) + ">" + Escape(value);
    }
    out_ += "</TD></TR>\n";
  }

  // Held by reference, so the style must outlive the Writer; ReportText uses it within one
  // expression.
  const ReportStyle& style_;
  int type_;
  std::string out_;
};

}  // namespace

std::string BarImage() {
  std::string bytes;
  common::Base64Decode(kBarGif, bytes, kBarGif.size() + 1);
  return bytes;
}

std::string ReportText(const std::vector<std::string>& work_lines, const ReportStyle& style) {
  return Writer(style).Run(work_lines);
}

bool WriteReport(const std::filesystem::path& work_file, const std::filesystem::path& report_file,
                 const ReportStyle& style) {
  std::vector<std::string> lines;
  // Reading comes first, so an unreadable work file leaves an earlier report untouched.
  if (!platform::ReadTextLines(work_file, lines)) return false;
  return platform::PublishFile(report_file, ReportText(lines, style));
}

}  // namespace orvel::logreport
