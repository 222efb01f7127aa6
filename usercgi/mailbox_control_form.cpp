#include "usercgi/mailbox_control_form.h"

#include <system_error>

#include "common/base64.h"
#include "common/line_piece_reader.h"
#include "common/mailbox_file_names.h"
#include "kanji/kanji.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"
#include "usercgi/mailbox_files.h"
#include "usercgi/template_marks.h"

namespace orvel::usercgi {
namespace fs = std::filesystem;

namespace {

constexpr Field kForwardFields[] = {Field::forward,  Field::forward1, Field::forward2, Field::forward3,
                                    Field::forward4, Field::forward5, Field::forward6, Field::forward7,
                                    Field::forward8, Field::forward9};

// The longest encoded subject the reader takes apart (its work buffer).
constexpr std::size_t kSubjectWork = 8191;
constexpr std::string_view kEncodedPrefix = "=?iso-2022-jp?b?";

std::string_view SkipBlanks(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return v;
}

// The value of a "Key=" line (matched by its start, any case), or nullopt.
std::optional<std::string_view> KeyValue(std::string_view line, std::string_view key) {
  if (!platform::StartsWithNoCase(line, key)) return std::nullopt;
  return line.substr(key.size());
}

std::string YesNo(bool on) { return on ? "yes" : "no"; }

std::string DeliveryLines(const Request& r) {
  return "\r\n[Delivery]\r\nDiscard=" + std::string(r.on(Field::discard) ? "no" : "yes") + "\r\n";
}

bool ControlLines(const std::string& folder, std::vector<std::string>& lines) {
  lines.clear();
  return platform::ReadTextLines(MailboxEntry(folder, kControlName), lines);
}

// Every line is read back whole by the delivery agent: the rest of a
// longer one would stand as a line, or a section, of its own.
bool FitsReader(std::string_view text) { return common::LinesFitPieces(text, common::kMailboxLineLength); }

bool RemoveControl(const std::string& folder) {
  std::error_code ec;
  fs::remove(MailboxEntry(folder, kControlName), ec);
  return !ec;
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
  b64 = b64.substr(0, b64.find('?'));
  std::string bytes;
  common::Base64Decode(b64, bytes, kSubjectWork + 1);
  std::string message;
  kanji::CodeConvertString("-s", bytes, message);
  if (bytes.size() > 255) bytes.resize(255);
  return bytes;
}

bool ReadForwardControl(CgiContext& ctx) {
  Request& r = ctx.request;
  r.SetNumber(Field::datadiscard, 0);
  r.SetNumber(Field::definedata, 0);
  r.SetNumber(Field::discard, 0);
  r.SetNumber(Field::returnfrom, 0);
  r.SetText(Field::returnfromstring, "");
  r.SetText(Field::datasize, "0");
  for (Field f : kForwardFields) r.SetText(f, "");
  std::string folder;
  if (!RequestMailboxFolder(ctx, folder)) return false;

  std::vector<std::string> lines;
  ControlLines(folder, lines);
  bool list_file = false;
  for (const std::string& line : lines) {
    if (auto v = KeyValue(line, "ForwardTo=")) {
      const std::string_view value = SkipBlanks(*v);
      if (platform::StartsWithNoCase(value, "file:"))
        list_file = true;
      else
        r.SetText(Field::forward, value);
    } else if (auto v = KeyValue(line, "ForwardFrom=")) {
      r.SetText(Field::returnfromstring, "");
      if (v->empty())
        r.SetNumber(Field::returnfrom, 0);
      else if ((*v)[0] == '*')
        r.SetNumber(Field::returnfrom, 1);
      else if ((*v)[0] == ' ')
        r.SetNumber(Field::returnfrom, 2);
      else {
        r.SetNumber(Field::returnfrom, 3);
        r.SetText(Field::returnfromstring, *v);
      }
    } else if (auto v = KeyValue(line, "Datasize=")) {
      r.SetText(Field::datasize, SkipBlanks(*v));
      r.SetNumber(Field::definedata, 1);
    } else if (auto v = KeyValue(line, "DataDiscard=")) {
      r.SetNumber(Field::datadiscard, platform::StartsWithNoCase(SkipBlanks(*v), "yes") ? 1 : 0);
    } else if (auto v = KeyValue(line, "Discard=")) {
      r.SetNumber(Field::discard, platform::StartsWithNoCase(SkipBlanks(*v), "no") ? 1 : 0);
    }
  }
  // The list is always the mailbox's own send.txt, whatever path the line
  // names: a control line never makes the manager read another file.
  if (list_file) {
    std::vector<std::string> addresses;
    if (platform::ReadTextLines(MailboxEntry(folder, kSendListName), addresses)) {
      for (Field f : kForwardFields) r.SetText(f, "");
      for (std::size_t i = 0; i < addresses.size() && i < std::size(kForwardFields); ++i) {
        r.SetText(kForwardFields[i], addresses[i]);
      }
    }
  }
  return true;
}

bool WriteForwardControl(CgiContext& ctx) {
  const Request& r = ctx.request;
  for (Field f : kForwardFields) {
    if (!IsOneLineValue(r.text(f))) return false;
  }
  for (Field f : {Field::returnfromstring, Field::datasize}) {
    if (!IsOneLineValue(r.text(f))) return false;
  }
  std::string folder;
  if (!RequestMailboxFolder(ctx, folder)) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!HasForwardAddress(r)) return RemoveControl(folder);

