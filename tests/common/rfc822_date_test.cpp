#include "common/mailtext/rfc822_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/common/golden.h"

using namespace orvel::common;
using orvel::testing::ReadGolden;

namespace {

class ZoneGuard {
 public:
  ZoneGuard() {
    const char* tz = std::getenv("TZ");
    had_ = tz != nullptr;
    if (had_) saved_ = tz;
  }
  ~ZoneGuard() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void Set(const std::string& zone) {
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }

 private:
  bool had_ = false;
  std::string saved_;
};

}  // namespace

// UTC gives "GMT"; Tokyo +0900; New York, London, Berlin and Adelaide with
// and without daylight time; half-hour zones on both sides of UTC. Expected
// texts from Python's time.strftime under the same TZ.
TEST(Rfc822Date, MatchesPythonInEveryZone) {
  ZoneGuard guard;
  auto rows = ReadGolden("rfc822_date.tsv");
  ASSERT_GT(rows.size(), 40u);
  bool sawTokyo = false, sawGmt = false, sawSummer = false;
  for (const auto& row : rows) {
    guard.Set(row[0]);
    const std::string text = FormatRfc822Date(static_cast<std::time_t>(std::stoll(row[1])));
    EXPECT_EQ(text, row[2]) << row[0] << " " << row[1];
    sawTokyo |= text.ends_with("+0900");
    sawGmt |= row[0] == "UTC" && text.ends_with(" GMT");
    sawSummer |= row[0] == "America/New_York" && text.ends_with("-0400");
  }
  EXPECT_TRUE(sawTokyo && sawGmt && sawSummer);
}

TEST(Rfc822Date, NowAndTheMomentUsed) {
  ZoneGuard guard;
  guard.Set("Asia/Tokyo");
  std::chrono::system_clock::time_point used;
  std::string text = MakeRfc822Date(&used);
  EXPECT_EQ(text, FormatRfc822Date(std::chrono::system_clock::to_time_t(used)));
  EXPECT_EQ(text.size(), 31u);
  EXPECT_TRUE(text.ends_with(" +0900"));
}

// Local standard time: daylight time is taken off and never shows in the
// zone, also across a day boundary; outside daylight time the text is the
// ordinary one.
TEST(Rfc822Date, StandardTimeLeavesDaylightTimeOut) {
  ZoneGuard guard;
  const struct {
    const char* zone;
    std::time_t when;
    const char* text;
  } cases[] = {
      {"Europe/Berlin", 1719915000, "Tue, 02 Jul 2024 11:10:00 +0100"},
      {"America/New_York", 1719915000, "Tue, 02 Jul 2024 05:10:00 -0500"},
      {"America/New_York", 1719892800, "Mon, 01 Jul 2024 23:00:00 -0500"},
      {"Australia/Adelaide", 1704067200, "Mon, 01 Jan 2024 09:30:00 +0930"},
      {"Europe/Berlin", 1704067200, "Mon, 01 Jan 2024 01:00:00 +0100"},
      {"UTC", 1719915000, "Tue, 02 Jul 2024 10:10:00 GMT"},
  };
  for (const auto& c : cases) {
    guard.Set(c.zone);
    EXPECT_EQ(FormatRfc822StandardDate(c.when), c.text) << c.zone << " " << c.when;
  }
}
