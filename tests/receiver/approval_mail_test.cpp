// The mails of the approval workflow: the request to the approvers (golden
// files, plain ISO-2022-JP and HTML UTF-8), the hold notice, and the
// notices that command mails get in return.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/mailtext/mime_header.h"
#include "platform/files/atomic_file.h"
#include "receiver/approval_identifier.h"
#include "receiver/approval_notice.h"
#include "receiver/approval_request.h"
#include "receiver/approval_text.h"
#include "tests/platform/file_text.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;

namespace {

using test::ReadAll;
using test::WriteAll;

// Compares with a golden file; ORVEL_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const std::string& name, const std::string& text) {
  const fs::path path = fs::path(ORVEL_RECEIVER_GOLDEN_DIR) / name;
  // Just the first character counts, so "1" and "10" both rewrite the file, while an unset
  // variable, an empty value or "0" leaves it alone. The comparison below runs in either case and
  // after a rewrite reads back what was published.
  if (const char* update = std::getenv("ORVEL_UPDATE_GOLDEN"); update && *update == '1') {
    // ASSERT_TRUE returns from this helper only; the calling test goes on with its own checks.
    ASSERT_TRUE(platform::PublishFile(path, text));
  }
  EXPECT_EQ(text, ReadAll(path)) << "differs from " << path;
}

// The search resumes one byte after each hit, so overlapping hits count too: "\r\n.\r\n.\r\n"
// holds "\r\n.\r\n" twice. Two "." lines in a row are therefore not taken for one.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The order matters: the first entry is the Recipient of the request and the From of the hold
// notice. Request() fills its approvers vector by hand, so both must be changed together.
constexpr const char* kApprovers = "boss@example.test,vice@example.test";

// Held() stores a message, Request() gathers the mail's values from it, and Write() returns the
// finished file as text, so the checks look at the bytes written and not at intermediate values.
// The scratch folder is new for each test.
class ApprovalMailTest : public ::testing::Test {
 protected:
  // A held message as the receiver stores it: trace header, the text as
  // received (dot-stuffed), the terminating line.
  fs::path Held(const std::string& header) {
    const fs::path path = root_.path() / "held.MSG";
    // The caller's header goes in between two fixed fields, so it must consist of whole lines
    // ending in CRLF; otherwise the Date field would run into its last line.
    WriteAll(path, "Received: from client.test by mx.example.test; Thu, 17 Dec 2026 09:00:01 +0900\r\n" +
                       header +
                       "Date: Thu, 17 Dec 2026 09:00:00 +0900\r\n"
                       "Message-ID: <m1@remote.test>\r\n\r\nfirst line\r\n..a stuffed line\r\n.\r\n");
    return path;
  }

  // The sender and the html switch are what the tests vary; raw_subject is left for each test to
  // set, because it is not read from the held file here.
  HeldMessageMail Request(const fs::path& held, const std::string& sender, bool html) {
    HeldMessageMail m;
    m.host = "mx.example.test";
    m.message_name = "B0000000007";
    m.encoded = EncodeApproverList(kApprovers);
    // Message name, "@" and encoded approver list: the form that ParseApprovalIdentifier accepts
    // when "@" is the separator.
    m.identifier = m.message_name + "@" + m.encoded;
    m.sender = sender;
    m.approvers = {"boss@example.test", "vice@example.test"};
    m.date_text = "Thu, 17 Dec 2026 09:00:02 +0900";
    m.html = html;
    m.incoming = html;  // the HTML one is received mail held under MailApprovalRevers
    m.link_address = RequestLinkAddress(sender, "", html, kApprovers);
    common::ReadHeaderField("message-id:", held, m.held_message_id, 1024);
    common::ReadHeaderField("date:", held, m.held_date, 1024);
    common::ReadHeaderField("from:", held, m.held_from, 1024);
    common::ReadHeaderField("subject:", held, m.held_subject, 1024);
    // The stored header has no To field, so the recipients have to be given by hand.
    m.held_recipients = {"hanako@example.test", "team@example.test"};
    return m;
  }

  // A failed write is reported with EXPECT_TRUE because the ASSERT macros cannot be used in a
  // function that returns a value.
  std::string Write(const MailAroundMessage& text, const fs::path& held) {
    const fs::path out = root_.path() / "out.MSG";
    EXPECT_TRUE(WriteMailAround(out, text, held));
    return ReadAll(out);
  }

  test::ScratchRoot root_;
};

