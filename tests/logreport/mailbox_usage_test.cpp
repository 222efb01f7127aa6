/*
 * Measures mailboxes of known size and checks the usage report and the alerts it sends.
 * GetMailBoxSize is tested alone first. The fixture then builds a spool whose registry mirror
 * names the mail root, six mailboxes below that root and an alert script that records its
 * arguments; Run writes a report and keeps the returned root in mark_, and Calls reads back what
 * the script recorded. Each test gets a fresh fixture, so quotas set in one do not reach another.
 */
#include "logreport/mailbox_usage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "mirror/registry_mirror.h"
#include "test_support.h"

namespace orvel::logreport {
namespace {

using test::Replaced;
using test::ScratchFolder;
using test::WriteText;

constexpr std::string_view kZeb = "SOFTWARE\\TRALM\\ZEB\\";

void WriteBytes(const fs::path& file, std::size_t size) { WriteText(file, std::string(size, 'x')); }

// A mailbox with a size.ctl of 1000 and two messages of 300 bytes: the
// size 600 and the quota 1000; other files and sub-folders as the delivery
// agent counts them.
TEST(MailboxUsageTest, SizeAndOwnQuota) {
  ScratchFolder box;
  WriteText(box.path() / "size.ctl", "1000\r\n");
  WriteBytes(box.path() / "B1.msg", 300);
  WriteBytes(box.path() / "B2.MSG", 300);
  WriteBytes(box.path() / "uid.dat", 5000);
  // A start value that matches no quota on disk shows whether the function wrote to it: size.ctl
  // replaces it with 1000, and without that file the caller's value stays.
  std::uint64_t quota = 5;
  // Both spellings of the extension count, 300 + 300; uid.dat and size.ctl do not.
  EXPECT_EQ(GetMailBoxSize(box.folder(), quota), 600u);
  EXPECT_EQ(quota, 1000u);

  WriteBytes(box.path() / "Sent" / "B3.msg", 100);
  fs::remove(box.path() / "size.ctl");
  quota = 5;
  // The message in the sub-folder is added: 600 + 100.
  EXPECT_EQ(GetMailBoxSize(box.folder(), quota), 700u);
  EXPECT_EQ(quota, 5u);
}

class UsageReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spool_ = scratch_.folder() + "spool/";
    root_ = scratch_.folder() + "mail/";
    ASSERT_EQ(mirror::MirrorCreateKey(spool_, "SOFTWARE\\TRALM\\ZEB"), 0);
    // The report starts at the part before %USERNAME%, which is why mark_ is expected to equal
    // root_.
    ASSERT_EQ(
        mirror::MirrorSetValue(spool_, kZeb, "MailInBoxDir", mirror::kMirrorTypeString, root_ + "%USERNAME%"),
        0);
    // The length is given because the list contains NUL bytes: 10 + 1 for the first name, 12 + 1
    // for the second and 1 to end the list make 25. Example.TEST matches the folder example.test
    // despite its case, so the folders below it are mailboxes of that domain.
    ASSERT_EQ(mirror::MirrorSetValue(spool_, kZeb, "DomainNamesAreLocal", mirror::kMirrorTypeBinary,
                                     std::string_view("other.test\0Example.TEST\0\0", 25)),
              0);
    // With a quota of 1000 the three sizes give 79, 80 and 95 percent, just below, at and above
    // the 80 percent limit.
    WriteBytes(fs::path(root_) / "example.test" / "taro" / "B1.msg", 790);
    WriteBytes(fs::path(root_) / "example.test" / "hanako" / "B1.msg", 800);
    WriteBytes(fs::path(root_) / "example.test" / "jiro" / "B1.msg", 950);
    fs::create_directories(fs::path(root_) / "-rf");
    // Its own quota of 100 outweighs the general one, so 50 bytes are 50 percent.
    WriteText(fs::path(root_) / "big" / "size.ctl", "100");
    WriteBytes(fs::path(root_) / "big" / "B1.msg", 50);
    fs::create_directories(fs::path(root_) / "plain");

    // The alert program notes each call's arguments.
    calls_ = scratch_.folder() + "calls.txt";
    // Appends one bracketed group per argument and ends each call with a newline, so calls add up
    // over several runs within a test.
    WriteText(scratch_.path() / "alert.sh",
              "#!/bin/sh\nprintf '[%s]' \"$@\" >> " + calls_ + "\necho >> " + calls_ + "\n");
    ::chmod((scratch_.path() / "alert.sh").c_str(), 0755);
    WriteText(scratch_.path() / "alert.ini",
              scratch_.folder() + "alert.sh\nadmin@example.test\nline 3\nline 4\n");
  }

