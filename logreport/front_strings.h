// The string table of the front end (tallyrawin) in English and Japanese,
// by the numbers the dialogs and the report use, and the user's language.
// Texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "gui/language.h"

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
inline constexpr int kStringUsage = 122;        // the mailbox usage log's name
inline constexpr int kStringStatus = 123;

// The text of a string number (empty for an unknown number).
std::string_view FrontString(int id, Language language);

// The name of a log type 1 to 9 (strings 107 to 114 and 122), which is also
// the subject of its mail; empty for other numbers.
std::string_view LogName(int type, Language language);

// The log type whose name (in `language`) is exactly `name`; 0 for none.
int LogTypeOfName(std::string_view name, Language language);

}  // namespace orvel::logreport
