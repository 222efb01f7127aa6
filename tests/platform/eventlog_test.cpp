/*
 * Writes events into the log below a scratch root and reads the file back as lines, so the tests
 * see what a reader of the log would. They check the stamp, the fields and their order, and that
 * neither line breaks in a text nor parallel writers can split or mix the lines.
 */
#include "platform/eventlog/eventlog.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "platform/files/text_file.h"
#include "platform/root/root.h"
#include "tests/platform/scratch_root.h"

namespace {
using namespace orvel::platform;

TEST(EventLog, OneLinePerEventInTheRootsLog) {
  orvel::test::ScratchRoot root;
  ASSERT_TRUE(ReportEvent("ORVLRS", EventType::kError, 0x40000000 + 202,
                          {"ORVLRS error: 2", "The named pipe could not be made."}));
  ASSERT_TRUE(ReportEvent("ORVLDS", EventType::kInformation, 0x40000000 + 100, {}));
  ASSERT_TRUE(ReportEvent("ORVLRS", EventType::kWarning, 0x40000000 + 115,
                          {"client said\r\n2024-01-01 00:00:00 ORVLRS error 1 forged"}));
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines(LogPath() / "eventlog", lines));
  ASSERT_EQ(lines.size(), 3u);
  const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
  for (const auto& l : lines) EXPECT_TRUE(std::regex_search(l, stamp)) << l;
  // The stamp with its trailing space takes 20 characters, so substr(20) starts at the source
  // name. The id 0x40000000 + 202 is logged as 202, without the high bit.
  EXPECT_EQ(lines[0].substr(20), "ORVLRS error 202 ORVLRS error: 2 The named pipe could not be made.");
  EXPECT_EQ(lines[1].substr(20), "ORVLDS information 100");
  EXPECT_EQ(lines[2].substr(20), "ORVLRS warning 115 client said  2024-01-01 00:00:00 ORVLRS error 1 forged");
}

TEST(EventLog, FormatUsesLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 86400 + 3661 seconds is one day, one hour, one minute and one second after the epoch.
  EXPECT_EQ(FormatEventLine("KERBO", EventType::kWarning, 5, {"a", "b"}, 86400 + 3661),
            "1970-01-02 01:01:01 KERBO warning 5 a b");
}

TEST(EventLog, ThreadsNeverInterleave) {
  orvel::test::ScratchRoot root;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) {
        ReportEvent("ORVLRS", EventType::kInformation, 100, {std::string(200, 'a' + t)});
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines(LogPath() / "eventlog", lines));
  EXPECT_EQ(lines.size(), 200u);
  // 20 characters of stamp, 23 of "ORVLRS information 100 " and 200 letters.
  for (const auto& l : lines) EXPECT_EQ(l.size(), 20u + 23u + 200u) << l;
}

}  // namespace
