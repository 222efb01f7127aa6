/*
 * Builds report mails from fixed values and compares the returned text with exact header and body
 * bytes. One case sends Japanese text and decodes the subject and the attachment back to what went
 * in; another sends ASCII with line breaks planted in the name and subject. Date, message id and
 * boundary are passed in as arguments, so the expected text does not depend on clock or chance. A
 * table of addresses covers the check for plain addresses.
 */
#include "logreport/report_mail.h"

#include <gtest/gtest.h>

#include "common/mailtext/base64.h"
#include "common/mailtext/mime_header.h"
#include "platform/codepage/iso2022jp.h"

namespace orvel::logreport {
namespace {

TEST(ReportMailTest, PlainAddresses) {
  struct {
    const char* address;
    bool plain;
  } cases[] = {
      {"admin@example.test", true},
      {"o'neil+x@example.test", true},
      {"", false},
      {"admin", false},
      {"@example.test", false},
      {"admin@", false},
      {"a@b@example.test", false},
      {"a b@example.test", false},
      {"a@x.test>\r\nBcc: y@z", false},
      {"<a@example.test>", false},
      {"a,b@example.test", false},
      {"\"a\"@example.test", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainAddress(c.address), c.plain) << c.address;
  // 250 letters plus the 7 of "@x.test" make 257 characters. The form is otherwise that of an
  // accepted address, so it is the length that gets it refused.
  EXPECT_FALSE(IsPlainAddress(std::string(250, 'a') + "@x.test"));
}

// Returns the content of the part whose header text is given: from after the next empty line up to
// the next CR LF followed by two hyphens. A header that is not found gives an empty string.
// Content that itself holds CR LF and two hyphens would be cut short there; Base64 text has no
// hyphens.
std::string Body(const std::string& message, std::string_view header) {
  const std::size_t at = message.find(header);
  if (at == std::string::npos) return {};
  const std::size_t start = message.find("\r\n\r\n", at) + 4;
  return message.substr(start, message.find("\r\n--", start) - start);
}

TEST(ReportMailTest, JapaneseMailWithAttachment) {
  ReportMail m;
  m.from = "report@example.test";
  m.name = "集計 \"daily\"";
  m.to = "admin@example.test";
  m.subject = "POP3受信者ログ";
  m.message = "ログが添付されています。";
  m.attachment_name = "Tallyrawin.txt";
  m.attachment = "line 1\nline \x82\xa0\n";
  m.jis = true;
  const std::string text =
      BuildReportMessage(m, "Thu, 17 Dec 2026 06:00:00 +0900", "id1@example.test", "=_b");

  // Header fields: the subject as ISO-2022-JP words that decode to the name.
  const std::size_t subject = text.find("\r\nSubject: ") + 11;
  // 11 is the length of CR LF plus "Subject: ". The value ends where the Date field begins, so
  // this relies on Date coming after Subject.
  const std::string value = text.substr(subject, text.find("\r\nDate:") - subject);
  EXPECT_TRUE(value.starts_with("=?ISO-2022-JP?B?")) << value;
  std::string decoded, prefix;
  common::DecodeMimeHeaderToJis(decoded, 1024, value, prefix);
  std::u16string wide;
  ASSERT_EQ(platform::DecodeIso2022Jp(decoded, wide), platform::ConvertStatus::kOk);
  EXPECT_EQ(wide, u"POP3受信者ログ");
  EXPECT_TRUE(text.starts_with("From: =?ISO-2022-JP?B?")) << text;
  EXPECT_NE(text.find("To: <admin@example.test>\r\n"), std::string::npos);
  EXPECT_NE(text.find("Message-ID: <id1@example.test>\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n\r\n--=_b\r\n"
                      "Content-Type: text/plain; charset=ISO-2022-JP\r\n"),
            std::string::npos);
  // The text part in ISO-2022-JP, back in ASCII before its line end.
  EXPECT_TRUE(Body(text, "charset=ISO-2022-JP\r\n").ends_with("\x1b(B"));
  // The attachment: the report's bytes with CR LF line ends.
  std::string attached;
  const std::string b64 = Body(text, "filename=\"Tallyrawin.txt\"");
  // Base64 turns four characters into at most three bytes, so the encoded length is a sufficient
  // limit for the decoded text.
  common::Base64Decode(b64, attached, b64.size() + 1);
  EXPECT_EQ(attached, "line 1\r\nline \x82\xa0\r\n");
  EXPECT_TRUE(text.ends_with("\r\n--=_b--\r\n"));
}

TEST(ReportMailTest, AsciiNamesAndTextStayReadable) {
  ReportMail m;
  m.from = "report@example.test";
  m.name = "Log \"Report\"\r\nBcc: x@y";
  m.to = "admin@example.test";
  m.subject = "Accept log\r\nBcc: x@y";
  m.message = "Attached log";
  const std::string text = BuildReportMessage(m, "date", "id", "=_b");
  // The quotes inside the name are escaped and its CR LF is dropped, which leaves "Bcc: x@y" as
  // part of the quoted name instead of a header line.
  EXPECT_TRUE(text.starts_with("From: \"Log \\\"Report\\\"Bcc: x@y\" <report@example.test>\r\n")) << text;
  EXPECT_NE(text.find("\r\nSubject: Accept logBcc: x@y\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
  EXPECT_NE(text.find("charset=US-ASCII\r\nContent-Transfer-Encoding: 7bit\r\n\r\nAttached log\r\n--=_b--"),
            std::string::npos);
}

}  // namespace
}  // namespace orvel::logreport
