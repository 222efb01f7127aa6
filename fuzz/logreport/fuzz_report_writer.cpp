// The report writer over any work file (its keys come from the logs): the
// HTML report's markup is only the writer's own - every "<" in it opens one
// of the writer's tags, whatever the keys, days and folders held.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logreport/report_writer.h"
#include "platform/files/text_file.h"

using namespace orvel::logreport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> lines = orvel::platform::SplitLines(text);
  ReportStyle style;
  style.front_end = (data[0] & 1) != 0;
  style.language = (data[0] & 2) != 0 ? Language::kJapanese : Language::kEnglish;
  style.log_type = data[0] % 10;
  style.percent = data[0] % 101;
  if ((data[0] & 4) != 0 && !lines.empty()) style.mailbox_mark = lines.front();
  if (!lines.empty()) style.section_types[lines.front()] = (data[0] >> 4) % 10;
  const std::string html = ReportText(lines, style);

  static const std::string_view kTags[] = {
      "<HTML>", "</HTML>", "<HEAD>",  "</HEAD>",  "<TITLE>",   "</TITLE>",   "<META ", "<STYLE ", "</STYLE>",
      "<BODY>", "</BODY>", "<TABLE ", "</TABLE>", "<CAPTION>", "</CAPTION>", "<TR>",   "<TR ",    "</TR>",
      "<TD>",   "<TD ",    "</TD>",   "<FONT ",   "</FONT>",   "<IMG ",      "<HR>",   "<BR>"};
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    bool known = false;
    for (std::string_view tag : kTags) known = known || std::string_view(html).substr(at).starts_with(tag);
    if (!known) __builtin_trap();
  }
  style.form = ReportForm::kText;
  ReportText(lines, style);
  return 0;
}
