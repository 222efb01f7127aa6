/*
 * Carries the forwarding form and the automatic-reply form between the request's fields and the
 * mailbox's control file. The readers first reset form fields and then fill them from the file;
 * the writers build a new control record from the form alone, or remove the control when the form
 * asks for nothing. Both forms use the same control file, whose state tells forwarding from reply,
 * so what one form saves is also what the other one reads.
 */
#include "usercgi/mailbox_control_form.h"

#include <charconv>
#include <system_error>
#include <vector>

#include "common/mailbox/mailbox_control.h"
#include "common/mailtext/base64.h"
#include "kanji/kanji.h"
#include "platform/text/ascii_case.h"
#include "usercgi/mailbox_files.h"
#include "usercgi/template_marks.h"

namespace orvel::usercgi {
namespace fs = std::filesystem;

namespace {

// The order matters: addresses are written to the list and read back by position, and the first
// field is the one that can stand directly in the control file.
constexpr Field kForwardFields[] = {Field::forward,  Field::forward1, Field::forward2, Field::forward3,
                                    Field::forward4, Field::forward5, Field::forward6, Field::forward7,
                                    Field::forward8, Field::forward9};

// The longest encoded subject the reader takes apart (its work buffer).
constexpr std::size_t kSubjectWork = 8191;
constexpr std::string_view kEncodedPrefix = "=?iso-2022-jp?b?";

// The request's mailbox folder, made when missing.
bool FormFolder(CgiContext& ctx, std::string& folder) {
  if (!RequestMailboxFolder(ctx, folder)) return false;
  std::error_code ec;
  // A failure to create the folder is not reported here; the result is false just when the folder
  // cannot be named.
  fs::create_directories(folder, ec);
  return true;
}

// The byte count of the forwarding form's size field: digits only.
bool DataSize(std::string_view text, long& size) {
  size = 0;
  if (text.empty()) return true;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  // The whole text must be used up: "12k" stops at "k" and is refused, as are "-5", a leading
  // blank and a number too large for long. Empty text counts as 0.
  return error == std::errc() && end == text.data() + text.size() && size >= 0;
}

}  // namespace

std::string EncodeReplySubject(std::string_view subject) {
  std::string converted(subject.substr(0, kSubjectWork));
  std::string message;
  // ISO-2022-JP proper: the text returns to ASCII (ESC ( B) at its end.
  if (!kanji::CodeConvertString("-bj", converted, message) || converted == subject) {
    return std::string(subject);
  }
  return "=?ISO-2022-JP?B?" + common::Base64Encode(converted) + "?=";
}

std::string DecodeReplySubject(std::string_view stored) {
  if (!platform::StartsWithNoCase(stored, kEncodedPrefix)) return std::string(stored);
  std::string_view b64 = stored.substr(kEncodedPrefix.size());
  // Takes the text up to the closing "?", or the whole rest when there is none:
  // "=?ISO-2022-JP?B?QUJD?=" gives "QUJD", which decodes to "ABC". The prefix was compared without
  // case, so the capitals EncodeReplySubject writes match.
  b64 = b64.substr(0, b64.find('?'));
  std::string bytes;
  common::Base64Decode(b64, bytes, kSubjectWork + 1);
  std::string message;
  kanji::CodeConvertString("-s", bytes, message);
  // The limit counts bytes after the conversion, not characters.
  if (bytes.size() > 255) bytes.resize(255);
  return bytes;
}

bool ReadForwardControl(CgiContext& ctx) {
  Request& r = ctx.request;
  // Cleared before anything can fail, so an early return shows an empty form instead of values
  // left in the request.
  r.SetNumber(Field::datadiscard, 0);
  r.SetNumber(Field::definedata, 0);
  r.SetNumber(Field::discard, 0);
  r.SetNumber(Field::returnfrom, 0);
  r.SetText(Field::returnfromstring, "");
  r.SetText(Field::datasize, "0");
  for (Field f : kForwardFields) r.SetText(f, "");
  std::string folder;
  if (!FormFolder(ctx, folder)) return false;

  common::MailboxControl mc;
  // No control to read is a normal state: the form keeps its defaults and the result is true.
  if (common::ReadMailboxControl(mc, common::ControlFilePath(folder)) == 0) return true;
  const common::ForwardReport report = common::ReportOfForwardFrom(mc.forwardfrom);
  r.SetNumber(Field::returnfrom, static_cast<int>(report));
  if (report == common::ForwardReport::kSendTo) r.SetText(Field::returnfromstring, mc.forwardfrom);
  // Whether a size was set is kept apart from its value, so a stored 0 still turns definedata on.
  if (mc.datasize_set != 0) {
    r.SetText(Field::datasize, std::to_string(mc.datasize));
    r.SetNumber(Field::definedata, 1);
  }
  r.SetNumber(Field::datadiscard, mc.datadiscard != 0 ? 1 : 0);
  // The discard field carries the control's deliver value without inverting it;
  // WriteForwardControl does the same in the other direction, so the setting survives a read and a
  // save.
  r.SetNumber(Field::discard, mc.deliver != 0 ? 1 : 0);
  if (!platform::StartsWithNoCase(mc.forwardto, "file:")) {
    r.SetText(Field::forward, mc.forwardto);
    return true;
  }
  // The list is always the mailbox's own send.txt, whatever path the line
  // names: a control line never makes the manager read another file.
  std::vector<std::string> addresses;
  // The number of form fields is passed as the limit, and the loop relies on getting no more
  // addresses than that. A list that cannot be read leaves the fields empty.
  if (common::ReadForwardList(folder, std::size(kForwardFields), addresses)) {
    for (std::size_t i = 0; i < addresses.size(); ++i) r.SetText(kForwardFields[i], addresses[i]);
  }
  return true;
}

bool WriteForwardControl(CgiContext& ctx) {
  const Request& r = ctx.request;
  std::string folder;
  if (!FormFolder(ctx, folder)) return false;
  // With no address there is nothing to forward, so saving means removing the control, and the
  // result is that of the removal.
  if (!HasForwardAddress(r)) return common::RemoveMailboxControl(folder);

  common::MailboxControl mc;
  mc.state = common::ControlState::kForward;
  bool list_form = platform::StartsWithNoCase(r.text(Field::forward), "file:");
  // One address in the first field goes straight into the control line. An entry in a later field,
  // or a first field beginning "file:", switches to the list file, and the control line then names
  // that file.
  for (std::size_t i = 1; i < std::size(kForwardFields); ++i) {
    if (!r.text(kForwardFields[i]).empty()) list_form = true;
  }
  mc.forwardto = list_form ? "file:" + common::ForwardListPath(folder).string() : r.text(Field::forward);
  mc.forwardfrom = common::ForwardFromOfReport(
      static_cast<common::ForwardReport>(r.number(Field::returnfrom)), r.text(Field::returnfromstring));
  mc.datadiscard = r.on(Field::datadiscard) ? 1 : 0;
  // The size counts just when both boxes are on; otherwise its text is ignored, and bad digits
  // there do not stop the save.
  mc.datasize_set = r.on(Field::datadiscard) && r.on(Field::definedata) ? 1 : 0;
  if (mc.datasize_set != 0 && !DataSize(r.text(Field::datasize), mc.datasize)) return false;
  mc.deliver = r.on(Field::discard) ? 1 : 0;
  std::string text;
  // Both files are checked before either is written.
  if (!common::FormatMailboxControl(mc, text)) return false;
  if (list_form) {
    std::vector<std::string> addresses;
    for (Field f : kForwardFields) addresses.push_back(r.text(f));
    // The list is written before the control line that names it, so if it fails the control file
    // is left as it was.
    if (!common::WriteForwardList(folder, addresses)) return false;
  }
  return common::WriteMailboxControl(mc, common::ControlFilePath(folder));
}

bool ReadAutoReplyControl(CgiContext& ctx) {
  Request& r = ctx.request;
  for (Field f : {Field::replysubject, Field::replyfrom, Field::replyto}) r.SetText(f, "");
  for (Field f : {Field::autoreply, Field::echomessage, Field::deleteheader, Field::recordreplies,
                  Field::copyreplies}) {
    r.SetNumber(f, 0);
  }
  std::string folder;
  if (!FormFolder(ctx, folder)) return false;
  common::MailboxControl mc;
  if (common::ReadMailboxControl(mc, common::ControlFilePath(folder)) == 0) return true;
  // A control left by the forwarding form shows the reply as off, though the other values are
  // still copied from it.
  r.SetNumber(Field::autoreply, mc.state == common::ControlState::kReply ? 1 : 0);
  r.SetText(Field::replysubject, DecodeReplySubject(mc.subject));
  r.SetText(Field::replyfrom, mc.replyfrom);
  r.SetText(Field::replyto, mc.replyto);
  r.SetNumber(Field::echomessage, mc.echomessage);
  r.SetNumber(Field::deleteheader, mc.deleteheader);
  r.SetNumber(Field::recordreplies, mc.recordreplies);
  r.SetNumber(Field::copyreplies, mc.copyreplies);
  r.SetNumber(Field::discard, mc.deliver != 0 ? 1 : 0);
  return true;
}

bool WriteAutoReplyControl(CgiContext& ctx) {
  const Request& r = ctx.request;
  std::string folder;
  if (!FormFolder(ctx, folder)) return false;
  // Switching the reply off removes the control, so the subject and addresses posted with the form
  // are not kept.
  if (!r.on(Field::autoreply)) return common::RemoveMailboxControl(folder);

  common::MailboxControl mc;
  mc.state = common::ControlState::kReply;
  // An empty subject stays unset in the record instead of going through the encoder.
  if (!r.text(Field::replysubject).empty()) mc.subject = EncodeReplySubject(r.text(Field::replysubject));
  mc.replyfrom = r.text(Field::replyfrom);
  mc.replyto = r.text(Field::replyto);
  mc.echomessage = r.on(Field::echomessage) ? 1 : 0;
  mc.deleteheader = r.on(Field::deleteheader) ? 1 : 0;
  mc.recordreplies = r.on(Field::recordreplies) ? 1 : 0;
  mc.copyreplies = r.on(Field::copyreplies) ? 1 : 0;
  mc.deliver = r.on(Field::discard) ? 1 : 0;
  return common::WriteMailboxControl(mc, common::ControlFilePath(folder));
}

}  // namespace orvel::usercgi
