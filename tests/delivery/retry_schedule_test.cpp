// Deferred recipients under an injected clock: one pass per tick of
// Timeout seconds; the attempts must fall on the ticks of the RetryRule
// table and end in a report after the limit of their reply class.
#include <sys/stat.h>

#include "delivery/queue_pass.h"
#include "delivery/retry.h"
#include "platform/files/folder_lookup.h"
#include "tests/delivery/spool_fixture.h"

namespace orvel::delivery::test {
namespace {

constexpr std::int64_t kStart = 1700000000;

class RetrySchedule : public SpoolTest {
 protected:
  void SetUp() override {
    SpoolTest::SetUp();
    settings().thread_type = 0;  // a pass runs in the calling thread
    settings().timeout = 120;
    settings().max_retry_ticks = 8 * 3600 / 120;
    settings().other_ticks = 24 * 3600 / 120;
    SetClockForTest([this] { return now_; });
  }

  // Runs passes tick by tick until the recipient is reported or `ticks`
  // passes ran; returns the try counts seen at its attempts.
  std::vector<int> RunUntilReport(const std::string& recipient, int ticks) {
    for (int tick = 0; tick < ticks && recorder_.Reports().empty(); ++tick) {
      now_ = kStart + std::int64_t{tick} * 120;
      const auto before = Attempts(recipient).size();
      const ino_t holding_before = HoldingInode();
      VANTDLIncomingA(&Agent().pass);
      if (Attempts(recipient).size() == before && holding_before != 0) {
        // A unit that was not due stayed where it was: its holding copy was
        // not moved into the queue and back.
        EXPECT_EQ(HoldingInode(), holding_before) << "tick " << tick;
        EXPECT_TRUE(Files("incoming").empty()) << "tick " << tick;
      }
    }
    std::vector<int> tries;
    for (const fixture::Attempt& a : Attempts(recipient)) tries.push_back(a.try_number);
    return tries;
  }

  std::vector<fixture::Attempt> Attempts(const std::string& recipient) {
    std::vector<fixture::Attempt> out;
    for (const fixture::Attempt& a : recorder_.Attempts()) {
      if (a.to == recipient) out.push_back(a);
    }
    return out;
  }

  ino_t HoldingInode() {
    const std::vector<std::string> copies =
        platform::ListMatching(spool("holding"), "*.MSG", platform::EntryKind::kFiles);
    if (copies.size() != 1) return 0;
    struct stat st {};
    return ::stat((spool("holding") + copies.front()).c_str(), &st) == 0 ? st.st_ino : 0;
  }

  void QueueAt(const std::string& to) {
    const std::string name = Queue(1, "sender@origin.test", {to});
    SetMtime(queue() + name + ".MSG", kStart);
  }

