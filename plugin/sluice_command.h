// The command that the sluice plug-in runs for one delivered message, read
// from the option text that follows the plug-in's name in a mailbox's
// control file or a list's AutoModule:
//
//   program ("?" | "+") argument " " argument ...
//
// The text is percent-decoded first. The first "?" or "+" ends the program
// path; "?" also appends the mailbox folder, the message file and the
// program path as three more arguments. An argument that begins with a
// double quote runs to the next double quote; any other argument ends at a
// blank or a double quote. An argument "<" or ">" alone redirects the
// program's standard input from, or its output to, the file named by the
// next argument. "$MAILBOX$", "$MAIL$" and "$OPTION$" in an argument stand
// for the mailbox folder, the message file and the program path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::plugin {

// The caller's option buffer, terminator included.
inline constexpr std::size_t kOptionBufferSize = 256;
// Argument slots of one command.
inline constexpr std::size_t kArgumentSlots = 13;
// Slots left to the option text when "?" adds its three arguments.
inline constexpr std::size_t kOptionSlotsWithQuery = kArgumentSlots - 3;

// The value of two hexadecimal digits (0-9, a-f, A-F), high digit first;
// -1 when either is no hexadecimal digit.
int HexPairValue(char high, char low);

// Decodes "%XY" escapes in place: "%" and two hexadecimal digits become
// that byte, a "%" not followed by two of them is dropped, everything else
// stays. A decoded NUL ends the text, as it would end the caller's buffer.
void DecodePercentEscapes(std::string& text);

enum class Redirect { kNone, kInput, kOutput };

struct SluiceCommand {
  // The folder and the message file the command was read for: the
  // mailbox folder (or a list's work folder), in which a relative
  // redirection file lies, and the message.
  std::string folder;
  std::string message;
  // The option text up to its first "?" or "+" (what the caller's buffer
  // holds after the call).
  std::string program;
  // Every argument after splitting and substitution; a redirection marker
  // is kept as an empty argument at its place.
  std::vector<std::string> args;
  // The number of arguments that go to the program: all of them, or those
  // before the first redirection marker.
  std::size_t k = 0;
  Redirect redirect = Redirect::kNone;
  std::string redirect_file;  // the argument after the marker
  // The option text held more arguments than there are slots: nothing is
  // run.
  bool too_many = false;
};

// Splits a decoded option text into the command, with the mailbox folder
// and the message file for the substitutions.
SluiceCommand ParseSluiceOption(std::string_view option, std::string_view mailbox, std::string_view message);

// The command of an option text as the caller's buffer holds it: at most
// kOptionBufferSize - 1 bytes, up to a NUL, percent-decoded, then split.
// What the plug-in runs, and what the delivery agent checks before it
// loads the plug-in.
SluiceCommand ParseOptionBuffer(std::string_view buffer, std::string_view mailbox, std::string_view message);

// An argument as the program receives it: the double quotes that grouped
// it are not part of it (the leading one, and a trailing one when present).
std::string UnquotedArgument(std::string_view argument);

// The file name of a program path (the text after its last "/" or "\",
// quotes removed); empty when nothing usable remains.
std::string ProgramBaseName(std::string_view program);

}  // namespace orvel::plugin
