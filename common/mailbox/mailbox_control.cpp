/*
 * Turns the text of zeb.ctl into a MailboxControl record and back, and does the same for the
 * address list in send.txt. Reading goes line by line: ReadMailboxControl drops leading blanks,
 * tests for a section head, then looks the line up in kKeys and lets ApplyKey store the value.
 * Writing goes the other way: FormatMailboxControl builds and checks the whole text in memory, and
 * only a text it accepts is published. No state is kept here between calls; the caller owns the
 * record.
 */
#include "common/mailbox/mailbox_control.h"

#include <system_error>

#include "common/mailbox/mailbox_file_names.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/mailbox_user_files.h"
#include "common/mailtext/line_piece_reader.h"
#include "platform/files/atomic_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

using platform::StartsWithNoCase;

// Links a name in kKeys to its case in ApplyKey; a new key needs an entry in both.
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

// The whole value must be the word: "YES" gives 1, while "1", "y" or "yes " with a trailing blank
// gives 0.
int YesFlag(std::string_view value) { return platform::EqualNoCase(value, "yes") ? 1 : 0; }

// atol: optional blanks and sign, then digits; anything else ends it.
long ReadLong(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  // Once the value reaches 100000000000, further digits are passed over without being added, so it
  // stays below 10^12 and cannot overflow a 64-bit long. "12abc" gives 12, and text without digits
  // gives 0.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value < 100000000000L) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

// Stores one value, replacing what an earlier line with the same key left. The whole line comes
// along for ForwardFrom alone: the caller has skipped the blanks after the separator, so in
// `value` a single blank and nothing at all look the same. "ForwardFrom=" stores an empty text,
// "ForwardFrom= " stores one blank.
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
    // The field has the opposite sense of the key: "yes" gives deliver 0, and any other value puts
    // it back to 1.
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
      // The flag tells a "DataSize=0" line apart from a file without the key, since datasize is 0
      // in both cases.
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

}  // namespace

// The comparisons are exact, so only one single blank means kDiscard; two blanks would count as an
// address.
ForwardReport ReportOfForwardFrom(std::string_view forwardfrom) {
  if (forwardfrom.empty()) return ForwardReport::kPostmaster;
  if (forwardfrom == "*") return ForwardReport::kDeliveryOrigin;
  if (forwardfrom == " ") return ForwardReport::kDiscard;
  return ForwardReport::kSendTo;
}

std::string ForwardFromOfReport(ForwardReport report, std::string_view send_to) {
  switch (report) {
    case ForwardReport::kDeliveryOrigin:
      return "*";
    case ForwardReport::kDiscard:
      return " ";
    case ForwardReport::kSendTo:
      return std::string(send_to);
    // The postmaster's value is the empty text returned below. An empty `send_to` under kSendTo
    // gives that same text, so ReportOfForwardFrom reads it back as kPostmaster.
    case ForwardReport::kPostmaster:
      break;
  }
  return {};
}

fs::path ControlFilePath(std::string_view mailbox_folder) {
  return MailboxFile(mailbox_folder, kControlName);
}

int ReadMailboxControl(MailboxControl& mc, const fs::path& path) {
  // Reset before the file is opened, so a missing file leaves the defaults (deliver 1, no action)
  // and nothing from a record read earlier.
  mc = MailboxControl{};
  std::vector<std::string> lines;
  if (!ReadKeptLinePieces(path, kMailboxLineLength, lines)) return 0;
  bool section = false;
  for (const std::string& raw : lines) {
    std::string_view line(raw);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    // Heads are tested before keys, and the rest of a head line is ignored. Forward and reply
    // share `state`, so the later one replaces the earlier; autoprocess has its own flag and can
    // stand beside either. Sections do not limit keys: a key line counts wherever it stands in the
    // file.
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
    // A line with neither separator, such as "[Delivery]", is passed over here. For "Subject=  Hi"
    // the separator is at 7 and value_start moves from 8 to 10, which gives "Hi".
    const std::size_t separator = line.find_first_of(" =");
    if (separator == std::string_view::npos) continue;
    std::size_t value_start = separator + 1;
    while (value_start < line.size() && line[value_start] == ' ') ++value_start;
    // No name in the table is at present the beginning of another. A new key that begins with an
    // existing name must stand before it, or the shorter one would take its lines.
    for (const KeyName& k : kKeys) {
      if (!StartsWithNoCase(line, k.name)) continue;
      ApplyKey(mc, k.key, line, std::string(line.substr(value_start)));
      break;
    }
  }
  // Only section heads count for the result. A file with just "[Delivery]" and "Discard=yes"
  // returns 0, yet mc.deliver is already 0, so a caller may need the record even then.
  return section ? 1 : 0;
}

