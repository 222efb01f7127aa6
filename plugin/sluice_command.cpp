/*
 * Turns a plug-in's option text into a program, its arguments and an optional redirection, without
 * running anything. The buffer is cut at its end and percent-decoded, then split at the separator
 * and into arguments, and last the redirection marker and the substitution tokens are handled.
 * Decoding comes before splitting, so an escaped blank or "?" separates just like a plain one.
 * Arguments keep their double quotes in the result; separate helpers remove them.
 */
#include "plugin/sluice_command.h"

#include <algorithm>

#include "platform/text/hex_digit.h"

namespace orvel::plugin {

using platform::HexDigit;

namespace {

// Replaces the first substitution token found in the argument, and
// everything after it, by its value. Tokens are looked for in a fixed
// order; only the first one found is used.
void Substitute(std::string& argument, std::string_view mailbox, std::string_view message,
                std::string_view program) {
  struct Token {
    std::string_view text;
    std::string_view value;
  };
  const Token tokens[] = {{"$MAILBOX$", mailbox}, {"$MAIL$", message}, {"$OPTION$", program}};
  for (const Token& token : tokens) {
    const std::size_t at = argument.find(token.text);
    if (at == std::string::npos) continue;
    // With message "/m/1", "x$MAIL$y" becomes "x/m/1": the "y" is lost. The inserted value is not
    // searched for further tokens.
    argument.resize(at);
    argument += token.value;
    return;
  }
}

}  // namespace

int HexPairValue(char high, char low) {
  const int h = HexDigit(high);
  const int l = HexDigit(low);
  if (h < 0 || l < 0) return -1;
  return h * 16 + l;
}

// Writing in place works because out never passes in: an escape shrinks from three bytes to one.
// The text never grows, and MessageProc relies on that when it copies the program back into the
// caller's buffer.
void DecodePercentEscapes(std::string& text) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < text.size();) {
    if (text[in] != '%') {
      text[out++] = text[in++];
      continue;
    }
    const int value = in + 2 < text.size() ? HexPairValue(text[in + 1], text[in + 2]) : -1;
    if (value < 0) {
      ++in;  // a lone "%" is dropped
      continue;
    }
    if (value == 0) break;  // the text ends here
    text[out++] = static_cast<char>(value);
    in += 3;
  }
  text.resize(out);
}

SluiceCommand ParseSluiceOption(std::string_view option, std::string_view mailbox, std::string_view message) {
  SluiceCommand command;
  command.folder = std::string(mailbox);
  command.message = std::string(message);
  const std::size_t cut = option.find_first_of("?+");
  command.program = std::string(option.substr(0, cut));
  if (cut == std::string_view::npos) return command;

  const bool query = option[cut] == '?';
  // Ten slots remain after "?", so that the three arguments added later still fit in the 13.
  const std::size_t slots = query ? kOptionSlotsWithQuery : kArgumentSlots;
  std::string_view rest = option.substr(cut + 1);
  std::vector<std::string> args;
  // Every blank ends an argument, so "a  b" holds an empty one between a
  // and b; there is always a first argument, empty when nothing follows the
  // separator.
  for (bool more = true; more;) {
    std::size_t end = 0;
    std::size_t next = 0;
    if (!rest.empty() && rest.front() == '"') {
      const std::size_t close = rest.find('"', 1);
      // The closing quote belongs to the argument; without one it runs to the end of the text.
      end = close == std::string_view::npos ? rest.size() : close + 1;
      next = end;
      // One blank after the closing quote is skipped, or it would yield an extra empty argument.
      if (next < rest.size() && rest[next] == ' ') ++next;
    } else {
      end = rest.find_first_of(" \"");
      if (end == std::string_view::npos) end = rest.size();
      next = end < rest.size() ? end + 1 : end;
    }
    args.emplace_back(rest.substr(0, end));
    more = next < rest.size();
    rest = rest.substr(next);
    // On this return args is still empty and k is 0; just the program, folder and message are set.
    if (args.size() > slots) {
      command.too_many = true;
      return command;
    }
  }
  if (query) {
    args.emplace_back(mailbox);
    args.emplace_back(message);
    args.emplace_back(command.program);
  }

  command.k = args.size();
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string& arg = args[i];
    // Only the first bare marker counts, and a quoted "<" is an ordinary argument because its
    // quotes are still there. For "p+a > out", args is "a", "", "out", k is 1 and the file is
    // "out".
    if (command.redirect == Redirect::kNone && (arg == "<" || arg == ">")) {
      command.redirect = arg == "<" ? Redirect::kInput : Redirect::kOutput;
      command.k = i;
      arg.clear();
      continue;
    }
    Substitute(arg, mailbox, message, command.program);
  }
  // Read after the loop, so tokens in the file name are already substituted. A marker in last
  // place leaves redirect_file empty.
  if (command.redirect != Redirect::kNone && command.k + 1 < args.size())
    command.redirect_file = args[command.k + 1];
  command.args = std::move(args);
  return command;
}

SluiceCommand ParseOptionBuffer(std::string_view buffer, std::string_view mailbox, std::string_view message) {
  buffer = buffer.substr(0, std::min(buffer.find('\0'), kOptionBufferSize - 1));
  std::string option(buffer);
  DecodePercentEscapes(option);
  return ParseSluiceOption(option, mailbox, message);
}

std::string UnquotedArgument(std::string_view argument) {
  if (argument.empty() || argument.front() != '"') return std::string(argument);
  argument.remove_prefix(1);
  // The emptiness test covers an argument that is a single double quote, which becomes empty.
  if (!argument.empty() && argument.back() == '"') argument.remove_suffix(1);
  return std::string(argument);
}

std::string ProgramBaseName(std::string_view program) {
  const std::string unquoted = UnquotedArgument(program);
  // Quotes go first, so that a closing one does not end up in the name. A path ending in a slash
  // gives an empty name.
  const std::size_t slash = unquoted.find_last_of("/\\");
  std::string base = slash == std::string::npos ? unquoted : unquoted.substr(slash + 1);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return base;
}

}  // namespace orvel::plugin
