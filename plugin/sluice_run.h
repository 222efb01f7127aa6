// Running the sluice command: the program is taken by its file name from
// the plug-in's own folder (the program folder, the only place a mailbox's
// control file may name programs from) and started with an argument
// vector, never through a shell; "<" and ">" are served by the plug-in
// itself, feeding the file to the program's input or writing its output to
// the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "plugin/sluice_command.h"

namespace orvel::plugin {

// The file that records why the last command could not be started, in the
// calling process's current folder.
inline constexpr std::string_view kSluiceResultFile = "sluice-result.txt";

// Runs the command and waits for its end. 1 when the program ran and ended
// with status 0, else 0. A command that sluice_guard.h refuses is not
// started. When the program cannot be started (or is refused) or the
// redirection file cannot be opened, `result_file` is replaced with the
// command and the reason (Shift-JIS text). A relative redirection file
// lies in the command's folder.
int RunSluiceCommand(const SluiceCommand& command, const std::filesystem::path& program_folder,
                     const std::filesystem::path& result_file);

// The reason text written for an error number (UTF-8); empty for numbers
// without one.
std::string SluiceErrorText(int error_number);

}  // namespace orvel::plugin