  std::string Run(int percent, bool alert) {
    UsageOptions options;
    options.percent = percent;
    options.alert = alert;
    options.alert_ini = scratch_.folder() + "alert.ini";
    std::ostringstream work, console;
    mark_ = WriteUsageReport(spool_, options, work, console);
    return Replaced(work.str(), root_, "ROOT/");
  }

  std::string Calls() {
    std::string text;
    platform::ReadFile(calls_, text);
    return text;
  }

  ScratchFolder scratch_;
  std::string spool_, root_, calls_, mark_;
};

TEST_F(UsageReportTest, RowsPercentagesAndAlerts) {
  // Applies to mailboxes without a size.ctl.
  ASSERT_EQ(mirror::MirrorSetDword(spool_, kZeb, "MailInBoxSize", 1000), 0);
  EXPECT_EQ(Run(80, true),
            "ROOT/*\nROOT/,6\n\nMailbox\n"
            "ROOT/-rf,0%\t0 byte\n"
            "ROOT/big,50%\t50 byte\n"
            "ROOT/example.test/hanako,80%\t800 byte\n"
            "ROOT/example.test/jiro,95%\t950 byte\n"
            "ROOT/example.test/taro,79%\t790 byte\n"
            "ROOT/plain,0%\t0 byte\n");
  EXPECT_EQ(mark_, root_);
  // Once for each mailbox at or over 80 %, with its name, line 2 and the
  // rest of alert.ini as single arguments.
  EXPECT_EQ(Calls(),
            "[hanako@example.test][admin@example.test][line 3\nline 4\n]\n"
            "[jiro@example.test][admin@example.test][line 3\nline 4\n]\n");
}

// A quota of 0 gives "0%" rows and no alert; the quota's high half counts.
TEST_F(UsageReportTest, QuotaZeroAndHighHalf) {
  const std::string none = Run(0, true);
  EXPECT_NE(none.find("ROOT/example.test/jiro,0%\t950 byte\n"), std::string::npos);
  EXPECT_NE(none.find("ROOT/big,50%\t50 byte\n"), std::string::npos);  // its own size.ctl
  // A limit of 0 percent is met by any usage, but without a quota there is nothing to exceed; big
  // is alerted because it has its own.
  EXPECT_EQ(Calls(), "[big][admin@example.test][line 3\nline 4\n]\n");
  ASSERT_EQ(mirror::MirrorSetDword(spool_, kZeb, "MailInBoxSizeHigh", 1), 0);
  const std::string high = Run(0, false);
  EXPECT_NE(high.find("ROOT/example.test/jiro,0%\t950 byte\n"), std::string::npos);
}

// With -p0 every mailbox with a quota is alerted, except one whose name
// would read as an option of the alert program.
TEST_F(UsageReportTest, NameReadingAsAnOptionIsNotHandedOver) {
  // The empty mailbox plain is alerted too, so -rf is left out for its name and not for its size
  // of 0.
  ASSERT_EQ(mirror::MirrorSetDword(spool_, kZeb, "MailInBoxSize", 1000), 0);
  Run(0, true);
  const std::string calls = Calls();
  EXPECT_EQ(calls.find("[-rf]"), std::string::npos) << calls;
  for (const char* name :
       {"[big]", "[hanako@example.test]", "[jiro@example.test]", "[taro@example.test]", "[plain]"}) {
    EXPECT_NE(calls.find(name), std::string::npos) << name;
  }
}

// Without MailInBoxDir the report covers the inbox folder of the spool. The count of 1 shows that
// the mailboxes below root_ are not visited, and with no quota set the row reads 0%.
TEST_F(UsageReportTest, DefaultRootIsTheSpoolInbox) {
  ASSERT_EQ(mirror::MirrorDeleteValue(spool_, kZeb, "MailInBoxDir"), 0);
  WriteBytes(fs::path(spool_) / "inbox" / "taro" / "B1.msg", 10);
  UsageOptions options;
  std::ostringstream work, console;
  EXPECT_EQ(WriteUsageReport(spool_, options, work, console), spool_ + "inbox/");
  EXPECT_EQ(work.str(),
            spool_ + "inbox/*\n" + spool_ + "inbox/,1\n\nMailbox\n" + spool_ + "inbox/taro,0%\t10 byte\n");
}

}  // namespace
}  // namespace orvel::logreport