TEST_F(ApprovalMailTest, PlainRequestMail) {
  const fs::path held = Held(
      "From: Taro <taro@example.test>\r\n"
      "Subject: =?iso-2022-jp?B?GyRCQmdAWhsoQg==?= plan\r\n");
  HeldMessageMail m = Request(held, "taro@example.test", false);
  m.raw_subject = "=?iso-2022-jp?B?GyRCQmdAWhsoQg==?= plan\nsecond line\n";
  const std::string mail = Write(RequestMailText(m), held);
  // The golden file covers the whole mail. The checks after it do not depend on that file, so they
  // still hold the essential rules when it has just been rewritten.
  ExpectGolden("approval_request_plain.eml", mail);
  // The held message is attached as it is stored, less its "." line.
  EXPECT_NE(mail.find("\r\n\r\nfirst line\r\n..a stuffed line\r\n\r\n------B0000000007"), std::string::npos);
  // The one "." line is the end of the new mail. If the held message kept its own, a reader of the
  // stored file would stop there and lose the closing boundary.
  EXPECT_EQ(Count(mail, "\r\n.\r\n"), 1u);
  EXPECT_TRUE(mail.ends_with("--\r\n\r\n.\r\n"));
}

TEST_F(ApprovalMailTest, HtmlRequestMailEscapesWhatItCarries) {
  const fs::path held = Held(
      "From: \"Q <q>\" & co <x@remote.test>\r\n"
      "Subject: <a href=\"http://evil.test/\">win</a> & more\r\n");
  // The sender carries a quote and a tag of its own, so the addresses are tested for escaping as
  // well as the From and Subject of the held message.
  HeldMessageMail m = Request(held, "\"<i>x\"@remote.test", true);
  m.raw_subject = "<a href=\"http://evil.test/\">win</a> & more\n";
  const std::string mail = Write(RequestMailText(m), held);
  ExpectGolden("approval_request_html.eml", mail);
  // Only the two links of the request are anchors in the HTML part.
  const std::size_t body = mail.find("<html><body>");
  // The count is confined to the HTML part because the attached message keeps its Subject as
  // stored, with a bare "<a " in it. Counting over the whole mail would find that one too.
  const std::string part = mail.substr(body, mail.find("</body></html>") - body);
  EXPECT_EQ(Count(part, "<a "), 2u);
  EXPECT_EQ(Count(part, "<i>"), 0u);
}

