// The approval log: one file a day in the approval folder's "log" folder
// ("<yymmdd>.txt"), one line per approval or rejection, in Shift-JIS.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver {

struct ApprovalLogEntry {
  bool approval = true;  // else a rejection
  bool revers = false;   // MailApprovalRevers: a rejection is a refusal
  bool detailed = true;  // MailApprovalLogLevel non-zero
  std::string actor;
  std::string client_address;
  std::string identifier;
  std::vector<std::string> recipients;  // the held message's
};

// The line (in UTF-8, without its line end) at local time `when`:
// "[yyyy/mm/dd:hh:mm:ss] [承認] 承認者=<actor> (<client>) 承認メール=<id> 送信先=<r1> <r2>",
// without the client and the recipients when not detailed.
std::string ApprovalLogLine(const ApprovalLogEntry& entry, const std::tm& when);

// Appends the entry to the day's file of `approval_folder`, in Shift-JIS.
bool WriteApprovalLog(const std::filesystem::path& approval_folder, const ApprovalLogEntry& entry);

// The log files a log command names: the file of one date ("YYMMDD"), or
// every file for an empty date; in name order.
std::vector<std::filesystem::path> ApprovalLogFiles(const std::filesystem::path& approval_folder,
                                                    std::string_view date);

}  // namespace orvel::receiver
