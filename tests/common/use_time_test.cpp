#include "common/mailbox/use_time.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/mailbox/mailbox_folder.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

std::tm At(int weekday, int hour, int minute) {
  std::tm t{};
  t.tm_wday = weekday;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

constexpr int kSun = 0, kMon = 1, kTue = 2, kSat = 6;

TEST(UseTime, LineAllowsWindow) {
  struct Case {
    const char* line;
    std::tm now;
    int allows;
  } cases[] = {
      {"Mon 09:00-17:30", At(kMon, 9, 0), 1},    // start included
      {"Mon 09:00-17:30", At(kMon, 17, 30), 1},  // end included
      {"Mon 09:00-17:30", At(kMon, 17, 31), 0},
      {"Mon 09:00-17:30", At(kMon, 8, 59), 0},
      {"Mon 09:00-17:30", At(kTue, 12, 0), 0},  // another weekday never allows
      {"mON,09:00-17:30", At(kMon, 12, 0), 1},  // any case, any separator
      {"Mon", At(kMon, 23, 59), 1},             // no range: the whole day
      {"Mon all day", At(kMon, 0, 0), 1},       // no ":" from character 5 on
      {"Sun 12:00", At(kSun, 12, 0), 1},        // a single minute and the next
      {"Sun 12:00", At(kSun, 12, 1), 1},
      {"Sun 12:00", At(kSun, 12, 2), 0},
      {"Mon 09:00-17", At(kMon, 17, 0), 1},  // end minute left out
      {"Mon 09:00-17", At(kMon, 17, 1), 0},
      {"Mon 9:5-9:7\r", At(kMon, 9, 7), 1},
      {"Mo", At(kMon, 9, 0), 0},
      {"", At(kMon, 9, 0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(UseTimeLineAllows(c.line, c.now), c.allows) << '"' << c.line << '"';
}

TEST(UseTime, MailboxFileDecides) {
  test::ScratchRoot root;
  MailboxSettings s;
  s.mail_in_box_dir = (root.path() / "mail/%USERNAME%").string();
  std::string folder;
  ASSERT_EQ(GetMailBoxFolder(s, "taro@example.org", folder), 1);
  std::filesystem::create_directories(folder);

  // Without a file the mailbox may always be used.
  EXPECT_EQ(CheckUseTime(s, "taro", "example.org", At(kSun, 3, 0)), 1);

  std::ofstream(folder + "UseTime.DAT") << "Sat 10:00-11:00\r\nMon 09:00-17:30\r\n";
  EXPECT_EQ(CheckUseTime(s, "taro", "example.org", At(kMon, 17, 30)), 1);
  EXPECT_EQ(CheckUseTime(s, "taro@example.org", "", At(kSat, 10, 30)), 1);
  EXPECT_EQ(CheckUseTime(s, "taro", "example.org", At(kMon, 17, 31)), 0);
  EXPECT_EQ(CheckUseTime(s, "taro", "example.org", At(kTue, 12, 0)), 0);
}

TEST(UseTime, WeekWrittenAndReadBackMeansTheSameHours) {
  test::ScratchRoot root;
  const std::filesystem::path file = root.path() / "usetime.dat";
  UseTimeWeek week;
  week[kSun] = {true, "08:00", "17:29"};
  week[kMon] = {false, "09:00", "10:00"};  // a day not chosen keeps nothing
  week[kTue] = {true, "7:45", ""};         // a missing time: the whole day
  week[kSat] = {true, "", ""};
  std::string text;
  ASSERT_TRUE(FormatUseTimeWeek(week, text));
  EXPECT_EQ(text, "Sun,08:00-17:29\r\nTue\r\nSat");
  std::ofstream(file, std::ios::binary) << text;

  // The services' reading of each moment.
  EXPECT_EQ(UseTimeFileAllows(file, At(kSun, 8, 0)), 1);
  EXPECT_EQ(UseTimeFileAllows(file, At(kSun, 17, 30)), 0);
  EXPECT_EQ(UseTimeFileAllows(file, At(kTue, 23, 59)), 1);
  EXPECT_EQ(UseTimeFileAllows(file, At(kSat, 0, 0)), 1);
  EXPECT_EQ(UseTimeFileAllows(file, At(kMon, 9, 30)), 0);

  UseTimeWeek back;
  ASSERT_TRUE(ReadUseTimeWeek(file, back));
  EXPECT_TRUE(back[kSun].enabled);
  EXPECT_EQ(back[kSun].start, "08:00");
  EXPECT_EQ(back[kSun].end, "17:29");
  EXPECT_TRUE(back[kTue].enabled);
  EXPECT_EQ(back[kTue].start, "");
  EXPECT_FALSE(back[kMon].enabled);

  // No day chosen: an empty file, which allows no moment at all.
  ASSERT_TRUE(FormatUseTimeWeek(UseTimeWeek{}, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(ReadUseTimeWeek(root.path() / "missing.dat", back));
}

TEST(UseTime, OnlyClockTimesAreWritten) {
  struct Case {
    const char* text;
    bool clock;
  } cases[] = {{"00:00", true}, {"23:59", true},  {"7:45", true},   {"24:00", false}, {"12:60", false},
               {"8", false},    {"8-17", false},  {"08:0", false},  {":30", false},   {"08:00\n", false},
               {"", false},     {"a1:00", false}, {"123:00", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsUseTimeClock(c.text), c.clock) << c.text;
    UseTimeWeek week;
    week[kMon] = {true, c.text, "17:00"};
    std::string text;
    // An empty time is allowed (the day is then whole).
    EXPECT_EQ(FormatUseTimeWeek(week, text), c.clock || *c.text == '\0') << c.text;
  }
}

}  // namespace
}  // namespace orvel::common