TEST_F(ApprovalMailTest, RequestEnvelopeAndSubjectCharset) {
  const fs::path held = Held("Subject: =?UTF-8?B?5aSn5YiH?=\r\n");
  HeldMessageMail m = Request(held, "taro@example.test", false);
  m.raw_subject = "=?UTF-8?B?5aSn5YiH?=\n";
  // The held subject is a UTF-8 encoded word, so the word put before it must be UTF-8 too; for the
  // plain ASCII "plan" of the hold notice it is ISO-2022-JP. The held word itself follows the tab
  // unchanged.
  const std::string mail = Write(RequestMailText(m), held);
  // The subject's word follows the held subject's charset.
  EXPECT_NE(mail.find("Subject: =?utf-8?B?5om/6KqN5L6d6aC8?=(taro@example.test)\t=?UTF-8?B?5aSn5YiH?=\r\n"),
            std::string::npos);
  struct Case {
    RequestEnvelopeSettings settings;
    const char* return_path;
    const char* recipient;
  };
  RequestEnvelopeSettings web_only;
  web_only.web_only = true;
  RequestEnvelopeSettings revers;
  revers.revers = true;
  // The last two settings are copies of revers, so the type, and for type 2 the address, is all
  // that sets them apart from it.
  RequestEnvelopeSettings revers_sender = revers;
  revers_sender.revers_type = 1;
  RequestEnvelopeSettings revers_from = revers;
  revers_from.revers_type = 2;
  revers_from.revers_from = "approval@example.test";
  // The sender is the return path by default. With revers it is empty unless type 1 brings the
  // sender back or type 2 names a fixed address. Only web_only empties the recipient, so that
  // request goes to nobody by mail.
  const Case cases[] = {
      {RequestEnvelopeSettings{}, "Return-path: taro@example.test", "Recipient: boss@example.test"},
      {web_only, "Return-path: ", "Recipient: "},
      {revers, "Return-path: ", "Recipient: boss@example.test"},
      {revers_sender, "Return-path: taro@example.test", "Recipient: boss@example.test"},
      {revers_from, "Return-path: approval@example.test", "Recipient: boss@example.test"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = RequestEnvelopeLines(m, c.settings);
    // The lines are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Message-ID: <B0000000007@mx.example.test>");
    EXPECT_EQ(lines[1], c.return_path);
    EXPECT_EQ(lines[2], c.recipient);
  }
  // The second argument becomes a label in front of the sender's domain: "taro@" + "approve." +
  // "example.test". In the HTML case without a sender the link goes to the whole approver list.
  EXPECT_EQ(RequestLinkAddress("taro@example.test", "approve", false, ""), "taro@approve.example.test");
  EXPECT_EQ(RequestLinkAddress("", "", true, kApprovers), kApprovers);
}

TEST_F(ApprovalMailTest, HoldNoticeNamesTheFirstApprover) {
  const fs::path held = Held("Subject: plan\r\n");
  HeldMessageMail m = Request(held, "taro@example.test", true);
  m.raw_subject = "plan\n";
  const std::string mail = Write(HoldNoticeText(m), held);
  EXPECT_TRUE(
      mail.starts_with("In-Reply-To: <m1@remote.test>\r\nReferences: <m1@remote.test>\r\n"
                       "Subject: =?iso-2022-jp?B?GyRCSl1OMURMQ04bKEIg?=\tplan\r\n"
                       "From: boss@example.test\r\nTo: taro@example.test\r\n"));
  EXPECT_NE(mail.find("Message-Id: <B0000000007.2@mx.example.test>"), std::string::npos);
  // Always plain text, even for an HTML installation.
  EXPECT_NE(
      mail.find("Content-Type: text/plain; charset=\"ISO-2022-JP\"\r\n\r\n" +
                Utf8ToJis("このメールは、（boss@example.test）の承認が必要な為、送信が保留されました。")),
      std::string::npos);
}

// A command mail as a mail program composes it from a link.
fs::path CommandMail(const fs::path& folder) {
  const fs::path path = folder / "command.MSG";
  // Subject and Content-Type are both folded, so a notice that drops a field must drop its
  // continuation line with it. The transfer encoding belongs to this body only and must not reach
  // a notice with another one.
  WriteAll(path,
           "Received: from client.test by mx.example.test\r\nMessage-ID: <c1@example.test>\r\n"
           "From: boss@example.test\r\nTo: taro@example.test\r\n"
           "Subject: approval_B0000000007@x\r\n  continued\r\n"
           "MIME-Version: 1.0\r\nContent-Type: text/plain;\r\n charset=utf-8\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\nRGF0ZTo=\r\n.\r\n");
  return path;
}

TEST_F(ApprovalMailTest, RejectionNoticeAnswersTheHeldMessageAndAttachesBoth) {
  const fs::path held = Held("Subject: plan\r\n");
  ApprovalNotice n;
  n.kind = NoticeKind::kRejected;
  n.actor = "boss@example.test";
  n.date_text = "Thu, 17 Dec 2026 10:00:00 +0900";
  n.command_mail = CommandMail(root_.path());
  n.held_message = held;
  const fs::path out = root_.path() / "notice.MSG";
  ASSERT_TRUE(WriteApprovalNotice(out, n));
  const std::string mail = ReadAll(out);
  // Only the notice's own header is searched below; the attached command mail still holds the very
  // fields that must be absent here.
  const std::string header = mail.substr(0, mail.find("\r\n\r\n"));
  EXPECT_TRUE(
      header.starts_with("In-Reply-To: <m1@remote.test>\r\nReferences: <m1@remote.test>\r\n"
                         "Received: from client.test"));
  // The command mail's own Subject and body fields are not carried over.
  EXPECT_EQ(header.find("approval_"), std::string::npos);
  // A continuation line left without its Subject would become part of whatever field stands before
  // it.
  EXPECT_EQ(header.find("continued"), std::string::npos);
  EXPECT_EQ(header.find("charset=utf-8"), std::string::npos);
  // MIME does not allow base64 as the encoding of a multipart body, so a leftover field would make
  // the notice unreadable.
  EXPECT_EQ(header.find("base64"), std::string::npos);
  // The boundary contains "=", which MIME permits in a parameter value only inside quotes.
  EXPECT_NE(header.find("Subject: =?iso-2022-jp?B?GyRCNVEyPERMQ04bKEI=?=(boss@example.test)\r\n"
                        "Content-Type: multipart/mixed;\r\n\tboundary=\"----VGh1LCAxNyBEZWMgMjAyNiAx"
                        "MDowMDowMCArMDkwMA==\""),
            std::string::npos);
  EXPECT_EQ(Count(mail, "Content-Type: message/rfc822"), 2u);
  // The command mail is attached first and the held message second.
  EXPECT_LT(mail.find("Subject: approval_B0000000007@x"), mail.find("Subject: plan"));
  // The boundary itself starts with four hyphens and a delimiter adds two, hence six in front; the
  // two behind it mark the last one.
  EXPECT_TRUE(mail.ends_with("------VGh1LCAxNyBEZWMgMjAyNiAxMDowMDowMCArMDkwMA==--\r\n\r\n.\r\n"));
}

TEST_F(ApprovalMailTest, ShortNoticeTextsAndTheirFormat) {
  const fs::path command = CommandMail(root_.path());
  struct Case {
    CommandNoticeKind kind;
    const char* proxy;
    const char* stored;  // the registry text, or null for the default
    const char* text;    // what the notice says (UTF-8)
  };
  // Only "%%" and the first "%s" are replaced: "100%% sure: %s and %d %s" keeps its "%d" and
  // second "%s" as plain text, so a stored text cannot ask for values that do not exist.
  // kManagersOnly leaves even the first "%s". An empty proxy turns the kProxySet text into the one
  // for a cleared setting.
  const Case cases[] = {
      {CommandNoticeKind::kAlreadyDone, "", nullptr, "対象の承認処理は既に完了しています。"},
      {CommandNoticeKind::kProxySet, "p@example.test", nullptr,
       "以下のユーザを代理承認者として設定しました。\n'p@example.test'"},
      {CommandNoticeKind::kProxySet, "", nullptr, "代理承認者設定を解除しました。"},
      {CommandNoticeKind::kProxyReport, "p@example.test", "100%% sure: %s and %d %s",
       "100% sure: p@example.test and %d %s"},
      {CommandNoticeKind::kManagersOnly, "", "only %s, 50%%", "only %s, 50%"},
  };
  for (const Case& c : cases) {
    CommandNotice n;
    n.kind = c.kind;
    n.command_mail = command;
    n.proxy = c.proxy;
    const char* stored = c.stored;
    // Takes the place of the registry lookup: a null entry hands back the default text, so both
    // sources run through the same formatting.
    n.text = [stored](std::string_view, std::string_view default_text) {
      return stored != nullptr ? std::string(stored) : std::string(default_text);
    };
    const fs::path out = root_.path() / "short.MSG";
    ASSERT_TRUE(WriteCommandNotice(out, n));
    const std::string mail = ReadAll(out);
    std::string want_body;
    std::string_view text = c.text;
    // Each line is converted by itself, since ISO-2022-JP has to be back in ASCII before a line
    // ends. The last line has no "\n"; without the npos case, nl + 1 would wrap to 0 and the loop
    // would never end.
    while (!text.empty()) {
      const std::size_t nl = text.find('\n');
      want_body += Utf8ToJis(text.substr(0, nl)) + "\r\n";
      text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    // The request code is the first line of the command mail's Subject; the folded "continued" is
    // not part of it.
    EXPECT_NE(mail.find("Content-Type: text/plain; charset=\"ISO-2022-JP\"\r\n\r\n" + want_body +
                        "[Request code] approval_B0000000007@x\r\n\r\n.\r\n"),
              std::string::npos)
        << c.text;
    // The Subject is the notice's; the original's continuation stays with it.
    EXPECT_NE(mail.find("\r\n  continued\r\n"), std::string::npos);
    EXPECT_EQ(mail.find("charset=utf-8"), std::string::npos);
  }
}

TEST_F(ApprovalMailTest, LogFilesAttachedWithoutDotLines) {
  const fs::path log = root_.path() / "261217.txt";
  // The log has bare LF ends and a lone "." line. In the attachment the ends become CRLF and the
  // "." line is left out, as it would end the mail early.
  WriteAll(log, "line one\n.\nline two\n");
  CommandNotice n;
  n.kind = CommandNoticeKind::kLogSent;
  n.command_mail = CommandMail(root_.path());
  n.date_text = "d";
  n.log_files = {log};
  const fs::path out = root_.path() / "log.MSG";
  ASSERT_TRUE(WriteCommandNotice(out, n));
  const std::string mail = ReadAll(out);
  EXPECT_NE(mail.find("Content-Type: text/txt;\r\n\tname=\"261217.txt\"\r\n"
                      "Content-Disposition: attachment;\r\n\tfilename=\"261217.txt\"\r\n\r\n"
                      "line one\r\nline two\r\n"),
            std::string::npos);
  EXPECT_EQ(Count(mail, "\r\n.\r\n"), 1u);
  // None found: the notice says so.
  n.log_files.clear();
  // The same kind with an empty file list gives a text instead of an attachment, and the write
  // still succeeds.
  ASSERT_TRUE(WriteCommandNotice(out, n));
  EXPECT_NE(ReadAll(out).find(Utf8ToJis("指定した履歴は見つかりませんでした。")), std::string::npos);
}

}  // namespace
