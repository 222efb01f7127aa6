// The text of a delivery report: each form byte for byte against its golden
// file, the Status field for the replies servers give, the quotation of the
// failed message and the boundary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/mailtext/base64.h"
#include "delivery/report.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"

namespace orvel::delivery {
namespace {

// Checks the text that ReportText, ReportStatus, QuoteMessage and the boundary functions build
// from literal inputs. RemoteRefusal fills a ReportContent that the ReportText tests then change
// field by field, and QuoteMessage turns kStored into the quotation passed along with it. The date
// is fixed and feeds the boundary too, so a report comes out the same on each run and can be
// compared with a file. ExpectGolden reads those files, or rewrites them first when the
// environment asks. Status, quotation and boundary are also tested directly, mostly by tables of
// input and expected result.
constexpr char kDate[] = "Mon, 02 Jan 2006 15:04:05 +0900";

// A remote refusal with a two-line reply, quoting a stored message with a
// dot-stuffed line.
ReportContent RemoteRefusal(ReportForm form) {
  ReportContent c;
  c.form = form;
  c.from = "postmaster@example.com";
  c.to = "taro@example.com";
  c.date = kDate;
  c.message_id = "B0000000007-E002@mail.example.com";
  c.boundary = MakeBoundaryAt(kDate, "example.com");
  c.failed_recipient = "nobody@remote.example";
  // In an SMTP reply a hyphen after the code announces another line and a blank marks the last
  // one, so this is one reply, not two.
  c.answer =
      "550-5.1.1 The account that you tried to reach does not exist.\r\n"
      "550 5.1.1 Please check the address.\r\n";
  c.reporting_mta = "mail.example.com";
  c.queue_id = "B0000000007";
  c.original_sender = "taro@example.com";
  c.arrival_date = "Mon, 02 Jan 2006 15:00:00 +0900";
  c.final_recipient = "nobody@remote.example";
  c.remote_mta = "mx.remote.example";
  return c;
}

// In stored form: the line beginning with a dot already has its dot doubled, and a lone "." line
// ends the message.
const char kStored[] =
    "Received: from client by mail.example.com\r\n"
    "From: taro@example.com\r\n"
    "To: nobody@remote.example\r\n"
    "Subject: hello\r\n"
    "\r\n"
    "first line\r\n"
    "..a line that began with a dot\r\n"
    ".\r\n";

// Compares with a golden file; ORVEL_UPDATE_GOLDEN=1 rewrites it instead.
void ExpectGolden(const std::string& name, const std::string& text) {
  const std::string path = std::string(ORVEL_DELIVERY_GOLDEN_DIR) + "/" + name;
  // Looks at the first character only, so "0" or an empty value still just compares. After a
  // rewrite the code goes on to read the file back, which checks the new file as well.
  if (const char* update = std::getenv("ORVEL_UPDATE_GOLDEN"); update && *update == '1') {
    ASSERT_TRUE(platform::PublishFile(path, text));
  }
  std::string golden;
  // A failed ASSERT returns from this helper only, so the caller still goes on to its next form.
  ASSERT_TRUE(platform::ReadFile(path, golden)) << path;
  EXPECT_EQ(text, golden) << "the report differs from " << path;
}

TEST(ReportText, EachFormMatchesItsGoldenFile) {
  const QuotedMessage quoted = QuoteMessage(kStored);
  ExpectGolden("report_plain.eml", ReportText(RemoteRefusal(ReportForm::kPlain), quoted));
  ExpectGolden("report_mixed.eml", ReportText(RemoteRefusal(ReportForm::kMixed), quoted));
  ExpectGolden("report_delivery_status.eml", ReportText(RemoteRefusal(ReportForm::kDeliveryStatus), quoted));
}

// What every form shares: CR LF line ends only, one "." line at the very
// end, generated lines that begin with "." doubled.
TEST(ReportText, StoredFormInEveryForm) {
  ReportContent c = RemoteRefusal(ReportForm::kPlain);
  // The recipient stands on a line of its own in the report, so its leading dot has to come out
  // doubled.
  c.failed_recipient = ".dot@remote.example";
  for (ReportForm form : {ReportForm::kPlain, ReportForm::kMixed, ReportForm::kDeliveryStatus}) {
    c.form = form;
    const std::string text = ReportText(c, QuoteMessage(kStored));
    SCOPED_TRACE(static_cast<int>(form));
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
      }
      if (text[i] == '\r') {
        ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
      }
    }
    ASSERT_TRUE(text.ends_with("\r\n.\r\n"));
    // The ASSERT above guarantees at least the five characters subtracted here. As find gives the
    // first match, equality proves there is no earlier one, such as the "." line that ends kStored
    // copied along with the quotation.
    EXPECT_EQ(text.find("\r\n.\r\n"), text.size() - 5) << "a \".\" line before the end";
    EXPECT_NE(text.find("\r\n..dot@remote.example\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n..a line that began with a dot\r\n"), std::string::npos)
        << "stored lines as stored";
  }
}