void SplitModuleText(std::string_view text, std::string& path, std::string& option) {
  path.clear();
  option.clear();
  // A quoted name may hold blanks: "\"my mod\" a b" gives the path "my mod" and the option "a b".
  if (!text.empty() && text.front() == '"') {
    const std::size_t close = text.find('"', 1);
    if (close != std::string_view::npos) {
      path = std::string(text.substr(1, close - 1));
      std::size_t from = close + 1;
      // Text stuck to the closing quote belongs to neither part: after "\"m\"xx opt" the option is
      // "opt".
      if (from < text.size() && text[from] == ' ') {
        option = std::string(text.substr(from + 1));
      } else if (const std::size_t blank = text.find(' ', from); blank != std::string_view::npos) {
        option = std::string(text.substr(blank + 1));
      }
      return;
    }
    text.remove_prefix(1);  // no closing quote: the name ends at a blank
  }
  // Without a blank, find gives npos and substr takes the whole text as the name, leaving the
  // option empty.
  const std::size_t blank = text.find(' ');
  path = std::string(text.substr(0, blank));
  if (blank != std::string_view::npos) option = std::string(text.substr(blank + 1));
}

bool FormatMailboxControl(const MailboxControl& mc, std::string& text) {
  text.clear();
  // These six are the string fields that get a line below; a string field added to the output must
  // be added here too, or a line break in it could start a line of its own.
  for (const std::string* value :
       {&mc.forwardto, &mc.forwardfrom, &mc.replyfrom, &mc.replyto, &mc.subject, &mc.module}) {
    if (!IsOneLineValue(*value)) return false;
  }
  const auto line = [&text](std::string_view a, std::string_view b = {}) {
    text.append(a).append(b).append("\r\n");
  };
  if (mc.state == ControlState::kForward) {
    line("[autoforward]");
    line("ForwardTo=", mc.forwardto);
    line("ForwardFrom=", mc.forwardfrom);
    // DataSize is written only below DataDiscard, so a size in a record without that flag does not
    // reach the file.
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
  // Written for every state. With kNone the text starts at this empty line, and reading it back
  // returns 0 unless a module follows.
  line("[Delivery]");
  line(mc.deliver != 0 ? "Discard=no" : "Discard=yes");
  // The module's name decides, not mc.autoprocess; the head written here is what sets that flag on
  // the next read.
  if (!mc.module.empty()) {
    line("");
    line("[AutoProcess]");
    line("Module=", mc.module);
  }
  // Checked on the finished lines because the key takes part of the length: "ForwardTo=" alone
  // uses ten characters.
  if (!LinesFitPieces(text, kMailboxLineLength)) {
    text.clear();
    return false;
  }
  return true;
}

bool WriteMailboxControl(const MailboxControl& mc, const fs::path& path) {
  std::string text;
  // The order matters: a refused record stops at the first operand, so the file on disk is not
  // touched.
  return FormatMailboxControl(mc, text) && platform::PublishFile(path, text);
}

bool RemoveMailboxControl(std::string_view mailbox_folder) {
  std::error_code ec;
  fs::remove(ControlFilePath(mailbox_folder), ec);
  // The error code is tested, not the result of remove, which is also false when there was no file
  // to delete.
  return !ec;
}

fs::path ForwardListPath(std::string_view mailbox_folder) {
  return MailboxFile(mailbox_folder, kSendListName);
}

bool ReadForwardList(std::string_view mailbox_folder, std::size_t most, std::vector<std::string>& addresses) {
  addresses.clear();
  std::vector<std::string> lines;
  if (!ReadKeptLinePieces(ForwardListPath(mailbox_folder), kMailboxLineLength, lines)) return false;
  // The limit is applied after the whole file has been read, so `most` bounds the result, not the
  // reading.
  if (lines.size() > most) lines.resize(most);
  addresses = std::move(lines);
  return true;
}

bool WriteForwardList(std::string_view mailbox_folder, const std::vector<std::string>& addresses) {
  std::string text;
  for (const std::string& address : addresses) {
    if (address.empty()) continue;
    // One bad address refuses the whole list; nothing has been published yet at this point.
    if (!IsOneLineValue(address) || address.size() > kMailboxLineLength) return false;
    text.append(address).append("\r\n");
  }
  return platform::PublishFile(ForwardListPath(mailbox_folder), text);
}

}  // namespace orvel::common
