/*
 * Finds the first table line that serves a service word, runs the program it names with the token
 * on standard input, and judges what that program prints. RunOAuth2Verifier drives the rest:
 * FindOAuth2Verifier hands lines to ParseOAuth2Line, the command found is split into an argument
 * vector and started, and the lower-cased answer goes to OAuth2AnswerAccepts. A stage that fails
 * returns the outcome as filled so far, so `accepted` can be true only when `ran` is. Nothing is
 * kept between calls: the table is read again on each run.
 */
#include "common/accounts/oauth2_verifier.h"

#include <algorithm>

#include "common/mailtext/match.h"
#include "platform/files/text_file.h"
#include "platform/process/child_process.h"
#include "platform/process/command_line.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

using platform::LowerCopy;

bool IsSeparator(char c) { return c == '\t' || c == ' ' || c == '='; }

// The command line with "%%" made "%" and every "%s" dropped.
std::string CommandFromTemplate(std::string_view text) {
  // A "%" before another character, or at the very end, is copied as it stands. `verify 5%% %s`
  // becomes `verify 5%`: the blank left in front of the dropped "%s" is trimmed after the loop.
  // Both characters of a pair are consumed, so "%%s" yields the text "%s" and is not dropped.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      if (text[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (text[i + 1] == 's') {
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

// True when `quoted` (a text in double quotes) occurs in `answer` as a JSON
// string value: the nearest character before it, blanks aside, is ":" or
// one of "[" and "," inside an array.
bool HoldsStringValue(std::string_view answer, std::string_view quoted) {
  // An occurrence that is no value does not end the search, because the same text may stand first
  // as a key and later as a value.
  for (std::size_t pos = answer.find(quoted); pos != std::string_view::npos;
       pos = answer.find(quoted, pos + 1)) {
    std::size_t before = pos;
    while (before > 0 && (answer[before - 1] == ' ' || answer[before - 1] == '\t' ||
                          answer[before - 1] == '\r' || answer[before - 1] == '\n'))
      --before;
    if (before == 0) continue;
    const char c = answer[before - 1];
    if (c == ':' || c == '[' || c == ',') {
      // "," also ends a member before the next key: a key is followed by ":".
      std::size_t after = pos + quoted.size();
      while (after < answer.size() && (answer[after] == ' ' || answer[after] == '\t')) ++after;
      // In `{"a":1,"ok":true}` the text "ok" follows a comma but is a key, so it is passed over;
      // in `["a","ok"]` it counts.
      if (after < answer.size() && answer[after] == ':') continue;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseOAuth2Line(std::string_view line, std::string_view service_word, OAuth2Verifier& out) {
  // Emptied before any test, so a refused line leaves nothing of an earlier result behind.
  out = OAuth2Verifier{};
  if (const std::size_t end = line.find_first_of("\r\n"); end != std::string_view::npos)
    line = line.substr(0, end);
  std::size_t i = 0;
  while (i < line.size() && !IsSeparator(line[i])) ++i;
  // Refuses an empty line, a line that begins with a separator, and a key with nothing after it.
  // It also guarantees that key[0] below exists.
  if (i == 0 || i == line.size()) return false;
  const std::string key = LowerCopy(line.substr(0, i));
  // The word may stand anywhere in the key: "smtp" is served by the key "MySMTP". A key that
  // begins with "*" serves every service.
  if (key.find(LowerCopy(service_word)) == std::string::npos && key[0] != '*') return false;
  while (i < line.size() && IsSeparator(line[i])) ++i;
  if (i == line.size()) return false;

  std::string word;
  // For `smtp = "ok" /bin/v %s` the quoted branch gives the match word `ok`, and the rest becomes
  // the command `/bin/v`. Quotes are needed when the match word itself holds a blank or "=".
  if (line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) return false;
    word = std::string(line.substr(i + 1, close - i - 1));
    i = close + 1;
  } else {
    const std::size_t start = i;
    while (i < line.size() && !IsSeparator(line[i])) ++i;
    word = std::string(line.substr(start, i - start));
  }
  while (i < line.size() && (IsSeparator(line[i]) || line[i] == '"')) ++i;
  std::string command = CommandFromTemplate(line.substr(i));
  if (word.empty() || command.empty()) return false;
  out.match_word = std::move(word);
  out.command_line = std::move(command);
  return true;
}

int FindOAuth2Verifier(const std::filesystem::path& file, std::string_view service_word,
                       OAuth2Verifier& out) {
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(file, lines)) return 0;
  for (const std::string& line : lines) {
    // A line from the file is read up to this many characters.
    const std::string_view cut = std::string_view(line).substr(0, kOAuth2AnswerLimit);
    // Lines that do not apply or are incomplete are passed over, so the order of the lines
    // decides: a "*" line placed first hides the ones below it.
    if (ParseOAuth2Line(cut, service_word, out)) return 1;
  }
  return 0;
}

bool OAuth2AnswerAccepts(std::string_view answer, std::string_view match_word, std::string_view user) {
  const std::string lower = LowerCopy(answer);
  std::size_t start = 0;
  while (start < lower.size() &&
         (lower[start] == ' ' || lower[start] == '\t' || lower[start] == '\r' || lower[start] == '\n'))
    ++start;
  if (start >= lower.size() || lower[start] != '{') return false;
  // The closing quote is part of the search, so a member named "errors" does not refuse the
  // answer, while "error" does wherever it stands, even as a value.
  if (lower.find("\"error\"") != std::string::npos) return false;
  if (match_word.empty() || user.empty()) return false;
  const std::string pattern = "*\"" + std::string(match_word) + "\"*";
  if (MatchWildcard(pattern, lower) != 1) return false;
  if (!HoldsStringValue(lower, "\"" + LowerCopy(match_word) + "\"")) return false;
  return HoldsStringValue(lower, "\"" + LowerCopy(user) + "\"");
}

OAuth2Outcome RunOAuth2Verifier(const std::filesystem::path& program_folder, std::string_view service_word,
                                std::string_view token, std::string_view user, int time_limit_ms) {
  OAuth2Outcome outcome;
  OAuth2Verifier verifier;
  if (FindOAuth2Verifier(program_folder / kOAuth2File, service_word, verifier) != 1) return outcome;
  // Set before the program is started, so the caller has the pattern even when the run fails.
  outcome.pattern = "*\"" + verifier.match_word + "\"*";

  std::vector<std::string> argv = platform::SplitCommandLine(verifier.command_line);
  if (argv.empty()) return outcome;
  platform::SpawnOptions options;
  // A bare name is looked for in the program folder first and on the search path only when it is
  // not there; an error from the test counts as not there.
  if (argv[0].find('/') == std::string::npos) {
    std::error_code ec;
    const std::filesystem::path local = program_folder / argv[0];
    if (std::filesystem::exists(local, ec)) {
      argv[0] = local.string();
    } else {
      options.search_path = true;
    }
  } else if (argv[0][0] != '/') {
    // A relative path with a slash is tied to the program folder, so `bin/verify` does not depend
    // on the current directory. An absolute path stays as given.
    argv[0] = (program_folder / argv[0]).string();
  }
  options.argv = std::move(argv);
  options.pipe_stdin = true;
  options.pipe_stdout = true;
  options.stderr_to_null = true;
  std::string input(token);
  input += "\r\n";
  const platform::RunResult run = platform::RunProcess(options, input, time_limit_ms, kOAuth2AnswerLimit);
  // Output gathered before a time-out is dropped, not judged.
  if (!run.started || run.timed_out) return outcome;
  outcome.ran = true;
  outcome.answer = LowerCopy(run.output.substr(0, std::min(run.output.size(), kOAuth2AnswerLimit)));
  outcome.accepted = OAuth2AnswerAccepts(outcome.answer, verifier.match_word, user);
  return outcome;
}

}  // namespace orvel::common
