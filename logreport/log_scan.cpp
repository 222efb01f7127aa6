/*
 * Turns daily log files and the quarantine folder into counted day sections on the work stream.
 * ScanLogDay handles one day and ScanLogRange a span; both lead to ScanLogFile for logs or
 * ScanQuarantineDay for the quarantine, which fill a DayLists and print it. Log lines get their
 * keys from CountLogLine, while quarantined messages are matched to a day by their last write
 * time. ScanRun carries the mode, the clustering flag, the folder types and the output stream
 * through these steps, and its work pointer must be set before a scan starts.
 */
#include "logreport/log_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

#include "logreport/day_number.h"
#include "logreport/key_counter.h"
#include "logreport/line_keys.h"
#include "logreport/quarantine_reader.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/text/decimal_text.h"

namespace orvel::logreport {
namespace fs = std::filesystem;
namespace {

// Bounds for a log range with an empty side. File names are compared as numbers, so 1000000 lies
// just above 999999 and lets in every six-digit yymmdd name.
constexpr unsigned long kMissingFrom = 0;
constexpr unsigned long kMissingTo = 1000000;

// The tallies of one section, built afresh for each. The count goes up once per line or message,
// while one line can add several keys to a list, so a list's sum need not equal it.
struct DayLists {
  unsigned long count = 0;
  KeyCounter names;  // quarantine: filter names
  KeyCounter from;
  KeyCounter to;
};

// With slot_colon set, the first blank of a copy of the key becomes a colon: "10 20" is printed as
// "10:20" and the counter keeps its own key.
void WriteList(std::ostream& out, std::string_view heading, const KeyCounter& counter, bool slot_colon) {
  out << '\n' << heading << '\n';
  for (const CountEntry& e : counter.Entries()) {
    std::string key = e.key;
    if (slot_colon) {
      const std::size_t blank = key.find(' ');
      if (blank != std::string::npos) key[blank] = ':';
    }
    out << key << ',' << e.count << '\n';
  }
}

// In time mode the slots are held in lists.from, so that list is printed under "Time" and the
// to-list is left out whatever the type.
void WriteLogLists(std::ostream& out, int type, CountMode mode, const DayLists& lists) {
  if (mode == kByTime) {
    WriteList(out, "Time", lists.from, true);
  } else {
    WriteList(out, "From address Lists", lists.from, false);
    if (HasRecipientList(type)) WriteList(out, "To address Lists", lists.to, false);
  }
  out << '\n';
}

// The quarantine's "Time" list ends its section without the empty line
// (the report writer knows the folder line that may follow it).
void WriteQuarantineLists(std::ostream& out, CountMode mode, const DayLists& lists) {
  if (mode == kByTime) {
    WriteList(out, "Time", lists.from, true);
    return;
  }
  WriteList(out, "FilterType Lists", lists.names, false);
  WriteList(out, "From address Lists", lists.from, false);
  WriteList(out, "To address Lists", lists.to, false);
  out << '\n';
}

// Trailing slashes go first, since the text after the last slash would otherwise be empty:
// "/spool/inlog/pc1/" gives "pc1".
std::string LastComponent(const std::string& folder) {
  std::string_view f = folder;
  while (f.ends_with('/')) f.remove_suffix(1);
  const std::size_t slash = f.rfind('/');
  return std::string(slash == std::string_view::npos ? f : f.substr(slash + 1));
}

void WriteFolderLine(ScanRun& run, int type, const std::string& folder) {
  *run.work << folder << '\n';
  // Keyed by the folder text, so a folder written for many days keeps one entry, and a later type
  // for the same folder replaces the earlier one.
  run.section_types[folder] = type;
}

// --- the quarantine folder ------------------------------------------------

struct QuarantineFile {
  std::string name;
  unsigned long day = 0;  // local yyyymmdd of the last write
  std::string slot;       // "%02d%d0" of that time
};

std::vector<QuarantineFile> ListQuarantine(const std::string& folder) {
  std::vector<QuarantineFile> files;
  for (const std::string& name : platform::ListMatching(folder, "*.rcp", platform::EntryKind::kFiles)) {
    struct stat st;
    // A file that can't be examined, for instance because it was removed after the listing, is
    // left out and the scan goes on.
    if (::stat((folder + name).c_str(), &st) != 0) continue;
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    char slot[16];
    std::snprintf(slot, sizeof slot, "%02d%d0", local.tm_hour, local.tm_min / 10);
    files.push_back(QuarantineFile{name, DayNumberOf(st.st_mtime), slot});
  }
  return files;
}

// Days are compared as decimal text, so only a day written as std::to_string writes it can match,
// without sign or leading zeros. A day without messages still gets its section, with a count of 0.
unsigned long ScanQuarantineDay(ScanRun& run, const std::string& folder, std::string_view day,
                                const std::vector<QuarantineFile>& files) {
  DayLists lists;
  for (const QuarantineFile& f : files) {
    if (std::to_string(f.day) != day) continue;
    ++lists.count;
    // The slot is already known from the write time, so in this mode the message itself isn't
    // read.
    if (run.mode == kByTime) {
      lists.from.Count(f.slot);
      continue;
    }
    const QuarantinedMessage m = ReadQuarantinedMessage(folder + f.name);
    lists.names.Count(m.filter);
    lists.from.Count(run.mode == kByIp ? m.client : m.sender);
    for (const std::string& r : m.recipients) lists.to.Count(r);
  }
  *run.work << day << ',' << lists.count << '\n';
  WriteQuarantineLists(*run.work, run.mode, lists);
  return lists.count;
}

unsigned long QuarantineRange(ScanRun& run, const std::string& folder, std::string_view from,
                              std::string_view to) {
  // Listed once for the whole range, so that all days are counted from the same set of files.
  const std::vector<QuarantineFile> files = ListQuarantine(folder);
  // A missing bound is the first or last day of the quarantined messages.
  unsigned long first =
      from.empty() ? ULONG_MAX
                   : static_cast<unsigned long>(std::max<std::int64_t>(platform::LeadingInt64(from), 0));
  unsigned long last =
      to.empty() ? 0 : static_cast<unsigned long>(std::max<std::int64_t>(platform::LeadingInt64(to), 0));
  // An empty from starts at ULONG_MAX and an empty to at 0, so real file days replace them. With
  // both empty and no files, first stays above last and the loop below writes no section.
  if (from.empty() || to.empty()) {
    for (const QuarantineFile& f : files) {
      if (from.empty() && f.day < first) first = f.day;
      if (to.empty() && f.day > last) last = f.day;
    }
  }
  unsigned long total = 0;
  // NextDay does the stepping because adding 1 to a yyyymmdd number would run through dates that
  // don't exist, such as 20240132.
  for (unsigned long day = first; day <= last; NextDay(day)) {
    WriteFolderLine(run, kVirusLog, folder);
    total += ScanQuarantineDay(run, folder, std::to_string(day), files);
  }
  return total;
}

// --- log folders -------------------------------------------------------------

unsigned long LogBound(std::string_view text, unsigned long missing) {
  if (text.empty()) return missing;
  // Drops the century so that the bound can be compared with file names: "20240131" becomes
  // 240131. Negative numbers are raised to 0.
  const std::int64_t value = platform::LeadingInt64(text.size() > 2 ? text.substr(2) : "");
  return value < 0 ? 0 : static_cast<unsigned long>(value);
}

// Both bounds are inclusive. "240131.log" is compared as 240131 and passed on as the day
// "20240131", from which ScanLogDay cuts the first two characters again to find the file.
unsigned long LogFolderRange(ScanRun& run, int type, const std::string& folder, unsigned long from,
                             unsigned long to) {
  unsigned long total = 0;
  for (const std::string& name : platform::ListMatching(folder, "*.log", platform::EntryKind::kFiles)) {
    const std::int64_t number = platform::LeadingInt64(name);
    if (number < static_cast<std::int64_t>(from) || number > static_cast<std::int64_t>(to)) continue;
    total += ScanLogDay(run, type, folder, "20" + name.substr(0, name.size() - 4));
  }
  return total;
}

}  // namespace

std::vector<std::string> ComputerFolders(const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& name : platform::ListFolder(folder, platform::EntryKind::kFolders)) {
    if (platform::NameEqualNoCase(name, "from") || platform::NameEqualNoCase(name, "to")) continue;
    out.push_back(folder + name + "/");
  }
  return out;
}

