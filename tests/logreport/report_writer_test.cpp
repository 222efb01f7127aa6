#include "logreport/report_writer.h"

#include <gtest/gtest.h>

#include "common/mailtext/code_page_text.h"
#include "logreport/log_types.h"
#include "test_support.h"

namespace orvel::logreport {
namespace {

using test::ExpectGolden;

std::string Cp932(std::string_view utf8) {
  std::string out;
  common::Utf8ToAcp(utf8, out, utf8.size() * 2 + 2);
  return out;
}

// A work file of one run over all nine types: sections of inlog (with a
// key a client chose), acceptlog, a mode-2 pop3log day, and the usage
// report of /srv/mail/.
const std::vector<std::string> kWork = {
    "/spool/inlog/",
    "261217,3",
    "",
    "From address Lists",
    "<img src=x onerror=alert(1)>,1",
    "taro@example.test,25",
    "",
    "To address Lists",
    "hanako@example.test,3",
    "",
    "/spool/acceptlog/",
    "261217,2",
    "",
    "From address Lists",
    "../x,2",
    "Timekeeper@example.test,1",
    "",
    "/spool/pop3log/",
    "261217,4",
    "",
    "Time",
    "10:20,4",
    "",
    "/srv/mail/*",
    "/srv/mail/,3",
    "",
    "Mailbox",
    "/srv/mail/example.test/taro,79%\t790 byte",
    "/srv/mail/example.test/hanako,80%\t800 byte",
    "/srv/mail/jiro,0%\t0 byte",
};

ReportStyle Style(ReportForm form) {
  ReportStyle style;
  style.form = form;
  style.percent = 80;
  style.mailbox_mark = "/srv/mail/";
  style.section_types = {{"/spool/inlog/", kInLog},
                         {"/spool/acceptlog/", kAcceptLog},
                         {"/spool/pop3log/", kPop3Log},
                         {"/srv/mail/*", kInbox}};
  return style;
}

TEST(ReportWriterTest, ConsoleReports) {
  const std::string html = ReportText(kWork, Style(ReportForm::kHtml));
  ExpectGolden("report_console.html", html);
  const std::string text = ReportText(kWork, Style(ReportForm::kText));
  ExpectGolden("report_console.txt", text);

  // Keys from the logs stay text.
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  // Each section's own title; the usage report's caption ends with BOX.
  EXPECT_NE(html.find(Cp932("<CAPTION>SMTP受信 261217/3 件</CAPTION>")), std::string::npos);
  EXPECT_NE(html.find(Cp932("<CAPTION>接続マシン 261217/2 件</CAPTION>")), std::string::npos);
  EXPECT_NE(html.find(Cp932("<CAPTION>メールボックス使用状況 /srv/mail//3 BOX</CAPTION>")),
            std::string::npos);
  // 79 % green, 80 % grey with a grey bar cell.
  EXPECT_NE(html.find("<TD BGCOLOR=\"#99FF99\"><FONT SIZE=2>/srv/mail/example.test/taro</FONT>"),
            std::string::npos);
  EXPECT_NE(html.find("<TD BGCOLOR=\"#808080\"><FONT SIZE=2>/srv/mail/example.test/hanako</FONT></TD>"
                      "<TD BGCOLOR=\"#808080\"><IMG"),
            std::string::npos);
  // A count of 25 shows three stars; the 80 % mailbox is alerted.
  EXPECT_NE(text.find("taro@example.test        *** (25)\n"), std::string::npos);
  EXPECT_NE(text.find("==== ALERT ===== /srv/mail/example.test/hanako *********"), std::string::npos);
  EXPECT_EQ(text.find("ALERT ===== /srv/mail/example.test/taro"), std::string::npos);
}

// An HTML report of one log type has no BOX caption and no grey rows.
TEST(ReportWriterTest, OneLogTypeHasNoUsageMarks) {
  ReportStyle style;
  style.log_type = kInLog;
  const std::vector<std::string> work(kWork.begin(), kWork.begin() + 10);
  ASSERT_EQ(work.back(), "");
  const std::string html = ReportText(work, style);
  EXPECT_EQ(html.find("BOX"), std::string::npos);
  EXPECT_EQ(html.find("#808080"), std::string::npos);
  EXPECT_NE(html.find("</TABLE>\n<HR><BR>\n"), std::string::npos);
  EXPECT_TRUE(html.ends_with("</BODY>\n</HTML>"));
}

// The quarantine's "Time" list ends without an empty line: the next day's
// folder line starts a section of its own and is never taken for a row.
TEST(ReportWriterTest, AQuarantineTimeListEndsAtTheNextFolderLine) {
  ReportStyle style;
  style.form = ReportForm::kText;
  style.log_type = kVirusLog;
  style.section_types = {{"/spool/viruslog/", kVirusLog}};
  const std::vector<std::string> work = {"/spool/viruslog/", "20240301,2", "", "Time", "10:20,1", "23:50,1",
                                         "/spool/viruslog/", "20240302,1", "", "Time", "00:00,1"};
  const std::string text = ReportText(work, style);
  EXPECT_EQ(text.find("/spool/"), std::string::npos) << text;
  EXPECT_NE(text.find(Cp932(" 20240301/2 件\n")), std::string::npos) << text;
  EXPECT_NE(text.find(Cp932(" 20240302/1 件\n")), std::string::npos) << text;
  EXPECT_NE(text.find("23:50                    * (1)\n\n\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("00:00                    * (1)\n")) << text;
}

TEST(ReportWriterTest, FrontEndReportsInBothLanguages) {
  for (Language language : {Language::kEnglish, Language::kJapanese}) {
    ReportStyle style = Style(ReportForm::kText);  // the front end writes HTML whatever -v says
    style.front_end = true;
    style.language = language;
    const std::string html = ReportText(kWork, style);
    ExpectGolden(language == Language::kEnglish ? "report_front_en.html" : "report_front_ja.html", html);
    EXPECT_EQ(html.find("BOX"), std::string::npos);
    EXPECT_EQ(html.find("data:image"), std::string::npos);
    EXPECT_NE(html.find("<IMG SRC=\"line.gif\" HEIGHT=16 WIDTH=200>25"), std::string::npos);
    // A row holding "Time" has no bar; slot rows have theirs.
    EXPECT_NE(html.find("<FONT SIZE=2>Timekeeper@example.test</FONT></TD><TD></TD>"), std::string::npos);
    EXPECT_NE(html.find("<FONT SIZE=2>10:20</FONT></TD><TD><IMG SRC=\"line.gif\" HEIGHT=16 WIDTH=32>4"),
              std::string::npos);
  }
}

// A count no real log reaches (a forged or damaged line) draws a bounded bar
// in both forms instead of overflowing the width or the run of stars.
TEST(ReportWriterTest, HugeCountsDrawABoundedBar) {
  const std::vector<std::string> work = {
      "/spool/inlog/", "261217,1", "", "From address Lists", "x@example.test,666666666666666666666", ""};
  const std::string html = ReportText(work, Style(ReportForm::kHtml));
  EXPECT_NE(html.find("HEIGHT=16 WIDTH=800000>666666666666666666666"), std::string::npos);
  const std::string text = ReportText(work, Style(ReportForm::kText));
  EXPECT_NE(text.find(std::string(10001, '*') + " (666666666666666666666)"), std::string::npos);
  EXPECT_LT(text.size(), 20000u);
}

TEST(ReportWriterTest, BarImageIsA16By16Gif) {
  const std::string gif = BarImage();
  ASSERT_GE(gif.size(), 10u);
  EXPECT_EQ(gif.substr(0, 6), "GIF89a");
  EXPECT_EQ(static_cast<unsigned char>(gif[6]) | static_cast<unsigned char>(gif[7]) << 8, 16);
  EXPECT_EQ(static_cast<unsigned char>(gif[8]) | static_cast<unsigned char>(gif[9]) << 8, 16);
  EXPECT_EQ(gif.back(), ';');
}

}  // namespace
}  // namespace orvel::logreport
