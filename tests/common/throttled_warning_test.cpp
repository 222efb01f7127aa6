// A warning that every refused message would raise reaches the event log
// once per interval, and the next one says how many were left out.
#include "common/service/throttled_warning.h"

#include <gtest/gtest.h>

#include <string>

#include "common/service/service_frame.h"
#include "platform/files/text_file.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

TEST(ThrottledWarning, OncePerIntervalWithTheCountLeftOut) {
  test::ScratchRoot root;
  SetCurrentService(ServiceDefinition{.service_name = "ORVLRS"});
  ThrottledWarning warning(kEventWriteRefused, std::chrono::minutes(10));
  const auto t0 = ThrottledWarning::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_TRUE(warning.Report("Mail is refused: first.", t0));
  for (int i = 1; i <= 50; ++i) {
    EXPECT_FALSE(warning.Report("Mail is refused: again.", t0 + std::chrono::seconds(i)));
  }
  EXPECT_TRUE(warning.Report("Mail is refused: later.", t0 + std::chrono::minutes(10)));
  EXPECT_FALSE(warning.Report("Mail is refused: soon after.", t0 + std::chrono::minutes(11)));

  std::string log;
  ASSERT_TRUE(platform::ReadFile(root.path() / "log" / "eventlog", log));
  EXPECT_NE(log.find("Mail is refused: first."), std::string::npos) << log;
  EXPECT_NE(log.find("Mail is refused: later. (50 more since the last warning)"), std::string::npos) << log;
  EXPECT_EQ(log.find("again"), std::string::npos);
  EXPECT_EQ(log.find("soon after"), std::string::npos);
}

}  // namespace
}  // namespace orvel::common
