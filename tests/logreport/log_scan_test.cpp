/*
 * Builds small spool folders, scans them for a day or a range and compares the report text. Each
 * test fills a scratch folder and hands Scan a step that calls ScanLogDay or ScanLogRange; Scan
 * supplies the ScanRun, collects its output and replaces the scratch path with "SPOOL/", so that
 * the expected text is the same on each run. The two tests covering the three modes compare with
 * golden files, the others with text written here. The first two also list the spool before and
 * after, to show that scanning leaves nothing behind.
 */
#include "logreport/log_scan.h"

#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"

namespace orvel::logreport {
namespace {

using test::ExpectGolden;
using test::Listing;
using test::Replaced;
using test::ScratchFolder;
using test::SetLocalWriteTime;
using test::WriteText;

// An imap4log day as the IMAP4 server writes it, with keys a client chose.
constexpr std::string_view kImapDay =
    "[17/Dec/2026:10:23:45] hanako from 192.0.2.7 LOGIN hanako OK\n"
    "[17/Dec/2026:10:24:00] hanako from 192.0.2.7 SELECT INBOX OK\n"
    "[17/Dec/2026:10:31:02] taro from 2001:db8::5 AUTHENTICATE PLAIN OK\r\n"
    "[17/Dec/2026:10:39:59] Hanako from 2001:db8::5 login Hanako OK\n"
    "[17/Dec/2026:11:02:10] ../x from 192.0.2.9 login ../x NO\n"
    "[17/Dec/2026:11:05:10] <img src=x onerror=alert(1)> from ::ffff:192.0.2.9 LOGIN <img NO\n"
    "[17/Dec/2026:11:06:00] taro from 2001:db8::5 LOGOUT OK\n";

// Quarantined messages: envelopes in both extension cases, a HELO name that
// imitates an address, a message without its file, one of another day.
void MakeQuarantine(const std::string& folder) {
  // The folder must end with a slash, as it is joined by plain concatenation.
  const std::string q = folder + "viruslog/";
  WriteText(q + "B0000000001.rcp",
            "Message-ID: <B0000000001@mx.example.test>\r\nReturn-path: taro@example.test\r\n"
            "Recipient: hanako@example.test\r\nRECIPIENT: jiro@example.test\r\n\r\n"
            "This message was stopped by the filter \"Virus/Scan:Eicar\" at 10:23.\r\n");
  WriteText(q + "B0000000001.msg",
            "Received: from [6.6.6.6] (unverified [192.0.2.7]) by mx.example.test\r\n\tid x\r\n\r\nbody\r\n");
  // Has an empty return path, an empty recipient and a foreign line between two recipients, to pin
  // down how the recipient list is read.
  WriteText(q + "B0000000002.RCP",
            "Message-ID: <B0000000002@mx.example.test>\r\nReturn-path: \r\n"
            "Recipient: <img src=x onerror=alert(1)>@x.test\r\nRecipient: \r\nnot a recipient line\r\n"
            "Recipient: late@example.test\r\n\r\nNo quoted name here.\r\n");
  WriteText(q + "B0000000002.MSG", "Received: from client (unverified [2001:db8::7]) by mx\r\n");
  WriteText(q + "B0000000003.rcp",
            "Message-ID: <B0000000003@mx.example.test>\r\nReturn-path: ../x@example.test\r\n"
            "Recipient: taro@example.test\r\n\r\nfilter \"../x\"\r\n");
  WriteText(q + "B0000000004.rcp",
            "Message-ID: <B0000000004@mx.example.test>\r\nReturn-path: old@example.test\r\n"
            "Recipient: taro@example.test\r\n\r\nfilter \"Old\"\r\n");
  // The write time decides the day and slot of a quarantined message: 10:23 on March 1 is reported
  // as slot 1020 of 20240301. The times are set after the files are written, since writing would
  // move them to the present.
  SetLocalWriteTime(q + "B0000000001.rcp", 2024, 3, 1, 10, 23);
  SetLocalWriteTime(q + "B0000000002.RCP", 2024, 3, 1, 23, 55);
  // Five minutes past midnight puts this message into the next day, in slot 0000.
  SetLocalWriteTime(q + "B0000000003.rcp", 2024, 3, 2, 0, 5);
  // The gap up to March 1 leaves February 29, 2024 as a day without messages, which an open range
  // must still list.
  SetLocalWriteTime(q + "B0000000004.rcp", 2024, 2, 28, 9, 0);
}

// Runs one scan and returns its report. The step is called before Scan returns, so lambdas may
// capture locals of the test by reference.
std::string Scan(const std::function<void(ScanRun&)>& step, CountMode mode, bool clustering,
                 const std::string& spool) {
  std::ostringstream work;
  ScanRun run;
  run.mode = mode;
  run.clustering = clustering;
  // The run only points at the stream, so a step must not keep the run for later use.
  run.work = &work;
  step(run);
  return Replaced(work.str(), spool, "SPOOL/");
}

TEST(LogScanTest, Imap4LogDayInEachMode) {
  ScratchFolder spool;
  WriteText(spool.path() / "imap4log" / "261217.log", kImapDay);
  // Taken after the input is written and before the first scan, so a difference can come only from
  // scanning.
  const std::string before = Listing(spool.path());
  std::string all;
  for (CountMode mode : {kByAddress, kByIp, kByTime}) {
    // The day is given with its century, but the file name has none: 20261217 reads 261217.log.
    // The three reports are joined in loop order, so reordering the modes changes the golden text.
    all += Scan([&](ScanRun& run) { ScanLogDay(run, kImap4Log, spool.folder() + "imap4log/", "20261217"); },
                mode, false, spool.folder());
  }
  ExpectGolden("imap4log_day.txt", all);
  // Keys such as "../x" are counted in memory: nothing new below the spool.
  EXPECT_EQ(Listing(spool.path()), before);
}

TEST(LogScanTest, QuarantineDayInEachMode) {
  ScratchFolder spool;
  MakeQuarantine(spool.folder());
  const std::string before = Listing(spool.path());
  std::string all;
  for (CountMode mode : {kByAddress, kByIp, kByTime}) {
    // Of the four messages, 20240301 covers the first two; the others lie on March 2 and February
    // 28.
    all += Scan([&](ScanRun& run) { ScanLogDay(run, kVirusLog, spool.folder() + "viruslog/", "20240301"); },
                mode, false, spool.folder());
  }
  ExpectGolden("viruslog_day.txt", all);
  EXPECT_EQ(Listing(spool.path()), before);
}

// A range of March 1 to 2, 2024 scans both days; without bounds the walk
// runs from the first to the last day on which a message was quarantined.
TEST(LogScanTest, QuarantineRange) {
  ScratchFolder spool;
  MakeQuarantine(spool.folder());
  const std::string folder = spool.folder() + "viruslog/";
  const std::string range =
      Scan([&](ScanRun& run) { ScanLogRange(run, kVirusLog, folder, "20240301", "20240302"); }, kByTime,
           false, spool.folder());
  // Each day has its own section with its count, and the total closes the range: 2 + 1 = 3.
  EXPECT_EQ(range,
            "SPOOL/viruslog/\n20240301,2\n\nTime\n1020,1\n2350,1\n"
            "SPOOL/viruslog/\n20240302,1\n\nTime\n0000,1\nTotal: 3\n");
  // From February 28 to March 2 the days count 1, 0, 2 and 1, which makes 4.
  const std::string open = Scan([&](ScanRun& run) { ScanLogRange(run, kVirusLog, folder, "", ""); }, kByTime,
                                false, spool.folder());
  for (const char* day : {"\n20240228,1\n", "\n20240229,0\n", "\n20240301,2\n", "\n20240302,1\n"}) {
    EXPECT_NE(open.find(day), std::string::npos) << day;
  }
  EXPECT_TRUE(open.ends_with("Total: 4\n")) << open;
  // The lower bound lies after the last message, so there is no day section, just the total.
  const std::string none = Scan([&](ScanRun& run) { ScanLogRange(run, kVirusLog, folder, "20240303", ""); },
                                kByTime, false, spool.folder());
  EXPECT_EQ(none, "Total: 0\n");
}

// While clustering, a range takes the daily files of every computer's
// sub-folder, each section naming its computer; the bounds drop the
// century and include both ends.
TEST(LogScanTest, ClusteredRangeOverComputerFolders) {
  ScratchFolder spool;
  const std::string line =
      "B1@mx sent on [01/Mar/2024:10:00:00] to  example.test from a@x.test to b@example.test\n";
  // Lies exactly on the lower bound, as 20240301 without its century is 240301.
  WriteText(spool.path() / "outlocallog" / "alpha" / "240301.log", line);
  // One day past the upper bound, so alpha keeps a single section.
  WriteText(spool.path() / "outlocallog" / "alpha" / "240315.LOG", line);
  // Lies on the upper bound and holds two lines, so the total is 1 + 2 = 3.
  WriteText(spool.path() / "outlocallog" / "beta" / "240314.log", line + line);
  WriteText(spool.path() / "outlocallog" / "beta" / "240229.log", line);
  // The day is inside the range, yet the report has no section for a folder named "from" and its
  // line is not in the total.
  WriteText(spool.path() / "outlocallog" / "from" / "240305.log", line);
  const std::string text = Scan(
      [&](ScanRun& run) {
        ScanLogRange(run, kOutLocalLog, spool.folder() + "outlocallog/", "20240301", "20240314");
      },
      kByAddress, true, spool.folder());
  EXPECT_EQ(text,
            "SPOOL/outlocallog/alpha/\n240301(alpha),1\n\nFrom address Lists\na@x.test,1\n\n"
            "To address Lists\nb@example.test,1\n\n"
            "SPOOL/outlocallog/beta/\n240314(beta),2\n\nFrom address Lists\na@x.test,2\n\n"
            "To address Lists\nb@example.test,2\n\nTotal: 3\n");
}

// A missing file gives the count 0 and empty lists; a day that would lead
// out of the folder reads nothing.
TEST(LogScanTest, MissingFileAndDayOutsideTheFolder) {
  ScratchFolder spool;
  WriteText(spool.path() / "secret.log", "[17/Dec/2026:10:23:45] a from 1.2.3.4 LOGIN a OK\n");
  const std::string folder = spool.folder() + "imap4log/";
  EXPECT_EQ(Scan([&](ScanRun& run) { ScanLogDay(run, kImap4Log, folder, "20261217"); }, kByAddress, false,
                 spool.folder()),
            "SPOOL/imap4log/\n261217,0\n\nFrom address Lists\n\n");
  // The first two characters are dropped as a century, so the heading shows "/../secret" with the
  // count 0.
  EXPECT_EQ(Scan([&](ScanRun& run) { ScanLogDay(run, kImap4Log, folder, "20/../secret"); }, kByAddress, false,
                 spool.folder()),
            "SPOOL/imap4log/\n/../secret,0\n\nFrom address Lists\n\n");
}

}  // namespace
}  // namespace orvel::logreport