// A list refusal: the subject names the list, the text is the reason as it
// stands, and without a reply code the status is 5.2.4; the To line is
// left out for nobody.
TEST(ReportText, ListRefusalAndMissingFields) {
  ReportContent c = RemoteRefusal(ReportForm::kDeliveryStatus);
  c.list_refusal = true;
  c.list_name = "news";
  c.to = " ";
  // The reason has bare LF line ends; the expected text below has CR LF.
  c.answer =
      "'taro@example.com' is not the moderator of the 'news@example.com' list.\n"
      "Sorry, only the moderator may send mail to this list.\n";
  c.arrival_date.clear();
  c.remote_mta.clear();
  const std::string text = ReportText(c, QuoteMessage(kStored));
  EXPECT_TRUE(text.starts_with("Subject: Your message to the news mailing list\r\n"));
  // Cuts at the first blank line, keeping the last field's CR LF. The quoted message has a To line
  // of its own, so searching the whole report would find that one.
  const std::string header = text.substr(0, text.find("\r\n\r\n") + 2);
  EXPECT_EQ(header.find("\r\nTo:"), std::string::npos);
  EXPECT_EQ(text.find("Arrival-Date:"), std::string::npos);
  EXPECT_EQ(text.find("Remote-MTA:"), std::string::npos);
  EXPECT_NE(
      text.find("Content-Type: text/plain\r\n\r\n'taro@example.com' is not the moderator of the "
                "'news@example.com' list.\r\nSorry, only the moderator may send mail to this list.\r\n\r\n"),
      std::string::npos);
  EXPECT_NE(text.find("Status: 5.2.4\r\n"), std::string::npos);
  // In the field the second line of the reason begins with a blank, which makes it a continuation
  // and not a new field.
  EXPECT_NE(
      text.find("Diagnostic-Code: X-Orvel; 'taro@example.com' is not the moderator of the "
                "'news@example.com' list.\r\n Sorry, only the moderator may send mail to this list.\r\n"),
      std::string::npos);
}

TEST(ReportText, NoLineEndOrControlCharacterFromOutsideBreaksTheHeader) {
  ReportContent c = RemoteRefusal(ReportForm::kDeliveryStatus);
  c.to = "taro@example.com\r\nBcc: victim@example.net";
  c.final_recipient = "x@remote.example\r\nAction: delivered";
  const std::string text = ReportText(c, QuoteMessage(kStored));
  // Looks for the field name at the start of a line; the same words inside the To value would do
  // no harm.
  EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
  EXPECT_EQ(text.find("\r\nAction: delivered"), std::string::npos);
  EXPECT_NE(text.find("\r\nAction: failed\r\n"), std::string::npos);
}

