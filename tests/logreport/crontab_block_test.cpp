#include "logreport/crontab_block.h"

#include <gtest/gtest.h>

namespace orvel::logreport {
namespace {

constexpr std::string_view kEveryDay = "/every:Monday,Tuesday,Wednesday,Thursday,Friday,Saturday,Sunday";

TEST(CrontabBlockTest, Requests) {
  ScheduleRequest r;
  std::string error;
  ASSERT_TRUE(ParseScheduleRequest({"06:00", std::string(kEveryDay), "/opt/orvel/maillog.bat"}, r, error));
  EXPECT_FALSE(r.remove);
  EXPECT_EQ(r.hour, 6);
  EXPECT_EQ(r.minute, 0);
  EXPECT_EQ(r.days, "*");
  EXPECT_EQ(r.script, "/opt/orvel/maillog.bat");
  ASSERT_TRUE(ParseScheduleRequest({"23:59", "/EVERY:sunday,Saturday,monday", "/x"}, r, error));
  EXPECT_EQ(r.days, "0,1,6");
  ASSERT_TRUE(ParseScheduleRequest({"12", "/delete"}, r, error));
  EXPECT_TRUE(r.remove);
  EXPECT_EQ(r.job, 12);

  const std::vector<std::vector<std::string>> refused = {
      {"24:00", std::string(kEveryDay), "/x"},
      {"6", std::string(kEveryDay), "/x"},
      {"06:60", std::string(kEveryDay), "/x"},
      {"06:00", "/every:Funday", "/x"},
      {"06:00", "Monday", "/x"},
      {"06:00", std::string(kEveryDay), "maillog.bat"},
      {"06:00", std::string(kEveryDay), "/x\n* * * * * evil"},
      {"x", "/delete"},
      {"-1", "/delete"},
      {},
  };
  for (const auto& args : refused) {
    std::string joined;
    for (const auto& a : args) joined += "[" + a + "]";
    EXPECT_FALSE(ParseScheduleRequest(args, r, error)) << joined;
  }
}

// The command quotes the path for the shell and escapes "%" for cron.
TEST(CrontabBlockTest, Command) {
  EXPECT_EQ(CronCommand("/opt/orvel/maillog.bat"), "/bin/sh '/opt/orvel/maillog.bat' >/dev/null");
  EXPECT_EQ(CronCommand("/srv/50% it's/maillog.bat"), "/bin/sh '/srv/50\\% it'\\''s/maillog.bat' >/dev/null");
}

// One marked block: added at the end, replaced wherever it stood, removed
// only for its own number; every other line stays.
TEST(CrontabBlockTest, OneMarkedBlock) {
  const std::string others = "MAILTO=root\n0 3 * * * /usr/bin/backup\n";
  const std::string with1 = WithJobBlock(others, 1, "0 6 * * * /bin/sh '/a' >/dev/null");
  EXPECT_EQ(with1, others +
                       "# orvel tallyra job 1: kept by tallycron, do not edit\n"
                       "0 6 * * * /bin/sh '/a' >/dev/null\n# orvel tallyra job end\n");
  EXPECT_EQ(MarkedJob(with1), 1);
  EXPECT_EQ(MarkedJob(others), 0);

  const std::string later = with1 + "15 4 * * * /usr/bin/other\n";
  const std::string with2 = WithJobBlock(later, 2, "0 7 * * * /bin/sh '/b' >/dev/null");
  EXPECT_EQ(with2, others + "15 4 * * * /usr/bin/other\n" +
                       "# orvel tallyra job 2: kept by tallycron, do not edit\n"
                       "0 7 * * * /bin/sh '/b' >/dev/null\n# orvel tallyra job end\n");

  bool removed = true;
  EXPECT_EQ(WithoutJobBlock(with2, 1, removed), with2);
  EXPECT_FALSE(removed);
  EXPECT_EQ(WithoutJobBlock(with2, 2, removed), others + "15 4 * * * /usr/bin/other\n");
  EXPECT_TRUE(removed);
  EXPECT_EQ(WithJobBlock("", 1, "x"),
            "# orvel tallyra job 1: kept by tallycron, do not edit\nx\n# orvel tallyra job end\n");
}

}  // namespace
}  // namespace orvel::logreport
