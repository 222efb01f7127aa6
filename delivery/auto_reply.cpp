#include "delivery/auto_reply.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string_view>
#include <vector>

#include "common/mailtext/address_text.h"
#include "common/mailtext/header_reader.h"
#include "common/mailtext/match.h"
#include "common/mailtext/rfc822_date.h"
#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/alias_list_resolution.h"
#include "delivery/delivery_log.h"
#include "delivery/file_helpers.h"
#include "delivery/generated_message.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {
namespace {

namespace fs = std::filesystem;

using platform::StartsWithNoCase;

std::string_view CutAtLineEnd(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

// The lines of a file with their line ends, so a copy keeps its bytes.
std::vector<std::string> LinesWithEnds(const fs::path& path, bool* ok = nullptr) {
  std::string text;
  const bool read = platform::ReadFile(path, text);
  if (ok != nullptr) *ok = read;
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find('\n', pos);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(pos, next - pos));
    pos = next;
  }
  return lines;
}

bool IsEmptyLine(std::string_view line) { return CutAtLineEnd(line).empty(); }
bool IsDotLine(std::string_view line) { return CutAtLineEnd(line) == "."; }

// The header fields of a message's lines, up to its empty line.
std::deque<common::HeaderField> HeaderFields(const std::vector<std::string>& lines) {
  common::HeaderReader reader(common::HeaderLimits{0, 65536, false});
  std::deque<common::HeaderField> fields;
  for (const std::string& line : lines) {
    if (reader.ended() || IsDotLine(line)) break;
    reader.Line(line);
    for (common::HeaderField field; reader.Next(field);) fields.push_back(std::move(field));
  }
  reader.Finish();
  for (common::HeaderField field; reader.Next(field);) fields.push_back(std::move(field));
  return fields;
}

std::string LowerTrimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ';' || c == '(') break;
    out += platform::AsciiLower(c);
  }
  return out;
}

// The recipient named by a control-file value: "recipient:" takes the text
// after its first blank; the line end and angle brackets are removed.
std::string ReplyRecipient(std::string_view value) {
  if (StartsWithNoCase(value, "recipient:")) {
    const std::size_t blank = value.find(' ');
    value = blank == std::string_view::npos ? std::string_view() : value.substr(blank + 1);
  }
  return common::AddressInAngles(CutAtLineEnd(value));
}

std::string CompletedPostmaster(const RcpInfo& rcp) {
  std::string postmaster = Settings().post_master;
  if (postmaster.find('@') == std::string::npos) postmaster += "@" + rcp.mDomain;
  return postmaster;
}

// Text lines written into a spool message are stored as the SMTP data
// phase sends them: a line beginning with "." carries one more in front.
void AppendStuffed(std::string& out, std::string_view line) {
  if (!line.empty() && line.front() == '.') out += '.';
  out += line;
  out += "\r\n";
}

common::EnvelopeFile ReplyEnvelope(const RcpInfo& rcp, const std::string& sender,
                                   const std::string& recipient) {
  common::EnvelopeFile envelope;
  envelope.message_id_line = common::MessageIdLine(rcp.mMsgId);
  envelope.return_path_line = common::ReturnPathLine(sender);
  envelope.recipients = {recipient};
  return envelope;
}

// The received Subject's lines as they stand, continuation lines included.
std::string EchoedSubject(const std::vector<std::string>& received) {
  std::string text;
  for (const common::HeaderField& field : HeaderFields(received)) {
    if (!field.Is("subject")) continue;
    for (std::size_t pos = 0; pos < field.raw.size();) {
      const std::size_t end = std::min(field.raw.find('\n', pos), field.raw.size());
      text += CutAtLineEnd(std::string_view(field.raw).substr(pos, end - pos));
      text += "\r\n";
      pos = end + 1;
    }
    break;
  }
  return text;
}

// The Subject, From and To lines of an answer to the sender. A set
// "replyfrom" also becomes the answer's envelope sender.
std::string AnswerHeader(const MailboxControl& mc, const std::vector<std::string>& received,
                         const std::string& recipient, std::string& sender) {
  std::string text;
  if (mc.echosubject) {
    text += EchoedSubject(received);
  } else {
    text += "Subject: ";
    text += mc.subject.empty() ? std::string("Automatic reply") : mc.subject;
    text += "\r\n";
  }
  text += "From: " + (mc.replyfrom.empty() ? sender : mc.replyfrom) + "\r\n";
  text += "To: " + (mc.replyto.empty() ? recipient : mc.replyto) + "\r\n";
  if (!mc.replyfrom.empty()) sender = common::AddressInAngles(mc.replyfrom);
  return text;
}

// The Subject, From and To lines of the copy sent to the forwarding
// record's address; the subject says whether the answer text was the
// failure one.
std::string CopyHeader(const MailboxControl& mc, const RcpInfo& rcp, const fs::path& text_file,
                       const std::string& recipient) {
  const bool fail = common::FindNoCase(text_file.filename().string(), "FAIL.TXT") != std::string::npos;
  std::string text = "Subject: ";
  text += mc.forwardsubject.empty() ? std::string("Automatic reply address") : mc.forwardsubject;
  text += fail ? " (fail)" : " (success)";
  text += "\r\n";
  text += "From: " + rcp.mFrom + "\r\n";
  text += "To: " + recipient + "\r\n";
  return text;
}

