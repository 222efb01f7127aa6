// A command line taken apart: the tag, the command word and the arguments
// (as the dispatcher splits them), IMAP strings read from the arguments (as
// the command handlers take them), and what the logs may show of a command.
//
// Every step respects the command's literals (common::ImapCommand): a
// blank, a quote or a line end inside a literal is the literal's byte,
// never a separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/net/imap_command_reader.h"

namespace orvel::imap4 {

struct CommandLine {
  std::string tag;                       // the text up to the first blank
  std::optional<std::string> command;    // none: the line is a tag alone
  std::optional<std::string> arguments;  // none: no blank after the command word
  // Where the arguments lie in the command's text.
  std::size_t arguments_begin = 0;
  std::size_t arguments_end = 0;
};

// Splits a command: the tag ends at the first blank, the command word at the
// next one, and the arguments run to the line end that ends the command (a
// CR or LF outside every literal).
CommandLine SplitCommand(const common::ImapCommand& command);

// True when the command holds a NUL anywhere, or another control character
// outside its literals and its final line end: such a command is refused
// whole, since the steps behind it would stop at the byte and act on part
// of what the client sent. A literal's bytes may be anything but NUL.
bool HoldsControlCharacter(const common::ImapCommand& command);

// True when `word` is `name` without regard to ASCII case.
bool CommandIs(std::string_view word, std::string_view name);

// Reads the arguments of a command one IMAP string after the other.
class ArgumentReader {
 public:
  ArgumentReader(const common::ImapCommand& command, std::size_t begin, std::size_t end);
  explicit ArgumentReader(const common::ImapCommand& command, const CommandLine& line)
      : ArgumentReader(command, line.arguments_begin, line.arguments_end) {}

  // Skips blanks; true when nothing follows.
  bool AtEnd();

  // One string (an astring of RFC 3501): an atom (a run of characters up to
  // a blank, without quotes or control characters), a quoted string (in
  // which "\" takes the next character as it is) or a literal. false when
  // what follows is none of these or is not followed by a blank or the end;
  // the reader then stays where it was. `raw`, when given, receives the
  // string as the client wrote it (a literal: its bytes).
  bool ReadString(std::string& value, std::string* raw = nullptr);

  // A parenthesized list of atoms separated by blanks ("(\Seen \Draft)",
  // "()"), followed by a blank or the end: true with its words. false when
  // what follows is no such list; the reader then stays where it was.
  bool ReadList(std::vector<std::string>& words);

  // True when the next thing to read (after blanks) begins with `c` and is
  // no literal.
  bool NextIs(char c);

 private:
  // The next unread literal, when it begins where the reader stands.
  [[nodiscard]] const common::ImapCommand::Literal* LiteralHere() const;

  const common::ImapCommand& command_;
  std::size_t pos_;
  std::size_t end_;
  std::size_t next_literal_ = 0;  // index of the first literal not read
};

// `text` as an IMAP quoted string ("\"" and "\\" escaped).
std::string QuotedString(std::string_view text);

// Appends `n` in decimal to `out` (no temporary string).
void AppendNumber(std::string& out, std::uint32_t n);

// `text` as a valid IMAP string in a reply: quoted when it is printable
// ASCII (and TAB), else a literal; CR, LF and NUL (which neither may hold) are left
// out. ImapNString gives NIL for an empty text.
std::string ImapString(std::string_view text);
std::string ImapNString(std::string_view text);

// The arguments as the access log and the trace may show them: for LOGIN
// the first argument as written, up to its first blank, and " ****" (only
// "****" unless two arguments can be read: a lone one may be the password), for AUTHENTICATE only the
// mechanism word; for any other command the arguments as sent.
std::optional<std::string> LoggedArguments(const common::ImapCommand& command, const CommandLine& line);

// The whole command as the trace shows it: tag, command word and the logged
// arguments.
std::string LoggedCommand(const common::ImapCommand& command, const CommandLine& line);

}  // namespace orvel::imap4
