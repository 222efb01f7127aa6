#include "platform/process/command_line.h"

namespace orvel::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n && IsBlank(line[i])) ++i;
  if (i == n) return args;

  // The program: up to the closing quote or the next blank, taken as is.
  std::string program;
  if (line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program += line[i++];
    if (i < n) ++i;  // the closing quote
  } else {
    while (i < n && !IsBlank(line[i])) program += line[i++];
  }
  args.push_back(std::move(program));
  while (i < n && IsBlank(line[i])) ++i;
  if (i == n) return args;

  std::string current;
  std::size_t backslashes = 0;  // run of backslashes just copied
  int quotes = 0;               // 1 while inside a quoted part
  while (i < n) {
    char c = line[i];
    if (IsBlank(c) && quotes == 0) {
      args.push_back(std::move(current));
      current.clear();
      while (i < n && IsBlank(line[i])) ++i;
      backslashes = 0;
      if (i == n) return args;  // trailing blanks open no new argument
      continue;
    }
    if (c == '\\') {
      current += c;
      ++backslashes;
      ++i;
      continue;
    }
    if (c == '"') {
      if (backslashes % 2 == 0) {
        // Half the backslashes stay; the quote opens or closes.
        current.resize(current.size() - backslashes / 2);
        ++quotes;
      } else {
        // Half the backslashes stay, then a literal quote.
        current.resize(current.size() - backslashes / 2 - 1);
        current += '"';
      }
      ++i;
      backslashes = 0;
      // Further quotes in a row: every third one counted from the opening
      // quote is a literal quote.
      while (i < n && line[i] == '"') {
        if (++quotes == 3) {
          current += '"';
          quotes = 0;
        }
        ++i;
      }
      if (quotes == 2) quotes = 0;
      continue;
    }
    current += c;
    backslashes = 0;
    ++i;
  }
  // The line ended inside an argument (possibly an empty quoted one).
  args.push_back(std::move(current));
  return args;
}

}  // namespace orvel::platform
