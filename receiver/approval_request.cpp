/*
 * Builds the two mails about a held message, the approvers' request and the sender's notice, and
 * the request's envelope lines. Each mail text is composed in memory as a head and a tail, split
 * where the held message belongs; WriteMailAround then writes head, held message and tail into one
 * file. The header field and the delimiters of a mail have to use the same boundary, and the added
 * subject word follows the charset of the held message's subject.
 */
#include "receiver/approval_request.h"

#include "common/spool/spool_envelope.h"
#include "platform/files/atomic_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::receiver {

namespace {

// The subject word of a mail in the charset of the held message's subject
// (its first encoded word), ISO-2022-JP otherwise.
struct SubjectWords {
  std::string_view charset_prefix;  // "=?utf-8" ...
  std::string_view request;         // "approval request"
  std::string_view hold_notice;     // "hold notice"
};

constexpr SubjectWords kSubjectWords[] = {
    {"=?utf-7", "=?utf-7?B?K1luK0tqVStkbUR3LQ==?=", "=?utf-7?B?K1Q5MTFXWkFhZCtVLSA=?="},
    {"=?utf-8", "=?utf-8?B?5om/6KqN5L6d6aC8?=", "=?utf-8?B?5L+d55WZ6YCa55+lIA==?="},
    {"=?euc-jp", "=?euc-jp?B?vrXHp7DNzeo=?=", "=?euc-jp?B?yt3OscTMw84=?="},
    {"=?shift_jis", "=?shift_jis?B?j7OURojLl4o=?=", "=?shift_jis?B?lduXr5LKkm0=?="},
};
// Kept out of the table because its empty prefix would match every encoded word tested there.
constexpr SubjectWords kJisWords = {
    "", "=?iso-2022-jp?B?GyRCPjVHJzBNTWobKEI=?=", "=?iso-2022-jp?B?GyRCSl1OMURMQ04bKEIg?="};

// Only the first encoded word counts: when its charset is not in the table, the ISO-2022-JP words
// are used even if a later word has a listed charset. The same holds for a subject without encoded
// words. The reference returned is to a constant with static lifetime.
const SubjectWords& WordsFor(std::string_view raw_subject) {
  const std::size_t word = raw_subject.find("=?");
  if (word != std::string_view::npos) {
    const std::string_view rest = raw_subject.substr(word);
    for (const SubjectWords& w : kSubjectWords) {
      if (platform::StartsWithNoCase(rest, w.charset_prefix)) return w;
    }
  }
  return kJisWords;
}

// "Subject: <word>[(<sender>)]" and the raw subject after a tab, its later
// lines folded with a tab so they stay continuation lines.
void SubjectLine(MailText& mail, std::string_view word, std::string_view comment,
                 std::string_view raw_subject) {
  std::string first = "Subject: " + std::string(word) + std::string(comment);
  std::string_view rest = raw_subject;
  bool first_line = true;
  // With word W, comment (s) and a raw subject of the lines A and B, this writes "Subject: W(s)",
  // a tab and A on one line, then a tab and B on the next. Empty later lines are dropped.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (first_line) {
      mail.Line(first + "\t" + std::string(line));
      first_line = false;
    } else if (!line.empty()) {
      mail.Line("\t" + std::string(line));
    }
  }
  // Still true only for an empty raw subject, which leaves the word and comment alone on the line.
  if (first_line) mail.Line(first);
}

void ReplyFields(MailText& mail, std::string_view message_id) {
  if (message_id.empty()) return;
  mail.Line("In-Reply-To: " + std::string(message_id));
  mail.Line("References: " + std::string(message_id));
}

void MultipartFields(MailText& mail, std::string_view boundary) {
  mail.Line("Content-Type: multipart/mixed;");
  mail.Line("\tboundary=\"" + std::string(boundary) + "\"");
  mail.Line();
}

std::string Boundary(const HeldMessageMail& mail) { return "----" + mail.message_name + mail.encoded; }

ActionLink Link(const HeldMessageMail& mail, std::string_view label, std::string_view command) {
  ActionLink link;
  link.label = std::string(label);
  link.address = mail.link_address;
  link.mailto_separator = mail.mailto_separator;
  // Identifier X1 gives approval_X1 in one link and reject_X1 in the other.
  link.subject = std::string(command) + mail.identifier;
  link.date = LinkValue(mail.held_date, mail.html, mail.code_page);
  link.from = LinkValue(mail.held_from, mail.html, mail.code_page);
  link.message_subject = LinkValue(mail.held_subject, mail.html, mail.code_page);
  return link;
}

// Has to be the last step on `mail`: it adds the opening of the message/rfc822 part and takes all
// text so far as the head. The tail is built in a MailText of its own and carries the closing
// delimiter and the "." line that ends the spool message.
MailAroundMessage Split(MailText& mail, std::string_view boundary) {
  MailAroundMessage out;
  Delimiter(mail, boundary);
  mail.Line("Content-Type: message/rfc822");
  mail.Line();
  out.head = mail.text();
  MailText tail;
  Delimiter(tail, boundary, /*closing=*/true);
  tail.Line();
  tail.Line(".");
  out.tail = tail.text();
  return out;
}

}  // namespace

