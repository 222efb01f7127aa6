#include "common/use_time.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/mailbox_folder.h"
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

}  // namespace
}  // namespace orvel::common
