// The scan of the daily logs below the spool into day sections of the work
// file (Tallyra.txt). One day section:
//   <folder>                      the scanned folder, ending with "/"
//   <day>,<count>                 "<day>(<computer>),<count>" per computer
//                                 folder while clustering
//   (empty line, heading, "<key>,<count>" lines) per list
//   (empty line)                  end of the section
// Lists: mode 2 "Time" (the slot "10 20" listed as "10:20"); modes 0 and 1
// "From address Lists", and "To address Lists" for the logs that name
// recipients; the quarantine folder lists "FilterType Lists", "From address
// Lists" and "To address Lists". A range of days ends with "Total: <sum>".
//
// Log files are "<yymmdd>.log" (any case) in the type folder, or in one
// sub-folder per computer while clustering. Counting is done in memory:
// nothing is written below the spool. The log type is always the caller's,
// never guessed from the folder path.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "logreport/log_types.h"

namespace orvel::logreport {

struct ScanRun {
  CountMode mode = kByAddress;
  bool clustering = false;
  std::ostream* work = nullptr;
  // The type of each folder line written, for the section titles of the
  // report.
  std::map<std::string, int> section_types;
};

// One day ("yyyymmdd") of a type folder or of one computer's sub-folder
// (`folder` ends with "/"): the folder line, then the day's section.
// Returns the number of lines (or quarantined messages) counted. A day that
// cannot name a file in the folder (it would leave it) reads no file.
unsigned long ScanLogDay(ScanRun& run, int type, const std::string& folder, std::string_view day);

// The day's section of one log file (no folder line).
unsigned long ScanLogFile(ScanRun& run, int type, const std::string& folder, std::string_view file_name);

// The day's section of the quarantine folder: every "*.rcp" file whose
// last-write time falls on `day` in local time.
unsigned long ScanVirusLogDay(ScanRun& run, const std::string& folder, std::string_view day);

// Every day between `from` and `to` (the -o range's texts, "yyyymmdd";
// either may be empty), then "Total: <sum>". Log folders: every "*.log"
// file whose name (yymmdd) lies within the bounds without their first two
// digits (missing: 0 and 1000000), in every computer sub-folder while
// clustering. The quarantine folder: day by day; a missing bound is the
// first or last day on which a message was quarantined.
unsigned long ScanLogRange(ScanRun& run, int type, const std::string& folder, std::string_view from,
                           std::string_view to);

// The computer sub-folders of a type folder while clustering (sorted, not
// "from" or "to"), each ending with "/".
std::vector<std::string> ComputerFolders(const std::string& folder);

}  // namespace orvel::logreport
