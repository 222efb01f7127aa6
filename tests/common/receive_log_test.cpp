/*
 * Checks the receive log through real files. The fixture gives each of its tests a temporary root
 * and spool; the test passes settings to ConfigureReceiveLog, writes with WriteReceiveLog and
 * reads the day's file back through Lines. The log's configuration belongs to the whole process,
 * so a test must configure before it writes, and TearDown replaces the settings before the folder
 * is deleted. The path and stamp helpers are tested apart, with a fixed time.
 */
#include "common/service/receive_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/service/service_frame.h"
#include "platform/files/text_file.h"

namespace orvel::common {
namespace {
namespace fs = std::filesystem;

class ReceiveLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/rlgXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("ORVEL_ROOT", root_.c_str(), 1);
    spool_ = (root_ / "spool").string() + "/";
    // One call makes both folders the tests write to: receivelog for the plain path and
    // receivelog/node1 for the clustered one. The log does not make a missing folder itself, as
    // MissingFolderDropsTheLine shows.
    fs::create_directories(root_ / "spool" / "receivelog" / "node1");
    settings_.spool_root = spool_;
    settings_.enabled = true;
    settings_.computer_name = "node1";
    SetCurrentService(ServiceDefinition{.service_name = "ORVLRS"});
  }
  void TearDown() override {
    // Comes before the removal so that the log no longer holds settings that name this test's
    // folder when the next test starts.
    ConfigureReceiveLog(ReceiveLogSettings{});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Looks up today's file with the settings given, which need not be the ones in force. The read
  // result is not checked; a file that could not be read shows as a wrong line count in the
  // caller.
  std::vector<std::string> Lines(const ReceiveLogSettings& s) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::vector<std::string> lines;
    platform::ReadTextLines(ReceiveLogPath(s, local), lines);
    return lines;
  }

  fs::path root_;
  std::string spool_;
  ReceiveLogSettings settings_;
};

// "[dd/Mon/yyyy:hh:mm:ss], xxxxxxxx, " at the start of a line.
bool HasLogForm(const std::string& line) {
  // In this pattern 9 stands for a digit, A and a for an upper-case and a lower-case letter, f for
  // a lower-case hex digit, and other characters for themselves. "[07/Mar/2009:05:04:03],
  // 00001a2b, " fits, while 00001A2B would not. Only the shape is tested, not whether the date
  // exists.
  const std::string form = "[99/Aaa/9999:99:99:99], ffffffff, ";
  if (line.size() < form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    const char c = line[i];
    switch (form[i]) {
      case '9':
        if (c < '0' || c > '9') return false;
        break;
      case 'A':
        if (c < 'A' || c > 'Z') return false;
        break;
      case 'a':
        if (c < 'a' || c > 'z') return false;
        break;
      case 'f':
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        break;
      default:
        if (c != form[i]) return false;
    }
  }
  return true;
}

TEST(LogTimeFormat, StampAndDayName) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so month 2 is March and the day name becomes 09,
  // 03, 07.
  t.tm_year = 2009 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 5;
  t.tm_min = 4;
  t.tm_sec = 3;
  EXPECT_EQ(LogTimeStamp(t), "07/Mar/2009:05:04:03");
  EXPECT_EQ(LogDayName(t), "090307");
  ReceiveLogSettings s;
  s.spool_root = "/spool/";
  EXPECT_EQ(ReceiveLogPath(s, t), "/spool/receivelog/090307.log");
  // Clustering puts the computer name between the folder and the day file. Without it the name
  // plays no part in the path.
  s.clustering = true;
  s.computer_name = "node1";
  s.folder = "receivepop3";
  EXPECT_EQ(ReceiveLogPath(s, t), "/spool/receivepop3/node1/090307.log");
}

TEST_F(ReceiveLogTest, WritesOneLinePerCallAndNothingWhileOff) {
  ConfigureReceiveLog(settings_);
  WriteReceiveLog(0x1a2b, "EHLO client.example");
  WriteReceiveLog(0, "---- regestry ----");
  const auto lines = Lines(settings_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(HasLogForm(lines[0])) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(", 00001a2b, EHLO client.example")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(", 00000000, ---- regestry ----")) << lines[1];

  ReceiveLogSettings off = settings_;
  off.enabled = false;
  ConfigureReceiveLog(off);
  WriteReceiveLog(1, "not written");
  // Read through settings_, because the path is the same whether the log is on or off; the count
  // must stay at the two earlier lines.
  EXPECT_EQ(Lines(settings_).size(), 2u);

  // While clustering the lines go to the computer's own folder.
  ReceiveLogSettings cluster = settings_;
  cluster.clustering = true;
  ConfigureReceiveLog(cluster);
  WriteReceiveLog(2, "clustered");
  ASSERT_EQ(Lines(cluster).size(), 1u);
  // The plain file still has its two lines, so a clustered line goes to one place and is not
  // written to both.
  EXPECT_EQ(Lines(settings_).size(), 2u);
}