  std::int64_t now_ = kStart;
};

TEST_F(RetrySchedule, TemporaryFailuresFollowTheTableThenReport) {
  config_.remote_results["slow.test"] = 451;
  QueueAt("rcpt@slow.test");
  const std::vector<int> tries = RunUntilReport("rcpt@slow.test", 400);
  // New message (no record), first try of the new unit, then the table's
  // ticks; from 240 ticks (8 hours) on every due pass tries, and the first
  // failure at an even try count gives up.
  const std::vector<int> expected = {0, 0, 2, 5, 6, 14, 15, 29, 30, 59, 60, 119, 120, 239, 240, 241};
  EXPECT_EQ(tries, expected);
  ASSERT_EQ(recorder_.Reports(), std::vector<std::string>{"rcpt@slow.test"});
  // Given up: the unit is gone after the next pass's clean-up.
  now_ += 120;
  VANTDLIncomingA(&Agent().pass);
  EXPECT_TRUE(Files("holding").empty());
  EXPECT_TRUE(Files("domains").empty());
  EXPECT_EQ(Copies("sender@origin.test"), 1);  // the report reached the sender
}

TEST_F(RetrySchedule, PermanentRefusalsEndAtTheRefusalLimit) {
  config_.remote_results["refusing.test"] = 550;
  QueueAt("rcpt@refusing.test");
  const std::vector<int> tries = RunUntilReport("rcpt@refusing.test", 60);
  const std::vector<int> expected = {0, 0, 2, 5, 6, 9};
  EXPECT_EQ(tries, expected);
  EXPECT_EQ(recorder_.Reports(), std::vector<std::string>{"rcpt@refusing.test"});
}

TEST_F(RetrySchedule, ConstantRuleTriesEveryDueTick) {
  settings().retry_rule = 0;
  config_.remote_results["slow.test"] = 451;
  QueueAt("rcpt@slow.test");
  RunUntilReport("rcpt@slow.test", 6);
  std::vector<int> tries;
  for (const fixture::Attempt& a : Attempts("rcpt@slow.test")) tries.push_back(a.try_number);
  EXPECT_EQ(tries, (std::vector<int>{0, 0, 1, 2, 3, 4, 5}));
}

// A domain holding "-" keeps its record between passes, so its schedule
// goes on instead of starting again.
TEST_F(RetrySchedule, DomainWithDashKeepsItsRecord) {
  config_.remote_results["my-host.slow-net"] = 451;
  QueueAt("rcpt@my-host.slow-net");
  RunUntilReport("rcpt@my-host.slow-net", 8);
  std::vector<int> tries;
  for (const fixture::Attempt& a : Attempts("rcpt@my-host.slow-net")) tries.push_back(a.try_number);
  EXPECT_EQ(tries, (std::vector<int>{0, 0, 2, 5, 6}));
}

TEST(RetryDecision, BeforeAnAttempt) {
  ResetAgentForTest();
  AgentSettings& s = Agent().settings;
  s.send_refusal_time = 9;
  s.max_retry_ticks = 240;
  s.other_ticks = 720;
  struct Case {
    int t, code;
    std::uint32_t e;
    RetryVerdict verdict;
  } cases[] = {
      {0, 0, 0, RetryVerdict::kAttempt},          // new message
      {3, 451, 2, RetryVerdict::kDefer},          // not due
      {3, 451, 3, RetryVerdict::kCountAndDefer},  // due, not a table tick
      {5, 451, 9, RetryVerdict::kAttempt},        // due, table tick
      {245, 451, 300, RetryVerdict::kAttempt},    // 4xx limit reached
      {10, 550, 10, RetryVerdict::kAttempt},      // 5xx limit reached
      {10, -1, 10, RetryVerdict::kAttempt},       // -1 counts as 500 and above
      {7, 0, 7, RetryVerdict::kCountAndDefer},
      {242, 2, 250, RetryVerdict::kAttempt},  // the table repeats every 240 ticks
      {243, 2, 250, RetryVerdict::kCountAndDefer},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideBeforeAttempt(c.t, c.code, c.e), c.verdict) << c.t << " " << c.code << " " << c.e;
  }
  s.compulsion = 1;
  EXPECT_EQ(DecideBeforeAttempt(3, 451, 0), RetryVerdict::kAttempt);
}

}  // namespace
}  // namespace orvel::delivery::test

namespace orvel::delivery::test {
namespace {

// After a failed attempt: retry or give up, by reply class, try count and
// age of the message (N is the smaller of the elapsed ticks and T).
class RetryStatus : public SpoolTest {};

TEST_F(RetryStatus, RetryOrGiveUpAfterAFailure) {
  settings().timeout = 120;
  settings().send_refusal_time = 9;
  settings().max_retry_ticks = 240;
  settings().other_ticks = 720;
  SetClockForTest([] { return kStart; });
  struct Case {
    DWORD old_mode;
    int strict, a, t;
    std::uint32_t e;
    int expected;
  } cases[] = {
      {0, 1, 451, 4, 4, 1},                               // 4xx below its limit
      {0, 1, 451, 242, 300, 0},                           // 4xx past 240 ticks at an even try
      {0, 1, 451, 241, 300, 1},                           // ... but an odd try is never final below 500
      {0, 1, 550, 8, 8, 1},                               // 5xx below SendRefusalTime
      {0, 1, 550, 10, 10, 0},   {0, 1, 0, 719, 800, 1},   // no answer: OtherTicks
      {0, 1, 0, 720, 800, 0},   {0, 1, -1, 100, 100, 1},  // set aside: like no answer
      {0, 1, 451, 10, 2, 1},                              // N is the elapsed ticks when fewer than T
      {1, 1, 554, 0, 0, 0},                               // older mode: 554 is final
      {1, 1, 550, 3, 3, 1},     {1, 1, 550, 9, 9, 0},
      {1, 0, 550, 238, 238, 1},                            // not strict: limit MaxRetryTicks - 1
      {1, 0, 550, 240, 240, 0}, {1, 1, 451, 500, 500, 1},  // older mode: 4xx always retried
  };
  const std::string message = queue() + "B0000000001.MSG";
  ASSERT_TRUE(PublishData(message, "x", true));
  const std::string folder = RetryFolder("x.test", "B0000000001");
  fs::create_directories(folder);
  for (const Case& c : cases) {
    settings().old_retry_mode = c.old_mode;
    SetMtime(message, kStart - std::int64_t{c.e} * 120);
    RetryRecord record;
    record.try_number = c.t;
    ASSERT_TRUE(WriteRetryRecord(folder + "Domain.mri", record));
    EXPECT_EQ(SendGlobalMailStatus("x.test", message, c.a, c.strict), c.expected)
        << "mode " << c.old_mode << " a " << c.a << " T " << c.t << " E " << c.e;
  }
}

}  // namespace
}  // namespace orvel::delivery::test
