// The log types of the analyzer: the spool folder each type is kept in, the
// counting modes, and the titles of the console analyzer's reports.
#pragma once

#include <string_view>

namespace orvel::logreport {

// Types as the -l option numbers them; 0 runs all nine.
enum LogType : int {
  kAllLogs = 0,
  kAcceptLog = 1,
  kInLog = 2,
  kOutLog = 3,
  kOutLocalLog = 4,
  kPop3Log = 5,
  kImap4Log = 6,
  kFailLog = 7,
  kVirusLog = 8,  // the quarantine folder: envelope and message files, no lines
  kInbox = 9,     // the mailbox usage report
};
inline constexpr int kLastLogType = 9;

// Counting modes (-m).
enum CountMode : int {
  kByAddress = 0,  // user, sender, recipient
  kByIp = 1,       // client address or host name
  kByTime = 2,     // ten-minute slots
};

// The mode a -m number selects; numbers other than 1 and 2 count by address.
CountMode CountModeOf(int number);

// The type's folder below the spool ("acceptlog" ... "inbox"); empty for a
// number outside 1 to 9.
std::string_view LogFolderName(int type);

// True for the types whose lines name recipients (a "To address Lists").
bool HasRecipientList(int type);

// The console analyzer's title of a type (UTF-8, Japanese as the reports
// show it); empty for 0 and numbers outside 1 to 9.
std::string_view ConsoleTitle(int type);

// A title as captions show it: cut before "ログ" or " log".
std::string_view CaptionTitle(std::string_view title);

}  // namespace orvel::logreport