std::string RequestLinkAddress(std::string_view sender, std::string_view approval_domain, bool revers,
                               std::string_view approvers) {
  // With no sender, only received mail under `revers` gets a link address; otherwise the result is
  // empty too.
  if (sender.empty()) return std::string(revers ? approvers : sender);
  if (approval_domain.empty()) return std::string(sender);
  const std::size_t at = sender.find('@');
  if (at == std::string_view::npos) return std::string(sender);
  return std::string(sender.substr(0, at)) + "@" + std::string(approval_domain) + "." +
         std::string(sender.substr(at + 1));
}

MailAroundMessage RequestMailText(const HeldMessageMail& m) {
  const TextPart part(m.html);
  const std::string boundary = Boundary(m);
  MailText mail;
  ReplyFields(mail, m.held_message_id);
  SubjectLine(mail, WordsFor(m.raw_subject).request, "(" + m.sender + ")", m.raw_subject);
  std::string approvers;
  for (const std::string& a : m.approvers) approvers += (approvers.empty() ? "" : ",") + a;
  mail.Line("From: " + m.sender);
  mail.Line("To: " + approvers);
  mail.Line("Date: " + m.date_text);
  // The .1 here and the .2 in the hold notice keep the Message-Ids of the two mails apart, as both
  // are made from the same message name.
  mail.Line("Message-Id: <" + m.message_name + ".1@" + m.host + ">");
  MultipartFields(mail, boundary);

  Delimiter(mail, boundary);
  part.Header(mail);
  part.Japanese(mail, m.incoming ? "このメールは、添付ファイルの内容について受信承認の可否"
                                 : "このメールは、添付ファイルの内容について送信承認の可否");
  part.Japanese(mail, "を要求するものです。");
  part.Japanese(mail, "可否のアクションは以下のリンクをクリックし、表示された");
  part.Japanese(mail, "メールを送信することで完了します。");
  mail.Line();
  AppendActionLink(mail, part, Link(m, "[承認]", "approval_"));
  AppendActionLink(mail, part, Link(m, m.incoming ? "[拒否]" : "[却下]", "reject_"));
  // The literal is converted to JIS for the plain part only; the HTML part takes it unchanged.
  mail.Line((part.html() ? std::string("[送信先アドレス]") : Utf8ToJis("[送信先アドレス]")) +
            std::string(part.Break()));
  for (const std::string& r : m.held_recipients) mail.Line(part.Value(r));
  if (part.html()) {
    mail.Line("<br>");
    part.End(mail);
  }
  mail.Line();
  return Split(mail, boundary);
}

MailAroundMessage HoldNoticeText(const HeldMessageMail& m) {
  // Plain text whatever the mail's html setting.
  const TextPart part(/*html=*/false);
  const std::string boundary = Boundary(m);
  // front() on an empty list is undefined, hence the empty string. Further approvers are not named
  // in the notice.
  const std::string first_approver = m.approvers.empty() ? std::string() : m.approvers.front();
  MailText mail;
  ReplyFields(mail, m.held_message_id);
  SubjectLine(mail, WordsFor(m.raw_subject).hold_notice, "", m.raw_subject);
  mail.Line("From: " + first_approver);
  mail.Line("To: " + m.sender);
  mail.Line("Date: " + m.date_text);
  mail.Line("Message-Id: <" + m.message_name + ".2@" + m.host + ">");
  MultipartFields(mail, boundary);
  Delimiter(mail, boundary);
  part.Header(mail);
  part.Japanese(mail, "このメールは、（" + first_approver + "）の承認が必要な為、送信が保留されました。");
  mail.Line();
  return Split(mail, boundary);
}

bool WriteMailAround(const std::filesystem::path& target, const MailAroundMessage& text,
                     const std::filesystem::path& held_message) {
  platform::AtomicFile file;
  if (!file.Open(target)) return false;
  MailText mail(&file);
  mail.Raw(text.head);
  // The held file's own "." line would end the spool message before the closing delimiter, so the
  // one in the tail takes its place.
  if (!AppendMessageWithoutDotLine(mail, held_message)) return false;
  mail.Raw(text.tail);
  // Commit runs only after a successful flush, and the earlier returns skip it, so a mail known to
  // be incomplete is not committed.
  return mail.Flush() && file.Commit();
}

std::vector<std::string> RequestEnvelopeLines(const HeldMessageMail& mail, const RequestEnvelopeSettings& s) {
  std::string return_path = mail.sender;
  // web_only wins over revers, whatever the type. With neither set, the sender stays the return
  // path.
  if (s.web_only) {
    return_path.clear();
  } else if (s.revers) {
    return_path = s.revers_type == 0 ? std::string() : s.revers_type == 1 ? mail.sender : s.revers_from;
  }
  std::vector<std::string> lines = {common::MessageIdLine(mail.message_name + "@" + mail.host),
                                    common::ReturnPathLine(return_path)};
  for (const std::string& a : mail.approvers) {
    lines.push_back(common::RecipientLine(s.web_only ? std::string() : a));
  }
  return lines;
}

}  // namespace orvel::receiver
