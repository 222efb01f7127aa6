/*
 * Runs a mailbox's plug-in module on a message and answers yes-or-no questions from the mailbox's
 * text files, which are read again at each call. A plug-in line is split, cut to a bare file name,
 * checked by the guard and only then loaded; a line stopped on the way gives 0. Names from
 * settings or list lines lose their folder part, so they cannot lead out of the program folder or
 * the mailbox folder. A file that cannot be read is no error, but each check gives it its own
 * meaning.
 */
#include "delivery/mailbox_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/mailbox/mailbox_file_names.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/match.h"
#include "common/mailtext/rfc822_date.h"
#include "common/service/service_frame.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "platform/dynlib/dynamic_library.h"
#include "platform/files/atomic_file.h"
#include "platform/files/fd_write.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/text/ascii_case.h"
#include "plugin/message_proc.h"
#include "plugin/sluice_guard.h"

namespace orvel::delivery {
namespace {

namespace fs = std::filesystem;

// Lines of the mailbox's text files are read in pieces of this size.
constexpr std::size_t kLineText = common::kMailboxLineLength;
// Used when the mailbox's key file cannot be read or has no lines.
constexpr std::string_view kDefaultKeyMarker = "#key#";
constexpr int kMaxFileSwitches = 16;

using platform::StartsWithNoCase;

// The caller puts the line end into the line.
bool AppendLine(const fs::path& file, std::string_view line) {
  // Mailbox folders belong to their users: a planted link is not followed.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  const bool ok = platform::WriteAll(fd, line);
  // The close stands first so that it also runs after a failed write; its own error counts as a
  // failure too.
  return ::close(fd) == 0 && ok;
}

}  // namespace

namespace {

// One warning event per refused line, from the agent's event source.
void ReportRefusedModule(std::string_view module_text, std::string_view folder,
                         plugin::SluiceRefusal refusal) {
  const std::string text = "Plug-in line not run (" + std::string(plugin::SluiceRefusalText(refusal)) +
                           "): " + std::string(module_text) + " in " + std::string(folder);
  VerboseTrace("%s\n", text.c_str());
  common::ReportEventLog(text, kEventModuleRefused, "%s", platform::EventType::kWarning);
}

}  // namespace

int CallMessageProc(std::string_view module_text, std::string_view folder, std::string_view message,
                    std::string* charset) {
  if (module_text.empty()) return 0;
  std::string path;
  std::string option;
  SplitModuleText(module_text, path, option);

  // Modules named in mailbox and list settings are loaded from the program
  // folder only, by their file name.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!platform::IsSafeName(base)) return 0;
  const fs::path program_folder(Settings().program_folder);
  const fs::path library_path = program_folder / base;

  // The buffer starts all zero and takes at most one byte less than its size, so the option text
  // stays terminated; a longer option is cut.
  char buffer[plugin::kMessageProcOptionSize] = {};
  std::memcpy(buffer, option.data(), std::min(option.size(), sizeof buffer - 1));

  // The command plug-in's line is checked as the plug-in reads it; a
  // refused line is passed over as if it were not there.
  plugin::SluiceRefusal refusal = plugin::CheckRunnableFile(library_path, program_folder);
  // The comparison ignores case, so another spelling of the command plug-in's name does not skip
  // the command check. The check parses the cut buffer that the module will receive, not the full
  // option text.
  if (refusal == plugin::SluiceRefusal::kNone && platform::EqualNoCase(base, plugin::kSluiceFileName)) {
    refusal = plugin::CheckSluiceCommand(plugin::ParseOptionBuffer(buffer, folder, message), program_folder);
  }
  if (refusal != plugin::SluiceRefusal::kNone) {
    ReportRefusedModule(module_text, folder, refusal);
    return 0;
  }

  platform::DynamicLibrary library;
  if (!library.Load(library_path)) {
    VerboseTrace("LoadLibrary(%s) failed: %s\n", library_path.c_str(), library.error().c_str());
    return 0;
  }
  int result = 0;
  if (auto proc = library.FindFunction<plugin::MessageProcFn>(plugin::kMessageProcName)) {
    // A string_view need not end in a null, and the module takes C strings.
    const std::string folder_text(folder);
    const std::string message_text(message);
    result = proc(folder_text.c_str(), message_text.c_str(), buffer);
  }
  library.Close();
  // The module may have filled the buffer to its last byte, so it is terminated again before it is
  // read as text.
  buffer[sizeof buffer - 1] = '\0';
  const std::string_view answer(buffer);
  // "CharSet:" has 8 characters: "CharSet:utf-8" gives "utf-8". Without this prefix the caller's
  // charset keeps its value.
  if (charset != nullptr && StartsWithNoCase(answer, "CharSet:")) *charset = std::string(answer.substr(8));
  return result;
}

int CallMessageProc(MailboxControl& mc, std::string_view folder, std::string_view message) {
  return CallMessageProc(mc.module, folder, message, &mc.charset);
}

int QueryPermitFrom(std::string_view sender, const fs::path& permit_file) {
  const bool trace = Settings().senderlog_enabled != 0;
  if (trace) {
    const std::string line =
        "[           ] start QueryPermitFrom(" + std::string(sender) + ", " + permit_file.string() + ")\n";
    VerboseTrace("%s", line.c_str());
    SenderTrace("%s", line.c_str());
  }
  std::vector<std::string> lines;
  // Permission is the starting value and is withdrawn only once the file has been read; a readable
  // file without a matching line then refuses the sender.
  int result = 1;
  if (common::ReadLinePieces(permit_file, kLineText, lines)) {
    result = 0;
    for (const std::string& pattern : lines) {
      if (common::MatchWildcard(pattern, sender)) {
        result = 1;
        break;
      }
    }
  }
  if (trace) {
    const std::string line =
        std::string("[           ] start QueryPermitFrom() = ") + (result ? "mach" : "unmach") + "\n";
    VerboseTrace("%s", line.c_str());
    SenderTrace("%s", line.c_str());
  }
  return result;
}

fs::path MailboxNamedFile(std::string_view mailbox_folder, std::string_view named) {
  // "file:../other/yes.txt" therefore means yes.txt in this mailbox's own folder.
  const std::size_t slash = named.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? named : named.substr(slash + 1);
  if (!platform::IsSafeName(base)) return {};
  return common::MailboxFile(mailbox_folder, base);
}

// Works in three steps: the marker comes from the key file's first line or the default, the key
// from the message, and then the yes file is searched for the sender. A yes file that cannot be
// read clears every sender.
int CheckYesReply(const RcpInfo& rcp, const fs::path& yes_file, const fs::path& key_file) {
  std::string marker(kDefaultKeyMarker);
  std::vector<std::string> key_lines;
  if (common::ReadLinePieces(key_file, kLineText, key_lines) && !key_lines.empty())
    marker = key_lines.front();

  // The message's key: the text after the first occurrence of the marker.
  std::string key;
  std::vector<std::string> message_lines;
  // An empty first line in the key file leaves no marker. The search is then skipped, since an
  // empty marker would be found at position 0 and make the whole first line the key.
  if (!marker.empty() && common::ReadLinePieces(rcp.mMSG, kLineText, message_lines)) {
    for (const std::string& line : message_lines) {
      const std::size_t at = line.find(marker);
      if (at == std::string::npos) continue;
      // With the default marker, "Re: order #key#1234" gives the key "1234". Later lines with the
      // marker are not looked at.
      key = line.substr(at + marker.size(), kLineText);
      break;
    }
  }

  std::vector<std::string> lines;
  if (!common::ReadLinePieces(yes_file, kLineText, lines)) return 0;
  const std::string folder = yes_file.parent_path().string() + "/";
  int switches = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (StartsWithNoCase(line, "file:")) {
      // The rest of the list comes from the file that the line names; files
      // that name each other in a ring end the walk.
      const fs::path next = MailboxNamedFile(folder, std::string_view(line).substr(5));
      // Reading replaces the whole list, so entries after the "file:" line are dropped, and the
      // reference named line must not be used from here on. The 17th switch, an unusable name or
      // an unreadable file ends the walk with the sender cleared.
      if (++switches > kMaxFileSwitches || next.empty() || !common::ReadLinePieces(next, kLineText, lines))
        return 0;
      // The largest size_t value, which the loop's ++i wraps to 0, so the walk starts at the new
      // list's first line.
      i = static_cast<std::size_t>(-1);
      continue;
    }
    const std::size_t blank = line.find(' ');
    const std::string_view address = std::string_view(line).substr(0, blank);
    const std::string_view line_key =
        blank == std::string::npos ? std::string_view() : std::string_view(line).substr(blank + 1);
    if (!platform::NameEqualNoCase(address, rcp.mFrom) && address != "*") continue;
    if (line_key.empty() || line_key == key || (line_key.front() == '*' && !key.empty())) return 0;
  }
  return 1;
}

int IsNoReplySender(const RcpInfo& rcp, const fs::path& noreply_file) {
  std::vector<std::string> lines;
  if (!common::ReadLinePieces(noreply_file, kLineText, lines)) return 0;
  for (const std::string& pattern : lines)
    if (common::MatchWildcard(pattern, rcp.mFrom)) return 1;
  return 0;
}

// The result of the append is dropped: a record that cannot be written does not hold up the
// caller.
void AppendReplyRecord(std::string_view address, const fs::path& file, bool with_date) {
  std::string line(address);
  if (with_date) {
    line += ' ';
    line += common::MakeRfc822Date();
  }
  line += "\r\n";
  AppendLine(file, line);
}

}  // namespace orvel::delivery
