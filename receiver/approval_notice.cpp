/*
 * Writes the mails that answer approval commands, each built on the header of the command mail.
 * WriteApprovalNotice makes a multipart mail of a text and attached messages, WriteCommandNotice a
 * short text with log files attached when they were asked for, and WaitListText the list of
 * waiting messages with their action links. Both writers read the command mail's header into
 * memory, then write through MailText into an AtomicFile and commit it as the last step, so a
 * failed write does not replace the target.
 */
#include "receiver/approval_notice.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/mailtext/base64.h"
#include "common/mailtext/code_page_text.h"
#include "common/mailtext/header_reader.h"
#include "common/mailtext/mime_header.h"
#include "common/settings/settings_access.h"
#include "platform/codepage/codepage.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "platform/text/ascii_case.h"
#include "receiver/approval_request.h"
#include "receiver/approval_text.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxHeaderBytes = std::size_t{256} * 1024;
constexpr std::size_t kFieldSize = 1024;
constexpr std::string_view kNoticeKey = "SOFTWARE\\ORVEL\\ROZORIROR";

// A header line of a message file, line end removed, with what the header
// reader makes of it.
struct HeaderLine {
  std::string text;
  common::HeaderLineKind kind = common::HeaderLineKind::kNotField;
  std::string field;  // the name of its field, lower case; empty for a line of no field
};

// The header lines of a message file up to its first empty (or ".") line.
bool ReadHeaderLines(const fs::path& file, std::vector<HeaderLine>& lines) {
  lines.clear();
  platform::UniqueFile in(std::fopen(file.c_str(), "rb"));
  if (!in) return false;
  // Only the lines' kinds and names are wanted; a line of no field is kept
  // and the header goes on.
  common::HeaderReader reader(common::HeaderLimits{0, 0, false});
  std::string line;
  std::size_t total = 0;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, in.get()) != nullptr) {
    line += buffer;
    total += std::string_view(buffer).size();
    // fgets hands over at most 1023 bytes, so a longer line is gathered over several rounds until
    // its line end comes or the limit is reached.
    if (line.back() != '\n' && total < kMaxHeaderBytes) continue;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // At the limit the line in hand is dropped, and the lines before it are still returned as a
    // success.
    if (line.empty() || line == "." || total >= kMaxHeaderBytes) break;
    const common::HeaderLineKind kind = reader.Line(line);
    for (common::HeaderField done; reader.Next(done);) {
    }
    // The name is lowered because the functions below compare it with lower-case literals. The
    // line is moved away here, and the clear() that follows puts it back into a known, empty
    // state.
    lines.push_back({std::move(line), kind, platform::LowerCopy(reader.current_name())});
    line.clear();
  }
  return true;
}

// The command mail's fields that a notice keeps: all but its Subject (given
// to `subject`, which writes what stands in its place), and the fields that
// describe its own body, which the notice does not carry.
void CopyHeaderFields(MailText& mail, const std::vector<HeaderLine>& lines,
                      const std::function<void(std::string_view line, bool first)>& subject) {
  for (const HeaderLine& line : lines) {
    // Continuation lines carry the name of their field too, so a folded Content-Type is left out
    // whole and no stray half of it ends up under another field.
    if (line.field == "content-type" || line.field == "content-transfer-encoding") continue;
    if (line.field == "subject") {
      subject(line.text, line.kind == common::HeaderLineKind::kField);
      continue;
    }
    mail.Line(line.text);
  }
}

bool HasField(const std::vector<HeaderLine>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(), [name](const HeaderLine& line) {
    // Only the line that opens a field counts, not its continuations.
    return line.kind == common::HeaderLineKind::kField && line.field == name;
  });
}

// The first line's text of the first Subject field.
std::string SubjectValue(const std::vector<HeaderLine>& lines) {
  for (const HeaderLine& line : lines) {
    if (line.kind != common::HeaderLineKind::kField || line.field != "subject") continue;
    std::string_view value = std::string_view(line.text).substr(line.text.find(':') + 1);
    // For a value of nothing but blanks the search returns npos; min() then removes the whole
    // value and the result is empty.
    value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
    return std::string(value);
  }
  return {};
}

// Depends on the date text alone: the same text gives the same boundary.
std::string DateBoundary(std::string_view date_text) { return "----" + common::Base64Encode(date_text); }

void MultipartFields(MailText& mail, std::string_view boundary) {
  mail.Line("Content-Type: multipart/mixed;");
  mail.Line("\tboundary=\"" + std::string(boundary) + "\"");
  // This empty line ends the header, so the mail's other fields have to be written before
  // MultipartFields is called.
  mail.Line();
}

