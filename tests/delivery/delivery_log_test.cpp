// The line forms of outlog, outlocallog and faillog, which the log analyzer
// and the web user manager read, and the daily (or hourly) file names.
#include "delivery/delivery_log.h"

#include <ctime>

#include "tests/delivery/spool_fixture.h"

namespace orvel::delivery::test {
namespace {

class Logs : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    settings().mail_outlog_enabled = 1;
    settings().mail_send_locallog_enabled = 1;
    settings().mail_faillog_enabled = 1;
    CreateSpoolFolders();
  }
  // The one line of the single file of a log folder.
  std::string OnlyLine(const std::string& folder) {
    const std::vector<std::string> files = Files(folder);
    EXPECT_EQ(files.size(), 1u) << folder;
    if (files.size() != 1) return {};
    std::string text;
    platform::ReadFile(spool(folder) + files.front(), text);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);  // log files end lines with LF only
    return text;
  }
  RcpInfo Record() {
    RcpInfo rcp;
    rcp.mMsgId = "B0000000001@host.test";
    rcp.mQueueId = "B0000000001";
    rcp.mServer = "mx.remote.test";
    rcp.mFrom = "s@origin.test";
    rcp.mTo = "a@remote.test";
    return rcp;
  }
};

// The line with its time stamp "[dd/Mmm/yyyy:hh:mm:ss]" replaced by
// "[stamp]"; the line unchanged when the stamp has another shape.
std::string MaskStamp(const std::string& line) {
  const std::size_t open = line.find(" on [");
  if (open == std::string::npos || line.size() < open + 5 + 21) return line;
  const std::string stamp = line.substr(open + 5, 20);
  const char* shape = "99/Aaa/9999:99:99:99";
  for (std::size_t i = 0; i < 20; ++i) {
    const char c = stamp[i], k = shape[i];
    const bool ok = k == '9'   ? (c >= '0' && c <= '9')
                    : k == 'A' ? (c >= 'A' && c <= 'Z')
                    : k == 'a' ? (c >= 'a' && c <= 'z')
                               : c == k;
    if (!ok) return line;
  }
  if (line[open + 25] != ']') return line;
  return line.substr(0, open + 4) + "[stamp]" + line.substr(open + 26);
}

TEST_F(Logs, LineForms) {
  RcpInfo rcp = Record();
  rcp.mSentTo = "a@remote.test b@remote.test ";
  outlog(rcp);
  EXPECT_EQ(MaskStamp(OnlyLine("outlog")),
            "B0000000001@host.test sent on [stamp] to  mx.remote.test from s@origin.test to "
            "a@remote.test b@remote.test\n");
  rcp.mFrom.clear();  // null sender: "-" in the sent logs, empty in faillog
  outlocallog(rcp);
  EXPECT_EQ(MaskStamp(OnlyLine("outlocallog")),
            "B0000000001@host.test sent on [stamp] to  mx.remote.test from - to a@remote.test\n");
  rcp.mAnswer = "550 no such user\r\n> second line\r\n";
  faillog(rcp);
  EXPECT_EQ(MaskStamp(OnlyLine("faillog")),
            "B0000000001@host.test send fail on [stamp] from  to a@remote.test [550 no such user]\n");
  EXPECT_EQ(rcp.mAnswer, "550 no such user");
}

// The day's file stays open between lines: a rotation that moves it away
// loses no later line. A file that takes no data raises the log's warning
// only with VLog; a log that cannot be opened loses its line silently.
TEST_F(Logs, RotationAndFailures) {
  RcpInfo rcp = Record();
  const auto events = [&] {
    std::string text;
    platform::ReadFile(root_ / "log" / "eventlog", text);
    return text;
  };
  const auto today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
  };
  outlog(rcp);
  const fs::path day = LogFilePath(LogKind::kOut, today());
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(day.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);  // made as the agent always made it
  fs::rename(day, root_ / "rotated.log");
  rcp.mMsgId = "B0000000002@host.test";
  outlog(rcp);
  EXPECT_EQ(OnlyLine("outlog").rfind("B0000000002@host.test sent on", 0), 0u);
  std::vector<std::string> rotated;
  ASSERT_TRUE(platform::ReadTextLines(root_ / "rotated.log", rotated));
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_EQ(rotated[0].rfind("B0000000001@host.test sent on", 0), 0u);

  fs::remove(day);
  fs::create_symlink("/dev/full", day);
  outlog(rcp);
  EXPECT_EQ(events().find("outllog write fail."), std::string::npos) << events();
  settings().vlog = 1;
  outlog(rcp);
  EXPECT_NE(events().find("outllog write fail."), std::string::npos) << events();

  fs::remove_all(spool("faillog"));
  faillog(rcp);
  EXPECT_FALSE(fs::exists(spool("faillog")));
  EXPECT_EQ(events().find("faillog write fail."), std::string::npos) << events();
}

TEST_F(Logs, OffMeansNoFile) {
  settings().mail_outlog_enabled = 0;
  RcpInfo rcp = Record();
  outlog(rcp);
  EXPECT_TRUE(Files("outlog").empty());
}

TEST_F(Logs, FileNames) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 14;
  t.tm_min = 5;
  EXPECT_EQ(LogTimeStamp(t), "07/Mar/2024:14:05:00");
  EXPECT_EQ(LogFilePath(LogKind::kOut, t), spool("outlog") + "240307.log");
  EXPECT_EQ(LogFilePath(LogKind::kSender, t), spool("senderlog") + "240307.log");
  settings().senderlog_unit = 1;
  EXPECT_EQ(LogFilePath(LogKind::kSender, t), spool("senderlog") + "240307_14.log");
  EXPECT_EQ(LogFilePath(LogKind::kFail, t), spool("faillog") + "240307.log");  // daily still
  settings().clustering = 1;
  EXPECT_EQ(LogFilePath(LogKind::kOutLocal, t), spool("outlocallog") + "testhost/240307.log");
  // One second past midnight belongs to the new day.
  std::tm midnight{};
  midnight.tm_year = 2024 - 1900;
  midnight.tm_mon = 11;
  midnight.tm_mday = 31;
  midnight.tm_sec = 1;
  settings().clustering = 0;
  EXPECT_EQ(LogFilePath(LogKind::kOut, midnight), spool("outlog") + "241231.log");
}

}  // namespace
}  // namespace orvel::delivery::test
