#include "delivery/mailbox_control.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/line_piece_reader.h"
#include "common/mailbox_file_names.h"
#include "common/mailbox_folder.h"
#include "common/match.h"
#include "common/rfc822_date.h"
#include "common/service_frame.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "platform/dynlib/dynamic_library.h"
#include "platform/files/atomic_file.h"
#include "platform/files/fd_write.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/kept_file.h"
#include "platform/files/safe_name.h"
#include "platform/text/ascii_case.h"
#include "plugin/message_proc.h"
#include "plugin/sluice_guard.h"

namespace orvel::delivery {
namespace {

namespace fs = std::filesystem;

// Lines of the mailbox's text files are read in pieces of this size.
constexpr std::size_t kLineText = common::kMailboxLineLength;
constexpr std::string_view kDefaultKeyMarker = "#key#";
constexpr int kMaxFileSwitches = 16;

using platform::StartsWithNoCase;

// Reads a file as the pieces a 255-character line buffer gives, each cut
// at its line end. False when the file cannot be opened.
// The files of a mailbox are read once and kept until they change
// (platform/files/kept_file.h), found whatever the case of their names.
bool ReadLinePieces(const fs::path& path, std::vector<std::string>& lines) {
  lines.clear();
  std::string text;
  if (!platform::ReadKeptFile(path, text)) return false;
  common::LinePieceReader reader{std::string_view(text)};
  if (!reader.is_open()) return false;
  std::string piece;
  while (reader.Next(kLineText, piece)) lines.emplace_back(common::CutAtLineEnd(piece));
  return true;
}

enum class Key {
  kSubject,
  kForwardSubject,
  kReplyFrom,
  kReplyTo,
  kForwardFrom,
  kForwardTo,
  kRecordForward,
  kDiscard,
  kRecordReplies,
  kRecordDate,
  kEchoSubject,
  kEchoMessage,
  kDeleteHeader,
  kCopyReplies,
  kDataDiscard,
  kDataSize,
  kModule,
  kCharset,
};

struct KeyName {
  std::string_view name;
  Key key;
};

// In the order in which the line's beginning is compared; the first match
// wins.
constexpr KeyName kKeys[] = {
    {"subject", Key::kSubject},
    {"forwardsubject", Key::kForwardSubject},
    {"replyfrom", Key::kReplyFrom},
    {"replyto", Key::kReplyTo},
    {"forwardfrom", Key::kForwardFrom},
    {"forwardto", Key::kForwardTo},
    {"recordforward", Key::kRecordForward},
    {"discard", Key::kDiscard},
    {"recordreplies", Key::kRecordReplies},
    {"recorddate", Key::kRecordDate},
    {"echosubject", Key::kEchoSubject},
    {"echomessage", Key::kEchoMessage},
    {"deleteheader", Key::kDeleteHeader},
    {"copyreplies", Key::kCopyReplies},
    {"datadiscard", Key::kDataDiscard},
    {"datasize", Key::kDataSize},
    {"module", Key::kModule},
    {"charset", Key::kCharset},
};

int YesFlag(std::string_view value) { return platform::NameEqualNoCase(value, "yes") ? 1 : 0; }

// atol: optional blanks and sign, then digits; anything else ends it.
long ReadLong(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value < 100000000000L) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

void ApplyKey(MailboxControl& mc, Key key, std::string_view line, std::string value) {
  switch (key) {
    case Key::kSubject:
      mc.subject = std::move(value);
      break;
    case Key::kForwardSubject:
      mc.forwardsubject = std::move(value);
      break;
    case Key::kReplyFrom:
      mc.replyfrom = std::move(value);
      break;
    case Key::kReplyTo:
      mc.replyto = std::move(value);
      break;
    case Key::kForwardFrom:
      // "ForwardFrom= " names the null sender: a single blank.
      mc.forwardfrom = line.substr(std::string_view("forwardfrom").size()) == "= " ? " " : std::move(value);
      break;
    case Key::kForwardTo:
      mc.forwardto = std::move(value);
      break;
    case Key::kRecordForward:
      mc.recordforward = std::move(value);
      break;
    case Key::kDiscard:
      mc.deliver = YesFlag(value) ? 0 : 1;
      break;
    case Key::kRecordReplies:
      mc.recordreplies = YesFlag(value);
      break;
    case Key::kRecordDate:
      mc.recorddate = YesFlag(value);
      break;
    case Key::kEchoSubject:
      mc.echosubject = YesFlag(value);
      break;
    case Key::kEchoMessage:
      mc.echomessage = YesFlag(value);
      break;
    case Key::kDeleteHeader:
      mc.deleteheader = YesFlag(value);
      break;
    case Key::kCopyReplies:
      mc.copyreplies = YesFlag(value);
      break;
    case Key::kDataDiscard:
      mc.datadiscard = YesFlag(value);
      break;
    case Key::kDataSize:
      mc.datasize_set = 1;
      mc.datasize = ReadLong(value);
      break;
    case Key::kModule:
      mc.module = std::move(value);
      break;
    case Key::kCharset:
      mc.charset = std::move(value);
      break;
  }
}

bool AppendLine(const fs::path& file, std::string_view line) {
  // Mailbox folders belong to their users: a planted link is not followed.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  const bool ok = platform::WriteAll(fd, line);
  return ::close(fd) == 0 && ok;
}

}  // namespace

fs::path ControlFilePath(std::string_view mailbox_folder) {
  return common::MailboxFile(mailbox_folder, common::kControlName);
}

int ReadMailboxControl(MailboxControl& mc, const fs::path& path) {
  mc = MailboxControl{};
  std::vector<std::string> lines;
  if (!ReadLinePieces(path, lines)) return 0;
  bool section = false;
  for (const std::string& raw : lines) {
    std::string_view line(raw);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (StartsWithNoCase(line, "[autoforward]")) {
      mc.state = ControlState::kForward;
      section = true;
      continue;
    }
    if (StartsWithNoCase(line, "[autoreply]")) {
      mc.state = ControlState::kReply;
      section = true;
      continue;
    }
    if (StartsWithNoCase(line, "[autoprocess]")) {
      mc.autoprocess = 1;
      section = true;
      continue;
    }
    const std::size_t separator = line.find_first_of(" =");
    if (separator == std::string_view::npos) continue;
    std::size_t value_start = separator + 1;
    while (value_start < line.size() && line[value_start] == ' ') ++value_start;
    for (const KeyName& k : kKeys) {
      if (!StartsWithNoCase(line, k.name)) continue;
      ApplyKey(mc, k.key, line, std::string(line.substr(value_start)));
      break;
    }
  }
  return section ? 1 : 0;
}

void SplitModuleText(std::string_view text, std::string& path, std::string& option) {
  path.clear();
  option.clear();
  if (!text.empty() && text.front() == '"') {
    const std::size_t close = text.find('"', 1);
    if (close != std::string_view::npos) {
      path = std::string(text.substr(1, close - 1));
      std::size_t from = close + 1;
      if (from < text.size() && text[from] == ' ') {
        option = std::string(text.substr(from + 1));
      } else if (const std::size_t blank = text.find(' ', from); blank != std::string_view::npos) {
        option = std::string(text.substr(blank + 1));
      }
      return;
    }
    text.remove_prefix(1);  // no closing quote: the name ends at a blank
  }
  const std::size_t blank = text.find(' ');
  path = std::string(text.substr(0, blank));
  if (blank != std::string_view::npos) option = std::string(text.substr(blank + 1));
}

bool FormatMailboxControl(const MailboxControl& mc, std::string& text) {
  text.clear();
  for (const std::string* value :
       {&mc.forwardto, &mc.forwardfrom, &mc.replyfrom, &mc.replyto, &mc.subject, &mc.module}) {
    if (value->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  }
  const auto line = [&text](std::string_view a, std::string_view b = {}) {
    text.append(a).append(b).append("\r\n");
  };
  if (mc.state == ControlState::kForward) {
    line("[autoforward]");
    line("ForwardTo=", mc.forwardto);
    line("ForwardFrom=", mc.forwardfrom);
    if (mc.datadiscard != 0) {
      line("DataDiscard=yes");
      if (mc.datasize_set != 0) line("DataSize=", std::to_string(mc.datasize));
    }
  } else if (mc.state == ControlState::kReply) {
    line("[autoreply]");
    if (!mc.replyfrom.empty()) line("ReplyFrom=", mc.replyfrom);
    if (!mc.replyto.empty()) line("ReplyTo=", mc.replyto);
    if (!mc.subject.empty()) line("Subject=", mc.subject);
    if (mc.echomessage != 0) line("EchoMessage=yes");
    if (mc.echomessage != 0 && mc.deleteheader != 0) line("DeleteHeader=yes");
    if (mc.recordreplies != 0) line("RecordReplies=yes");
    if (mc.copyreplies != 0) line("CopyReplies=yes");
  }
  line("");
  line("[Delivery]");
  line(mc.deliver != 0 ? "Discard=no" : "Discard=yes");
  if (!mc.module.empty()) {
    line("");
    line("[AutoProcess]");
    line("Module=", mc.module);
  }
  if (!common::LinesFitPieces(text, kLineText)) {
    text.clear();
    return false;
  }
  return true;
}

bool WriteMailboxControl(const MailboxControl& mc, const fs::path& path) {
  std::string text;
  return FormatMailboxControl(mc, text) && platform::PublishFile(path, text);
}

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

  char buffer[plugin::kMessageProcOptionSize] = {};
  std::memcpy(buffer, option.data(), std::min(option.size(), sizeof buffer - 1));

  // The command plug-in's line is checked as the plug-in reads it; a
  // refused line is passed over as if it were not there.
  plugin::SluiceRefusal refusal = plugin::CheckRunnableFile(library_path, program_folder);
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
    const std::string folder_text(folder);
    const std::string message_text(message);
    result = proc(folder_text.c_str(), message_text.c_str(), buffer);
  }
  library.Close();
  buffer[sizeof buffer - 1] = '\0';
  const std::string_view answer(buffer);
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
  int result = 1;
  if (ReadLinePieces(permit_file, lines)) {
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
  const std::size_t slash = named.find_last_of("/\\");
  const std::string_view base = slash == std::string_view::npos ? named : named.substr(slash + 1);
  if (!platform::IsSafeName(base)) return {};
  return common::MailboxFile(mailbox_folder, base);
}

int CheckYesReply(const RcpInfo& rcp, const fs::path& yes_file, const fs::path& key_file) {
  std::string marker(kDefaultKeyMarker);
  std::vector<std::string> key_lines;
  if (ReadLinePieces(key_file, key_lines) && !key_lines.empty()) marker = key_lines.front();

  // The message's key: the text after the first occurrence of the marker.
  std::string key;
  std::vector<std::string> message_lines;
  if (!marker.empty() && ReadLinePieces(rcp.mMSG, message_lines)) {
    for (const std::string& line : message_lines) {
      const std::size_t at = line.find(marker);
      if (at == std::string::npos) continue;
      key = line.substr(at + marker.size(), kLineText);
      break;
    }
  }

  std::vector<std::string> lines;
  if (!ReadLinePieces(yes_file, lines)) return 0;
  const std::string folder = yes_file.parent_path().string() + "/";
  int switches = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (StartsWithNoCase(line, "file:")) {
      // The rest of the list comes from the file that the line names; files
      // that name each other in a ring end the walk.
      const fs::path next = MailboxNamedFile(folder, std::string_view(line).substr(5));
      if (++switches > kMaxFileSwitches || next.empty() || !ReadLinePieces(next, lines)) return 0;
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
  if (!ReadLinePieces(noreply_file, lines)) return 0;
  for (const std::string& pattern : lines)
    if (common::MatchWildcard(pattern, rcp.mFrom)) return 1;
  return 0;
}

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