std::string_view ApprovalNoticeWord(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::kApproved:
      return "=?iso-2022-jp?B?GyRCPjVHJ0RMQ04bKEI=?=";
    case NoticeKind::kRejected:
      return "=?iso-2022-jp?B?GyRCNVEyPERMQ04bKEI=?=";
    case NoticeKind::kWaitList:
      return "=?iso-2022-jp?B?GyRCPjVHJ0JUJEEwbE13GyhC?=";
    case NoticeKind::kHeldMail:
      return "=?iso-2022-jp?B?GyRCSl1OMUNmJE4lYSE8JWsbKEI=?=";
  }
  return {};
}

// The actor goes into the text unchanged, so the caller passes it in the form the part needs;
// WriteApprovalNotice runs it through TextPart::Value first.
std::string ApprovalNoticeText(NoticeKind kind, const std::string& actor) {
  switch (kind) {
    case NoticeKind::kApproved:
      return "添付のメールは(" + actor + ")によって承認され送信されました。";
    case NoticeKind::kRejected:
      return "添付のメールは(" + actor + ")によって却下され破棄されました。";
    case NoticeKind::kWaitList:
      return "(" + actor + ")の承認待ち一覧";
    case NoticeKind::kHeldMail:
      return "(" + actor + ")が送信した承認待ちメール";
  }
  return {};
}

std::string ReadField(std::string_view name, const fs::path& message) {
  std::string value;
  // The result is not checked; callers go by the value, as WriteApprovalNotice does when it writes
  // References only for a non-empty id.
  common::ReadHeaderField(name, message, value, kFieldSize);
  return value;
}

// The views point at string literals, so a ShortNotice stays valid after ShortNoticeOf returns.
struct ShortNotice {
  std::string_view subject;
  std::string_view value;         // the registry value of its text
  std::string_view default_text;  // in UTF-8
};

ShortNotice ShortNoticeOf(CommandNoticeKind kind, bool with_proxy) {
  switch (kind) {
    case CommandNoticeKind::kAlreadyDone:
      return {"=?iso-2022-jp?B?GyRCQlA+XSROPjVHJz1oTX0kTzR7JEs0ME47JDckRiQkJF4kOSEjGyhC?=", "proxymessage00",
              "対象の承認処理は既に完了しています。"};
    case CommandNoticeKind::kManagersOnly:
      return {"=?iso-2022-jp?B?Qm9zcyBDaGVjayAbJEJNek5yGyhK?=", "proxymessage10",
              "対象の処理はRozo Riror 機能管理者のみが利用できます。"};
    case CommandNoticeKind::kLogSent:
      return {"=?iso-2022-jp?B?Qm9zcyBDaGVjayAbJEJNek5yPGhGQBsoSg==?=", "proxymessage20",
              "Rozo Riror 履歴を取得しました。"};
    case CommandNoticeKind::kLogDeleted:
      return {"=?iso-2022-jp?B?Qm9zcyBDaGVjayAbJEJNek5yOm89fBsoSg==?=", "proxymessage30",
              "Rozo Riror 履歴を削除しました。"};
    case CommandNoticeKind::kProxySet:
      // Of the default texts only those with a proxy hold "%s". WriteCommandNotice knows them by
      // the value names proxymessage40 and proxymessage50, so a name changed here has to change
      // there as well.
      if (with_proxy) {
        return {"=?iso-2022-jp?B?GyRCQmVNfT41Ryc8VEBfRGobKEI=?=", "proxymessage40",
                "以下のユーザを代理承認者として設定しました。\n'%s'"};
      }
      return {"=?iso-2022-jp?B?GyRCQmVNfT41Ryc8VEBfRGobKEI=?=", "proxymessage41",
              "代理承認者設定を解除しました。"};
    case CommandNoticeKind::kProxyReport:
      if (with_proxy) {
        return {"=?iso-2022-jp?B?GyRCQmVNfT41Ryc8VDNORycbKEI=?=", "proxymessage50",
                "以下のユーザが代理承認者として設定されています。\n'%s'"};
      }
      return {"=?iso-2022-jp?B?GyRCQmVNfT41Ryc8VDNORycbKEI=?=", "proxymessage51",
              "代理承認者は設定されていません。"};
  }
  return {};
}