// The day's file stays open between lines; a rotation that moves it away or
// removes it (with its folder made again) loses no later line.
TEST_F(ReceiveLogTest, LinesAfterARotationGoToTheNewFile) {
  ConfigureReceiveLog(settings_);
  WriteReceiveLog(1, "before");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const fs::path day = ReceiveLogPath(settings_, local);
  // A rename does not disturb an open descriptor, so a writer that went on using it would add
  // "after the move" to rotated.log. The check at the end that this file holds just "before" rules
  // that out.
  fs::rename(day, root_ / "rotated.log");
  WriteReceiveLog(2, "after the move");
  // Takes "after the move" away with the new file, which is why a single line is left in the day's
  // file at the end.
  fs::remove(day);
  WriteReceiveLog(3, "after the removal");
  const auto lines = Lines(settings_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("after the removal")) << lines[0];
  std::vector<std::string> rotated;
  platform::ReadTextLines(root_ / "rotated.log", rotated);
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_TRUE(rotated[0].ends_with("before")) << rotated[0];
}

TEST_F(ReceiveLogTest, ThreadsWritingAtOnceLeaveWholeLines) {
  ConfigureReceiveLog(settings_);
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is copied because the loop variable changes while threads run; the payload
    // can be shared by reference since every thread is joined before it goes out of scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) WriteReceiveLog(static_cast<std::uint32_t>(t), payload);
    });
  }
  for (auto& t : threads) t.join();
  const auto lines = Lines(settings_);
  // 4 threads of 200 lines each. A lost or merged line would change this count, and a torn one
  // would break the ending tested below.
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& line : lines) ASSERT_TRUE(line.ends_with(", " + payload)) << line;
}

// A command's lines wait in its batch and go out together, in order and
// each whole, at a flush or at the batch's end; a nested batch adds to the
// outer one; another thread's lines are not held.
TEST_F(ReceiveLogTest, ABatchWritesItsLinesTogether) {
  ConfigureReceiveLog(settings_);
  WriteReceiveLog(1, "before");
  {
    ReceiveLogBatch batch;
    WriteReceiveLog(2, "held one");
    {
      ReceiveLogBatch inner;
      WriteReceiveLog(3, "held two");
    }
    std::thread([] { WriteReceiveLog(9, "other thread"); }).join();
    auto lines = Lines(settings_);
    // Just "before" and the other thread's line are in the file: the end of the inner batch has
    // not written "held two", since the outer batch is still open.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].ends_with("other thread")) << lines[1];
    // Writes what is held without ending the batch, so "held three" below waits again. The held
    // lines land after "other thread" although they were logged earlier: the file follows the
    // order of writing.
    FlushReceiveLog();
    lines = Lines(settings_);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[2].ends_with(", 00000002, held one")) << lines[2];
    EXPECT_TRUE(lines[3].ends_with(", 00000003, held two")) << lines[3];
    WriteReceiveLog(4, "held three");
    EXPECT_EQ(Lines(settings_).size(), 4u);
  }
  const auto lines = Lines(settings_);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(HasLogForm(lines[4])) << lines[4];
  EXPECT_TRUE(lines[4].ends_with(", 00000004, held three")) << lines[4];
  WriteReceiveLog(5, "after");
  EXPECT_EQ(Lines(settings_).size(), 6u);
}

TEST_F(ReceiveLogTest, FailedWriteRaisesTheWarningOnlyWhenAsked) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // A day file that takes no data.
  fs::create_symlink("/dev/full", ReceiveLogPath(settings_, local));
  // /dev/full can be opened, but each write to it fails with ENOSPC, so the failure comes from the
  // write and not from the open.
  ConfigureReceiveLog(settings_);
  WriteReceiveLog(1, "lost");
  std::string events;
  platform::ReadFile(root_ / "log" / "eventlog", events);
  EXPECT_EQ(events.find("receivelog write fail."), std::string::npos);

  ReceiveLogSettings vlog = settings_;
  vlog.report_write_failure = true;
  ConfigureReceiveLog(vlog);
  WriteReceiveLog(1, "lost");
  // A full disk fails every line; the warning comes once an interval.
  for (int i = 0; i < 20; ++i) WriteReceiveLog(1, "lost again");
  platform::ReadFile(root_ / "log" / "eventlog", events);
  const std::string warning = "ORVLRS warning 115 ORVLRS receivelog write fail.";
  const std::size_t first = events.find(warning);
  EXPECT_NE(first, std::string::npos) << events;
  // One warning for 21 failed writes. The silent failure before it must not have used up the
  // interval, or the first search would have found nothing.
  EXPECT_EQ(events.find(warning, first + 1), std::string::npos) << events;
}

TEST_F(ReceiveLogTest, MissingFolderDropsTheLine) {
  ReceiveLogSettings s = settings_;
  s.folder = "nofolder";
  ConfigureReceiveLog(s);
  WriteReceiveLog(1, "dropped");
  // The line is dropped without an exception, and the folder is not created as a side effect.
  EXPECT_FALSE(fs::exists(root_ / "spool" / "nofolder"));
}

}  // namespace
}  // namespace orvel::common
