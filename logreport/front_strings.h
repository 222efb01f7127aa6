// The string table of the front end (tallyrawin) in English and Japanese,
// by the numbers the dialogs and the report use, and the user's language.
// Texts are UTF-8. The numbers below 1000 are the ones the report and the
// mail use; the windows' own texts follow from 1000.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "gui/language.h"
#include "gui/string_table.h"

namespace orvel::logreport {

// The user's language, as every windowed program takes it.
using gui::Language;
using gui::UserLanguage;

// String numbers.
inline constexpr int kStringAbout = 101;
inline constexpr int kStringAttachedLog = 115;  // the mail's text
inline constexpr int kStringCaption = 116;      // "<CAPTION>%s ... %s ...</CAPTION>\n"
inline constexpr int kStringConnect = 117;
inline constexpr int kStringShowText = 118;
inline constexpr int kStringShowHtml = 119;
inline constexpr int kStringAnalyzing = 120;
inline constexpr int kStringStart = 121;
inline constexpr int kStringUsage = 122;  // the mailbox usage log's name
inline constexpr int kStringStatus = 123;

// Texts of the windows.
enum FrontWindowString : int {
  kTitle = 1000,
  kLogListsLabel,
  kFromDateLabel,
  kToDateLabel,
  kWarningUsageLabel,
  kSendWarningCheck,
  kOriginGroup,
  kModeAddress,
  kModeIp,
  kModeTimes,
  kViewFormGroup,
  kViewHtml,
  kViewText,
  kAnalyzesButton,
  kSenderEntryButton,
  kCloseButton,
  kAboutCaption,
  kAboutVersion,
  kSenderEntryCaption,
  kSenderEntryHeading,
  kEnableCheck,
  kTimeLabel,
  kHourUnit,
  kEntryModeAddress,
  kEntryModeIp,
  kEntryModeTimes,
  kSmtpServerLabel,
  kPortLabel,
  kFromLabel,
  kSslCheck,
  kNameLabel,
  kToLabel,
  kSmtpAuthCheck,
  kUserIdLabel,
  kPasswordLabel,
  kSentLogsGroup,
  kSentLog1,  // the check boxes of the logs 1 to 9, in order
  kSentLog9 = kSentLog1 + 8,
  kSendTestButton,
  kMsgSendTestFailed,  // "%s": the script's exit status
};

// The whole table, for the windowed program's frame.
std::span<const gui::StringEntry> FrontStrings();

// The text of a string number (empty for an unknown number).
std::string_view FrontString(int id, Language language);

// The name of a log type 1 to 9 (strings 107 to 114 and 122), which is also
// the subject of its mail; empty for other numbers.
std::string_view LogName(int type, Language language);

// The log type whose name (in `language`) is exactly `name`; 0 for none.
int LogTypeOfName(std::string_view name, Language language);

}  // namespace orvel::logreport