// A file that can't be opened, or a name IsSafeName refuses, is no error: the section is still
// written, with a count of 0.
unsigned long ScanLogFile(ScanRun& run, int type, const std::string& folder, std::string_view file_name) {
  DayLists lists;
  if (platform::IsSafeName(file_name)) {
    std::ifstream in(platform::PathNoCase(folder, file_name), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      // Cuts at the first carriage return, which removes the rest of a CRLF line end but also
      // drops whatever follows one inside the line.
      const std::size_t cr = line.find('\r');
      if (cr != std::string::npos) line.resize(cr);
      const LineCount c = CountLogLine(type, run.mode, line);
      if (!c.counted) continue;
      ++lists.count;
      for (const std::string& key : c.from) lists.from.Count(key);
      for (const std::string& key : c.to) lists.to.Count(key);
    }
  }
  std::string_view day = file_name;
  if (day.size() >= 4 && platform::NameEqualNoCase(day.substr(day.size() - 4), ".log")) {
    day.remove_suffix(4);
  }
  *run.work << day;
  // The computer's name is taken from the folder, so while clustering the caller must pass a
  // computer's sub-folder and not the type folder.
  if (run.clustering) *run.work << '(' << LastComponent(folder) << ')';
  *run.work << ',' << lists.count << '\n';
  WriteLogLists(*run.work, type, run.mode, lists);
  return lists.count;
}

unsigned long ScanVirusLogDay(ScanRun& run, const std::string& folder, std::string_view day) {
  return ScanQuarantineDay(run, folder, day, ListQuarantine(folder));
}

// The folder line has to come before the section it heads. For a log type, "20240131" leads to the
// file "240131.log".
unsigned long ScanLogDay(ScanRun& run, int type, const std::string& folder, std::string_view day) {
  WriteFolderLine(run, type, folder);
  if (type == kVirusLog) return ScanVirusLogDay(run, folder, day);
  const std::string file_name = std::string(day.size() > 2 ? day.substr(2) : "") + ".log";
  return ScanLogFile(run, type, folder, file_name);
}

unsigned long ScanLogRange(ScanRun& run, int type, const std::string& folder, std::string_view from,
                           std::string_view to) {
  unsigned long total = 0;
  // The quarantine is one folder, so the clustering flag has no effect on it.
  if (type == kVirusLog) {
    total = QuarantineRange(run, folder, from, to);
  } else {
    const unsigned long low = LogBound(from, kMissingFrom);
    const unsigned long high = LogBound(to, kMissingTo);
    if (run.clustering) {
      for (const std::string& computer : ComputerFolders(folder)) {
        total += LogFolderRange(run, type, computer, low, high);
      }
    } else {
      total = LogFolderRange(run, type, folder, low, high);
    }
  }
  *run.work << "Total: " << total << '\n';
  return total;
}

}  // namespace orvel::logreport
