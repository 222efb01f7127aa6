/*
 * Formats and writes the access log and passes trace lines on to the receive log. WritePop3Log
 * takes the local time once and uses it for both the file name and the line, so the two agree even
 * around midnight. FormatPop3LogLine masks the command before escaping it. Pop3Trace passes its
 * text on unchanged, so its callers must mask secrets themselves.
 */
#include "pop3/pop3_log.h"

#include "common/mailtext/client_text.h"
#include "common/service/receive_log.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

namespace {

// Matches a whole verb in any case: "apop bob x" is APOP, "APOPX" is not. The size comparison must
// come first, as it keeps the index below within the line.
bool VerbIs(std::string_view line, std::string_view verb) {
  if (line.size() < verb.size()) return false;
  if (!platform::NameEqualNoCase(line.substr(0, verb.size()), verb)) return false;
  return line.size() == verb.size() || line[verb.size()] == ' ' || line[verb.size()] == '\r' ||
         line[verb.size()] == '\n';
}

// The words of a line, separated by blanks.
std::string_view Word(std::string_view line, std::size_t index) {
  // Runs of blanks count as one separator and the index starts at 0: in "AUTH  PLAIN abc" word 1
  // is "PLAIN". Past the last word the result is empty. The view points into the caller's line.
  std::size_t pos = 0;
  for (std::size_t i = 0;; ++i) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) return {};
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    if (i == index) return line.substr(pos, end - pos);
    pos = end;
  }
}

}  // namespace

// PASS is recognised by its first four letters alone, so "PASSsecret" with the blank forgotten is
// masked too; APOP and AUTH need the whole verb.
std::string MaskCommandForLog(std::string_view line) {
  if (const std::size_t end = line.find_first_of("\r\n"); end != std::string_view::npos)
    line = line.substr(0, end);
  // "pass" at the start in any case, as the log analyzer has always seen it.
  if (line.size() >= 4 && platform::NameEqualNoCase(line.substr(0, 4), "pass")) return "PASS ****";
  if (VerbIs(line, "APOP")) {
    std::string out = "APOP";
    // "apop bob 1a2b" becomes "APOP bob ****"; without a user name the result is "APOP ****".
    if (const std::string_view user = Word(line, 1); !user.empty()) {
      out += ' ';
      out += user;
    }
    return out + " ****";
  }
  if (VerbIs(line, "AUTH")) {
    std::string out(Word(line, 0));
    if (const std::string_view mechanism = Word(line, 1); !mechanism.empty()) {
      out += ' ';
      out += mechanism;
      // A third word may be an initial response with credentials, so it is dropped unless it is
      // exactly "OK": "AUTH PLAIN abc" is logged as "AUTH PLAIN".
      if (Word(line, 2) == "OK") out += " OK";
    }
    return out;
  }
  return std::string(line);
}

std::string FormatPop3LogLine(std::string_view user, std::string_view client_address,
                              std::string_view command_line, bool accepted_pass, std::string_view reply,
                              const std::tm& local) {
  std::string error;
  // Only error replies are quoted, up to their first line end; without a line end the whole reply
  // is taken. Other replies leave the part after the time stamp empty.
  if (!reply.empty() && reply.front() == '-') {
    error = common::EscapeControlCharacters(reply.substr(0, reply.find_first_of("\r\n")));
  }
  // What the client sent is shown with its control characters escaped, so
  // it never makes a line of its own.
  std::string line = common::EscapeControlCharacters(user);
  line += " from ";
  line += client_address;
  line += ' ';
  line += common::EscapeControlCharacters(MaskCommandForLog(command_line));
  if (accepted_pass) line += " OK";
  line += " [";
  line += common::LogTimeStamp(local);
  line += "] ";
  line += error;
  return line;
}

std::filesystem::path Pop3LogPath(const std::tm& local) {
  const Pop3Settings& s = Settings();
  std::filesystem::path folder = std::filesystem::path(s.spool_root) / "pop3log";
  if (s.clustering != 0) folder /= s.computer_name;
  return folder / (common::LogDayName(local) + ".log");
}

void WritePop3Log(std::string_view user, std::string_view client_address, std::string_view command_line,
                  bool accepted_pass, std::string_view reply) {
  if (Settings().pop3log_enabled == 0) return;
  std::tm local{};
  const std::time_t now = std::time(nullptr);
  // localtime_r fills the caller's own structure; localtime would share one buffer between the
  // session threads.
  localtime_r(&now, &local);
  platform::AppendLogLine(Pop3LogPath(local),
                          FormatPop3LogLine(user, client_address, command_line, accepted_pass, reply, local));
}

void Pop3Trace(std::uint32_t tag, std::string_view text) { common::WriteReceiveLog(tag, text); }

}  // namespace orvel::pop3
