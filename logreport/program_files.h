// Names of the report programs and of the files the front end keeps in its
// program folder. The programs are installed together in one folder and
// call each other by absolute path.
#pragma once

#include <string_view>

namespace orvel::logreport {

inline constexpr std::string_view kAnalyzerProgram = "tallyra";
inline constexpr std::string_view kFrontEndProgram = "tallyrawin";
inline constexpr std::string_view kMailerProgram = "tallysend";
inline constexpr std::string_view kSchedulerProgram = "tallycron";

inline constexpr std::string_view kMailerSettingsFile = "sendmail.ini";
inline constexpr std::string_view kMailScriptFile = "maillog.bat";
inline constexpr std::string_view kScheduleResultFile = "result.txt";
inline constexpr std::string_view kBarImageFile = "line.gif";

}  // namespace orvel::logreport
