// The usage alert: alert.ini in the current folder names a program (line 1),
// one argument (line 2), and one more argument made of all further lines
// with their line ends. The program is started with an argument vector, never
// through a shell: the mailbox's name reaches it as one argument whatever it
// holds.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::logreport {

struct AlertCommand {
  std::string program;   // a path, or a bare name looked up in PATH
  std::string argument;  // line 2
  std::string rest;      // lines 3 on, with their line ends
};

// False when the file is missing or names no program.
bool ReadAlertIni(const std::filesystem::path& file, AlertCommand& out);

// Runs the program with {program, mailbox, argument, rest} and waits for its
// end. False when it could not be started. A mailbox name that would read as
// an option (leading "-") is not handed over.
bool RunAlertProgram(const AlertCommand& command, std::string_view mailbox);

}  // namespace orvel::logreport
