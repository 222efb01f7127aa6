// The iplog: its stamp and day file in local standard time, and lines
// written to the file only while the log is on.
#include "takeover/ip_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files/text_file.h"
#include "takeover/service_start.h"

namespace orvel::takeover {
namespace {

namespace fs = std::filesystem;

class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_ = tz != nullptr;
    if (had_) saved_ = tz;
  }
  void TearDown() override {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void Zone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(ZoneTest, StampAndDayFileInStandardTime) {
  Zone("America/New_York");
  // 2024-07-02 04:00 UTC: 00:00 daylight time, 23:00 the day before in
  // standard time.
  EXPECT_EQ(IpLogLine(1719892800, "Free IP. (10.0.0.1)"), "[01/Jul/2024:23:00:00] Free IP. (10.0.0.1)");
  EXPECT_EQ(IpLogPath("/opt/orvel/", 1719892800), fs::path("/opt/orvel/iplog/240701.log"));
  Zone("UTC");
  EXPECT_EQ(IpLogLine(1704067200, "x"), "[01/Jan/2024:00:00:00] x");
  // The banner names the program and begins its date with the weekday.
  EXPECT_TRUE(BannerText().starts_with("ORVEL IP Watcher (1.15) \n"));
}

TEST(IpLog, LinesGoToTheDayFileOnlyWhileOn) {
  std::string templ = "/tmp/klog-XXXXXX";
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path folder = templ;
  fs::create_directory(folder / "iplog");
  ConfigureIpLog(folder, false);
  WriteIpLog("not written");
  EXPECT_TRUE(fs::is_empty(folder / "iplog"));
  ConfigureIpLog(folder, true);
  WriteIpLog("first");
  WriteIpLog("second");
  std::vector<std::string> lines;
  ASSERT_TRUE(platform::ReadTextLines(IpLogPath(folder, std::time(nullptr)), lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("] first"));
  EXPECT_TRUE(lines[1].ends_with("] second"));
  ConfigureIpLog(folder, false);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace orvel::takeover
