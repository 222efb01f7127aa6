// The report writer: turns the work file (Tallyra.txt) into the HTML report
// (Shift_JIS, one table per day section) or the text report, both in code
// page 932.
//
// The work file is read in two alternating states. In the header state a
// line starts a new section (title, caption with the day line's first ","
// shown as "/") while the section-start flag is set, and is a list heading
// otherwise; in the rows state each line is "<key>,<value>" and an empty
// line ends the rows (and the section, when the flag is set). The flag is
// set after the "Time" and "To address Lists" headings, and after "From
// address Lists" for the logs that have no To list.
//
// Every text taken from the work file (keys, values, days, folders) is
// HTML-escaped in the HTML report, so a key written by a client stays text.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "logreport/front_strings.h"

namespace orvel::logreport {

enum class ReportForm { kHtml, kText };

struct ReportStyle {
  ReportForm form = ReportForm::kHtml;
  // The front end's variant: titles and texts from its string table in
  // `language`, the bar as the image file line.gif beside the report, a
  // row holding "Time" without a bar, no "BOX" captions, HTML only.
  bool front_end = false;
  Language language = Language::kEnglish;
  int percent = 0;   // -p: mailbox rows at or above it are marked
  int log_type = 0;  // the run's type (0: all nine)
  // The mailbox root of the usage report; lines holding it are the usage
  // report's. Empty when no usage report ran.
  std::string mailbox_mark;
  // The type of each section's first line (the scanned folder), so that
  // every section has its own type's title when all nine types run.
  std::map<std::string, int> section_types;
};

// The report text of the work file's lines.
std::string ReportText(const std::vector<std::string>& work_lines, const ReportStyle& style);

// Reads the work file and writes the report file. False when the work file
// cannot be read or the report cannot be written (no report then).
bool WriteReport(const std::filesystem::path& work_file, const std::filesystem::path& report_file,
                 const ReportStyle& style);

// The 16 x 16 GIF89a image of the bars.
std::string BarImage();

}  // namespace orvel::logreport