// The header lines every reply carries after its addresses, up to and
// including the empty line that ends the header.
std::string ReplyContentHeader(const MailboxControl& mc) {
  std::string text = "Auto-Submitted: auto-replied\r\n";
  if (!mc.charset.empty()) {
    text += "Content-Type: text/plain; charset=\"" + mc.charset + "\"\r\n";
  } else {
    const std::string& default_code = Settings().default_code;
    const std::string code = default_code.substr(0, default_code.find(' '));
    text += "Content-Type: text/plain; charset=\"" + code + "\"\r\nContent-Transfer-Encoding: 7bit\r\n";
  }
  text += "Date: " + common::MakeRfc822Date() + "\r\n";
  text += "\r\n";
  return text;
}

// The received message quoted below the answer text, without its header
// when "deleteheader" is set.
void AppendEchoedMessage(std::string& text, const std::vector<std::string>& received, bool delete_header) {
  if (!delete_header) text += "\r\n\r\nYour message reads:\r\n\r\n";
  bool in_header = true;
  for (const std::string& line : received) {
    // The stored message is dot-stuffed already; it is copied as stored.
    if (IsDotLine(line)) break;
    if (in_header && IsEmptyLine(line)) {
      in_header = false;
      if (delete_header) continue;
    }
    if (in_header && delete_header) continue;
    text += CutAtLineEnd(line);
    text += "\r\n";
  }
}

// The envelope names the alias target when the recipient is an alias.
std::string EnvelopeRecipient(const std::string& recipient) {
  const std::size_t at = recipient.find('@');
  std::string name = recipient.substr(0, at);
  const std::string domain = at == std::string::npos ? std::string() : recipient.substr(at + 1);
  if (!name.empty() && GetAliases(name, domain)) return name;
  return recipient;
}

void TraceAutoReplyStart(const RcpInfo& rcp) {
  if (Settings().senderlog_enabled == 0) return;
  const std::string line = "[           ] start AutoReply(" + rcp.mMSG + ", " + rcp.mRcpCP + ")\n";
  VerboseTrace("%s", line.c_str());
  SenderTrace("%s", line.c_str());
}

}  // namespace

bool MayAutoReply(const RcpInfo& rcp) {
  if (rcp.mFrom.empty()) return false;
  for (const common::HeaderField& field : HeaderFields(LinesWithEnds(rcp.mMSG))) {
    const std::string_view name = field.name;
    const std::string value = LowerTrimmed(field.value);
    if (platform::NameEqualNoCase(name, "Auto-Submitted") && value != "no") return false;
    if (platform::NameEqualNoCase(name, "Precedence") &&
        (value == "bulk" || value == "list" || value == "junk"))
      return false;
    if (StartsWithNoCase(name, "List-") || platform::NameEqualNoCase(name, "X-Unsub")) return false;
  }
  return true;
}

bool AutoReply(const std::string& queue_folder, RcpInfo& rcp, const MailboxControl& mc,
               const fs::path& text_file, bool copy, int index) {
  (void)queue_folder;  // the reply lies beside the message in hand
  TraceAutoReplyStart(rcp);
  const std::string tag = common::NameTag('Y', index, 3);
  rcp.mSuffix = tag;

  std::string recipient;
  if (copy) {
    if (mc.recordforward.empty()) return true;
    recipient = ReplyRecipient(mc.recordforward);
  } else {
    recipient = ReplyRecipient(mc.replyto.empty() ? rcp.mFrom : mc.replyto);
  }
  if (recipient.empty()) return true;
  std::string sender = copy ? CompletedPostmaster(rcp) : rcp.mTo;

  bool message_ok = false;
  const std::vector<std::string> received = LinesWithEnds(rcp.mMSG, &message_ok);
  std::string text =
      copy ? CopyHeader(mc, rcp, text_file, recipient) : AnswerHeader(mc, received, recipient, sender);
  text += ReplyContentHeader(mc);
  for (const std::string& line : LinesWithEnds(text_file)) {
    if (IsDotLine(line)) break;
    AppendStuffed(text, CutAtLineEnd(line));
  }
  if (mc.echomessage && !copy && message_ok) AppendEchoedMessage(text, received, mc.deleteheader);
  text += "\r\n\r\n.\r\n";

  const std::string envelope_recipient = EnvelopeRecipient(recipient);
  // Beside the message: "<name>-Y<index>", and for a second reply of the
  // same recipient (the copy) a further "-<n>", so no reply ever replaces
  // another.
  const std::string base = rcp.mMSG.substr(0, rcp.mMSG.find_last_of('.'));
  const bool queued = !QueueAnswerMessage(
                           base + tag, [&](const std::string&) { return text; },
                           [&](const std::string&) { return ReplyEnvelope(rcp, sender, envelope_recipient); },
                           "reply-after-message")
                           .empty();
  rcp.mTo = recipient;
  return queued;
}

}  // namespace orvel::delivery
