/*
 * Writes and finds the daily approval log files. WriteApprovalLog makes the log folder when needed
 * and appends one line to the file of the current day; ApprovalLogFiles looks files up by the same
 * naming scheme.
 */
#include "receiver/approval_log.h"

#include <cstdio>

#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "receiver/accept_log.h"
#include "receiver/approval_text.h"

namespace orvel::receiver {

namespace {

std::filesystem::path LogFolder(const std::filesystem::path& approval_folder) {
  return approval_folder / "log";
}

std::string TwoDigits(int value) {
  char text[8];
  // The remainder cuts years since 1900 to two digits: 125 gives 25.
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

std::string ApprovalLogLine(const ApprovalLogEntry& e, const std::tm& t) {
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "[%04d/%02d/%02d:%02d:%02d:%02d]", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  // revers matters only for a rejection; an approval ignores it.
  const char* action = e.approval ? "承認" : e.revers ? "拒否" : "却下";
  std::string line = std::string(stamp) + " [" + action + "] 承認者=" + e.actor;
  if (!e.detailed) return line + " 承認メール=" + e.identifier;
  line += " (" + e.client_address + ") 承認メール=" + e.identifier + " 送信先=";
  for (std::size_t i = 0; i < e.recipients.size(); ++i) {
    line += (i == 0 ? "" : " ") + e.recipients[i];
  }
  return line;
}

bool WriteApprovalLog(const std::filesystem::path& approval_folder, const ApprovalLogEntry& entry) {
  // Read once for both name and line, so an entry made around midnight lands in the file of the
  // day its stamp shows.
  const std::tm now = LocalTimeNow();
  const std::string name =
      TwoDigits(now.tm_year) + TwoDigits(now.tm_mon + 1) + TwoDigits(now.tm_mday) + ".txt";
  std::error_code ec;
  // The error is dropped here; the caller learns only whether the append worked.
  std::filesystem::create_directories(LogFolder(approval_folder), ec);
  return platform::AppendLogLine(LogFolder(approval_folder) / name,
                                 Utf8ToShiftJis(ApprovalLogLine(entry, now)));
}

std::vector<std::filesystem::path> ApprovalLogFiles(const std::filesystem::path& approval_folder,
                                                    std::string_view date) {
  // The date enters the pattern unchecked, so text from a mail must pass IsLogDate first, or a
  // wildcard in it could name other files.
  const std::string pattern = date.empty() ? std::string("*.txt") : std::string(date) + ".txt";
  std::vector<std::filesystem::path> files;
  for (const std::string& name :
       platform::ListMatching(LogFolder(approval_folder), pattern, platform::EntryKind::kFiles)) {
    files.push_back(LogFolder(approval_folder) / name);
  }
  return files;
}

}  // namespace orvel::receiver