  bool list_form = platform::StartsWithNoCase(r.text(Field::forward), "file:");
  for (std::size_t i = 1; i < std::size(kForwardFields); ++i) {
    if (!r.text(kForwardFields[i]).empty()) list_form = true;
  }
  const fs::path send = MailboxEntry(folder, kSendListName);
  const std::string forward_to = list_form ? "file:" + send.string() : r.text(Field::forward);

  std::string text = "[AutoForward]\r\nForwardTo=" + forward_to + "\r\nForwardFrom=";
  switch (r.number(Field::returnfrom)) {
    case 1:
      text += "*";
      break;
    case 2:
      text += " ";
      break;
    case 3:
      text += r.text(Field::returnfromstring);
      break;
    default:
      break;
  }
  text += "\r\n";
  if (r.on(Field::datadiscard)) {
    text += "DataDiscard=yes\r\n";
    if (r.on(Field::definedata)) text += "Datasize=" + r.text(Field::datasize) + "\r\n";
  }
  text += DeliveryLines(r);
  if (!FitsReader(text)) return false;
  if (list_form) {
    std::string list;
    for (Field f : kForwardFields) {
      if (!r.text(f).empty()) list += r.text(f) + "\r\n";
    }
    if (!platform::PublishFile(send, list)) return false;
  }
  return platform::PublishFile(MailboxEntry(folder, kControlName), text);
}

bool ReadAutoReplyControl(CgiContext& ctx) {
  Request& r = ctx.request;
  for (Field f : {Field::replysubject, Field::replyfrom, Field::replyto}) r.SetText(f, "");
  for (Field f : {Field::autoreply, Field::echomessage, Field::deleteheader, Field::recordreplies,
                  Field::copyreplies}) {
    r.SetNumber(f, 0);
  }
  std::string folder;
  if (!RequestMailboxFolder(ctx, folder)) return false;
  std::vector<std::string> lines;
  if (!ControlLines(folder, lines)) return true;
  auto yes = [](std::string_view v) { return platform::StartsWithNoCase(SkipBlanks(v), "yes") ? 1 : 0; };
  for (const std::string& line : lines) {
    if (platform::EqualNoCase(line, "[autoreply]")) {
      r.SetNumber(Field::autoreply, 1);
    } else if (auto v = KeyValue(line, "Subject=")) {
      r.SetText(Field::replysubject, DecodeReplySubject(SkipBlanks(*v)));
    } else if (auto v = KeyValue(line, "ReplyFrom=")) {
      r.SetText(Field::replyfrom, SkipBlanks(*v));
    } else if (auto v = KeyValue(line, "ReplyTo=")) {
      r.SetText(Field::replyto, SkipBlanks(*v));
    } else if (auto v = KeyValue(line, "EchoMessage=")) {
      r.SetNumber(Field::echomessage, yes(*v));
    } else if (auto v = KeyValue(line, "DeleteHeader=")) {
      r.SetNumber(Field::deleteheader, yes(*v));
    } else if (auto v = KeyValue(line, "RecordReplies=")) {
      r.SetNumber(Field::recordreplies, yes(*v));
    } else if (auto v = KeyValue(line, "CopyReplies=")) {
      r.SetNumber(Field::copyreplies, yes(*v));
    } else if (auto v = KeyValue(line, "Discard=")) {
      r.SetNumber(Field::discard, platform::StartsWithNoCase(SkipBlanks(*v), "n") ? 1 : 0);
    }
  }
  return true;
}

bool WriteAutoReplyControl(CgiContext& ctx) {
  const Request& r = ctx.request;
  for (Field f : {Field::replysubject, Field::replyfrom, Field::replyto}) {
    if (!IsOneLineValue(r.text(f))) return false;
  }
  std::string folder;
  if (!RequestMailboxFolder(ctx, folder)) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!r.on(Field::autoreply)) return RemoveControl(folder);

  std::string text = "[autoreply]\r\n";
  if (!r.text(Field::replysubject).empty())
    text += "Subject=" + EncodeReplySubject(r.text(Field::replysubject)) + "\r\n";
  if (!r.text(Field::replyfrom).empty()) text += "ReplyFrom=" + r.text(Field::replyfrom) + "\r\n";
  if (!r.text(Field::replyto).empty()) text += "ReplyTo=" + r.text(Field::replyto) + "\r\n";
  text += "EchoMessage=" + YesNo(r.on(Field::echomessage)) + "\r\n";
  text += "DeleteHeader=" + YesNo(r.on(Field::deleteheader)) + "\r\n";
  text += "RecordReplies=" + YesNo(r.on(Field::recordreplies)) + "\r\n";
  text += "CopyReplies=" + YesNo(r.on(Field::copyreplies)) + "\r\n";
  text += DeliveryLines(r);
  return FitsReader(text) && platform::PublishFile(MailboxEntry(folder, kControlName), text);
}

}  // namespace orvel::usercgi