// A notice text as a format with at most the proxy for its argument: "%%"
// is one "%", the first "%s" the proxy (when the text takes one); any other
// "%" stands as it is.
std::string FormatNoticeText(std::string_view text, const std::string* proxy) {
  // The text may come from the registry, so it is expanded by hand and a stray "%" cannot ask for
  // an argument that is not there. With the proxy a@b, "100%% %s %s" gives "100% a@b %s".
  std::string out;
  bool proxy_used = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      if (text[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (text[i + 1] == 's' && proxy != nullptr && !proxy_used) {
        out += *proxy;
        proxy_used = true;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// A log file attached as a text part, its "." lines left out.
void AttachLogFile(MailText& mail, std::string_view boundary, const fs::path& file) {
  const std::string name = file.filename().string();
  Delimiter(mail, boundary);
  mail.Line("Content-Type: text/txt;");
  mail.Line("\tname=\"" + name + "\"");
  mail.Line("Content-Disposition: attachment;");
  mail.Line("\tfilename=\"" + name + "\"");
  mail.Line();
  std::vector<std::string> lines;
  platform::ReadTextLines(file, lines);
  for (const std::string& line : lines) {
    // A line of a single dot ends a message, as it ends the notices written below; one inside a
    // log would cut the notice short.
    if (line != ".") mail.Line(line);
  }
}

// The order matters: if the remaining text cannot be flushed, Commit is not called and no partial
// notice takes the target's place.
bool Commit(platform::AtomicFile& file, MailText& mail) { return mail.Flush() && file.Commit(); }

}  // namespace

bool WriteApprovalNotice(const fs::path& target, const ApprovalNotice& n) {
  std::vector<HeaderLine> header;
  // An unreadable command mail ends the work before the target is touched.
  if (!ReadHeaderLines(n.command_mail, header)) return false;
  platform::AtomicFile file;
  if (!file.Open(target)) return false;
  MailText mail(&file);
  const TextPart part(n.html);
  const std::string boundary = DateBoundary(n.date_text);

  // Without a held message the id stays empty and no References line is written.
  const std::string held_id =
      n.held_message.empty() ? std::string() : ReadField("message-id:", n.held_message);
  if (HasField(header, "message-id")) mail.Line("In-Reply-To: " + held_id);
  if (!held_id.empty()) mail.Line("References: " + held_id);
  // The empty callback drops the command's Subject lines; the notice's own Subject follows.
  CopyHeaderFields(mail, header, [](std::string_view, bool) {});
  mail.Line("Subject: " + std::string(ApprovalNoticeWord(n.kind)) + "(" + n.actor + ")");
  MultipartFields(mail, boundary);

  Delimiter(mail, boundary);
  part.Header(mail);
  part.Japanese(mail, ApprovalNoticeText(n.kind, part.Value(n.actor)));
  // Goes in raw, so the list must already have the form and encoding of this part, as WaitListText
  // gives it when called with the same html setting.
  if (n.kind == NoticeKind::kWaitList) mail.Raw(n.list);
  part.End(mail);

  bool ok = true;
  // A rejection reads the command mail a second time, now with the target open. When both are the
  // same path, this relies on the old file staying in place until Commit.
  if (n.kind == NoticeKind::kRejected) ok = AppendAttachedMessage(mail, boundary, n.command_mail);
  // The append stands to the left of && so that it runs even after an earlier failure; ok still
  // stays false, and the notice is then not committed.
  if (!n.held_message.empty()) ok = AppendAttachedMessage(mail, boundary, n.held_message) && ok;
  for (const fs::path& held : n.attached) ok = AppendAttachedMessage(mail, boundary, held) && ok;
  Delimiter(mail, boundary, /*closing=*/true);
  mail.Line();
  mail.Line(".");
  return ok && Commit(file, mail);
}

std::string WaitListText(const std::vector<WaitListItem>& items, const WaitListSettings& s) {
  const TextPart part(s.html);
  // Has no file behind it: the text is gathered in memory and returned at the end.
  MailText mail;
  for (const WaitListItem& item : items) {
    const std::string subject = ReadField("subject:", item.message);
    mail.Line(std::string(part.Break()));
    // The stored subject is taken as JIS. The HTML list is in UTF-8, so the subject is converted
    // and passed through Value; the plain list is in JIS, so the label is converted instead and
    // the subject stays as it is.
    mail.Line(s.html ? "[題名] " + part.Value(JisToUtf8(subject)) + "<br>" : Utf8ToJis("[題名] ") + subject);
    const std::string date = ReadField("date:", item.message);
    const std::string from = ReadField("from:", item.message);
    // One link serves the three actions of an item: address, date, from and message subject are
    // set once, while label and command subject change in the loop.
    ActionLink link;
    link.address = RequestLinkAddress(item.sender, s.approval_domain, false, {});
    link.mailto_separator = s.mailto_separator;
    link.date = LinkValue(date, s.html, s.code_page);
    link.from = LinkValue(from, s.html, s.code_page);
    link.message_subject = LinkValue(subject, s.html, s.code_page);
    // Changes only the label; the command is "reject_" either way. When no is_local function is
    // given, senders are not tested and the ordinary rejection label is used.
    const bool refuse = s.revers && s.is_local && !s.is_local(item.sender);
    const std::pair<std::string_view, std::string_view> links[] = {
        {"[再送]", "waitlist_"}, {"[承認]", "approval_"}, {refuse ? "[拒否]" : "[却下]", "reject_"}};
    for (const auto& [label, command] : links) {
      link.label = std::string(label);
      // Makes the subject that ParseApprovalCommand later splits again, for example "approval_"
      // followed by the whole identifier.
      link.subject = std::string(command) + item.identifier;
      AppendActionLink(mail, part, link);
    }
    mail.Line((s.html ? std::string("[送信先アドレス]") : Utf8ToJis("[送信先アドレス]")) +
              std::string(part.Break()));
    for (const std::string& r : item.recipients) mail.Line(part.Value(r) + std::string(part.Break()));
  }
  return mail.text();
}

bool WriteCommandNotice(const fs::path& target, const CommandNotice& n) {
  std::vector<HeaderLine> header;
  if (!ReadHeaderLines(n.command_mail, header)) return false;
  const ShortNotice kind = ShortNoticeOf(n.kind, !n.proxy.empty());
  platform::AtomicFile file;
  if (!file.Open(target)) return false;
  MailText mail(&file);
  // Lets the notice's Subject take the place of the first one only: a repeated Subject field is
  // dropped, and a command mail with none gets it after the copied fields.
  bool subject_written = false;
  CopyHeaderFields(mail, header, [&](std::string_view line, bool first) {
    if (!first) {
      mail.Line(line);
    } else if (!subject_written) {
      mail.Line("Subject: " + std::string(kind.subject));
      subject_written = true;
    }
  });
  if (!subject_written) mail.Line("Subject: " + std::string(kind.subject));
  const std::string boundary = DateBoundary(n.date_text);
  const TextPart part(/*html=*/false);
  // Only this kind is multipart. For the others the part's Header call below writes straight into
  // the mail's own header, so nothing before it may end that header.
  if (n.kind == CommandNoticeKind::kLogSent) {
    MultipartFields(mail, boundary);
    Delimiter(mail, boundary);
  }
  part.Header(mail);
  // A text function given by the caller replaces the registry lookup.
  const auto text_of = n.text ? n.text : RegistryNoticeText;
  // For the other texts the proxy is null, and a "%s" in them stays as it stands.
  const bool takes_proxy = kind.value == "proxymessage40" || kind.value == "proxymessage50";
  const std::string text =
      FormatNoticeText(text_of(kind.value, kind.default_text), takes_proxy ? &n.proxy : nullptr);
  // The proxy is already filled in when the text is split, and each line is then converted on its
  // own; the default proxy texts give two lines, the second holding the quoted address.
  for (const std::string& line : platform::SplitLines(text)) part.Japanese(mail, line);
  // Without a subject from the caller, the first line of the command mail's own Subject stands in,
  // still undecoded.
  mail.Line("[Request code] " + (n.subject.empty() ? SubjectValue(header) : n.subject));
  const bool log_kind = n.kind == CommandNoticeKind::kLogSent || n.kind == CommandNoticeKind::kLogDeleted;
  if (log_kind && n.log_files.empty()) part.Japanese(mail, "指定した履歴は見つかりませんでした。");
  if (n.kind == CommandNoticeKind::kLogDeleted) {
    // Only the names are used, so the files may already be gone by now.
    for (const fs::path& f : n.log_files) {
      part.Japanese(mail, f.filename().string() + " を削除しました。");
    }
  }
  if (n.kind == CommandNoticeKind::kLogSent) {
    for (const fs::path& f : n.log_files) AttachLogFile(mail, boundary, f);
    // The closing delimiter belongs to the multipart form alone; the other kinds opened no
    // boundary.
    Delimiter(mail, boundary, /*closing=*/true);
  }
  mail.Line();
  mail.Line(".");
  return Commit(file, mail);
}

std::string RegistryNoticeText(std::string_view value, std::string_view default_text) {
  // A value that cannot be read yields the marker, which no stored text is.
  constexpr std::string_view kMissing = "\x01";
  std::string text = common::GetRegString(kNoticeKey, value, kMissing);
  // The default is used only for the marker; a stored text that is empty is returned empty.
  if (text == kMissing) return std::string(default_text);
  std::u16string wide;
  // The wide text is not used; the conversion only tests whether the stored bytes are UTF-8. Bytes
  // that fail are taken as the local code page, and if that fails too they are returned as they
  // are.
  if (platform::MultiByteToWideChar(platform::kCodePageUtf8, text, wide) != platform::ConvertStatus::kOk) {
    std::string utf8;
    // The size limit allows three UTF-8 bytes for each stored byte, plus a margin: 10 bytes may
    // grow to 46.
    if (common::CodePageToUtf8(platform::kLocalCodePage, text, utf8, text.size() * 3 + 16) > 0) {
      return utf8;
    }
  }
  return text;
}

}  // namespace orvel::receiver