TEST(ReportStatus, WholeEnhancedCodeOrTheFallbacks) {
  struct Case {
    const char* answer;
    bool list;
    const char* status;
  };
  // An enhanced code counts only if it is of class 4 or 5, has three parts of at most three digits
  // and is followed by a blank or the end of the text. Otherwise a reply code gives 5.0.0, even
  // 451, and a text without one gives 5.4.4, or 5.2.4 for a list refusal.
  const Case cases[] = {
      {"550 5.1.1 User unknown\r\n", false, "5.1.1"},
      {"550 5.7.26 Unauthenticated email is not accepted\r\n", false, "5.7.26"},
      {"550-5.7.26 first line\r\n550 5.7.26 last line\r\n", false, "5.7.26"},
      {"452 4.2.2 Mailbox full\r\n", false, "4.2.2"},
      {"554 5.123.456\r\n", false, "5.123.456"},
      {"550 5.1234.1 too many digits\r\n", false, "5.0.0"},
      {"550 5.1 half a code\r\n", false, "5.0.0"},
      {"550 2.0.0 a success class\r\n", false, "5.0.0"},
      {"550 5.1.1; no blank after it\r\n", false, "5.0.0"},
      {"554 refused\r\n", false, "5.0.0"},
      {"451 mailbox folder is not usable\r\n", false, "5.0.0"},
      {"550", false, "5.0.0"},
      {"550 5.1.1", false, "5.1.1"},
      {"Unable to deliver to destination domain\n> Cannot resolve x.test\n", false, "5.4.4"},
      {"", false, "5.4.4"},
      {"'a@b' is not a member or moderator of the 'l@b' list.\n", true, "5.2.4"},
      // The caller decides what a list refusal is; a reply keeps its code.
      {"550 5.7.1 not a moderator here\r\n", true, "5.7.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportStatus(c.answer, c.list), c.status) << c.answer;
}

TEST(ReportText, DiagnosticCodeFollowsTheKindOfReason) {
  struct Case {
    const char* answer;
    const char* field;
  };
  // A reason that starts with a reply code is typed smtp, other text X-Orvel. A missing final line
  // end is supplied.
  const Case cases[] = {
      {"550 5.1.1 User unknown\r\n", "Diagnostic-Code: smtp; 550 5.1.1 User unknown\r\n"},
      {"Unable to deliver to destination domain\n> Cannot resolve x.test\n",
       "Diagnostic-Code: X-Orvel; Unable to deliver to destination domain\r\n > Cannot resolve x.test\r\n"},
      {"Unable to connect\r\nno final line end",
       "Diagnostic-Code: X-Orvel; Unable to connect\r\n no final line end\r\n"},
  };
  for (const Case& c : cases) {
    ReportContent content = RemoteRefusal(ReportForm::kDeliveryStatus);
    content.answer = c.answer;
    EXPECT_NE(ReportText(content, {}).find(c.field), std::string::npos) << c.answer;
  }
}

std::string Lines(int count, const std::string& line = "line") {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

TEST(QuoteMessage, AtMost151LinesCountingLongLinesByPiece) {
  struct Case {
    std::string name;
    std::string text;
    // Counts entries, not pieces: 1200 characters make pieces of 511, 511 and 178, which use up
    // three of the 151, so 148 short lines still fit and the result has 149 entries.
    std::size_t lines;
    std::size_t last_size;
    // True only if the lone dot was reached. With exactly 151 lines the limit stops the reading
    // before it, so the flag stays false.
    bool ended;
  };
  const std::string long_line(1200, 'x');  // three pieces of 511
  const Case cases[] = {
      {"short message", "a\r\nb\r\n.\r\n", 2, 1, true},
      {"exactly 151", Lines(151) + ".\r\n", 151, 4, false},
      {"longer", Lines(300) + ".\r\n", 151, 4, false},
      {"LF line ends", "a\nb\n.\n", 2, 1, true},
      {"no final line end", "a\r\nlast", 2, 4, false},
      {"a lone dot without line end ends it too", "a\r\n.", 1, 1, true},
      {"long lines count per piece", long_line + "\r\n" + Lines(200), 149, 4, false},
      {"a long line at the end is cut", Lines(150) + long_line + "\r\n", 151, 511, false},
      {"a text that is one huge line", std::string(200000, 'y'), 1, std::size_t{151} * 511, false},
      {"empty", "", 0, 0, false},
      {"a CR inside a line", "a\rb\r\nlast\r", 2, 5, false},
  };
  for (const Case& c : cases) {
    const QuotedMessage q = QuoteMessage(c.text);
    EXPECT_EQ(q.lines.size(), c.lines) << c.name;
    // Calling back() on an empty vector is undefined, and the "empty" case yields no lines.
    if (!q.lines.empty()) {
      EXPECT_EQ(q.lines.back().size(), c.last_size) << c.name;
    }
    EXPECT_EQ(q.ended, c.ended) << c.name;
  }
  // The long line stays whole; a CR inside a line is no line end.
  EXPECT_EQ(QuoteMessage(long_line + "\r\n").lines.front(), long_line);
  // Each stray CR becomes a blank, also at the end of the text, which is why "last" has five
  // characters in the table above.
  EXPECT_EQ(QuoteMessage("a\rb\r\nlast\r").lines, (std::vector<std::string>{"a b", "last "}));
}

std::string Decoded(std::string_view text) {
  std::string out;
  common::Base64Decode(text, out, text.size() + 1);
  return out;
}

TEST(Boundary, DateAndDomainInBase64AndNeverInTheText) {
  const std::string boundary = MakeBoundaryAt(kDate, "example.com");
  ASSERT_TRUE(boundary.starts_with("----"));
  EXPECT_EQ(Decoded(boundary.substr(4)), std::string(kDate) + "example.com");

  // This boundary has no date passed in, so only its domain end can be foretold.
  std::string now;
  MakeBoundary("example.com", now);
  EXPECT_TRUE(Decoded(now.substr(4)).ends_with("example.com"));

  // A quoted line or another text's line that would end the part changes
  // it, and the report writes the changed one.
  EXPECT_EQ(UnusedBoundary(boundary, QuoteMessage(kStored), {"550 x"}), boundary);
  const QuotedMessage tricky = QuoteMessage("Subject: x\r\n\r\n--" + boundary + "--\r\n");
  const std::string other = UnusedBoundary(boundary, tricky, {"550 x"});
  EXPECT_NE(other, boundary);
  // The clash is now in the second of the other texts, after its first line. The same replacement
  // is expected, so it does not depend on where the clash was found.
  EXPECT_EQ(UnusedBoundary(boundary, {}, {"550 x", "550 x\r\n--" + boundary + "\r\n"}), other);
  ReportContent c = RemoteRefusal(ReportForm::kMixed);
  // Placed on its own line, this recipient would read as a delimiter. ReportText has to notice
  // that itself and use the changed boundary both in the header and in the closing line.
  c.failed_recipient = "--" + boundary;
  const std::string text = ReportText(c, {});
  EXPECT_NE(text.find("boundary=\"" + other + "\""), std::string::npos);
  EXPECT_NE(text.find("\r\n--" + other + "--\r\n"), std::string::npos);
}

}  // namespace
}  // namespace orvel::delivery
