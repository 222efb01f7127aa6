// What a plug-in line may run and touch. A mailbox's control file and a
// list's AutoModule name a plug-in and its command; the delivery agent
// runs them as the services' user, so a line that reached such a file by
// any road must not be able to use the services' rights. These checks
// apply wherever a line is acted on: the delivery agent asks them before
// it loads a plug-in (and logs a refused line), and the sluice plug-in
// asks them again before it starts its command.
//
// Refused:
//  - a program of the suite itself (its services, orvlsc, orvlacct,
//    orvlsysacct, orvlbackup, the web manager and the windowed programs;
//    the list is made from the programs the build installs): by its name,
//    by the name a link leads to, or as the same file under another name
//    in the program folder;
//  - a set-user-ID or set-group-ID file;
//  - a file writable by its group or by others, or one that lies in a
//    folder writable by others (whoever may write there may put another
//    file in its place). The file checked is the one that will run, every
//    link resolved; the folder that names it is checked too;
//  - a "<" or ">" file of the sluice command outside the folder the
//    plug-in is given (the mailbox folder; for a list's AutoModule the
//    list's work folder, which also holds the list copy the plug-in is
//    given). A relative name lies in that folder. The message file itself
//    may be fed to the program's input.
// A file that does not exist is no refusal: the caller's own failure path
// (a module that cannot be loaded, a program that cannot be started)
// takes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "plugin/sluice_command.h"

namespace orvel::plugin {

// The plug-in's file name in the program folder (plugin/CMakeLists.txt).
inline constexpr std::string_view kSluiceFileName = "sluice.so";

enum class SluiceRefusal : std::uint8_t {
  kNone,
  kSuiteProgram,
  kSetId,
  kWritable,
  kRedirectOutside,
};

// The refusal for `file`, a program or a plug-in library that would run
// from `program_folder`.
SluiceRefusal CheckRunnableFile(const std::filesystem::path& file,
                                const std::filesystem::path& program_folder);

// The file a redirection of the command names, as it is opened: links
// resolved, a relative name taken in the command's folder. Empty when the
// command redirects nothing or names no file.
std::filesystem::path RedirectTarget(const SluiceCommand& command);

// The refusal for what the command would run (its program, taken by its
// file name from `program_folder`) and the file it would redirect.
SluiceRefusal CheckSluiceCommand(const SluiceCommand& command, const std::filesystem::path& program_folder);

// A short English text for the refusal, for the event log.
std::string_view SluiceRefusalText(SluiceRefusal refusal);

}  // namespace orvel::plugin
