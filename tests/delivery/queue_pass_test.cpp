// Passes with several workers: every queued envelope is claimed by exactly
// one of them.
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "delivery/queue_engine.h"
#include "delivery/queue_pass.h"
#include "tests/delivery/spool_fixture.h"

namespace orvel::delivery::test {
namespace {

class Passes : public SpoolTest {
 protected:
  // Starts a pass as the main loop does.
  void StartPass(DWORD kind) {
    Agent().pass.kind = kind;
    if (TryCountWorker() != 0) StartWorkerThread(VANTDLIncomingA, &Agent().pass);
  }
};

TEST_F(Passes, TenEnvelopesThreeWorkersEachClaimedOnce) {
  settings().thread_type = 1;
  settings().max_thread = 3;
  settings().get_rcp_wait = 0;  // a worker waits for rcp.lck as long as it takes
  for (unsigned long n = 1; n <= 10; ++n) {
    Queue(n, "s@origin.test", {"r" + std::to_string(n) + "@remote.test"});
  }
  // Each delivery waits until three workers are inside one, so the claims
  // of the three overlap (the wait is bounded, so a fault shows as a failed
  // expectation, not a hang).
  std::mutex m;
  std::condition_variable cv;
  std::set<std::thread::id> threads;
  config_.on_deliver = [&](const RcpInfo&) {
    std::unique_lock<std::mutex> g(m);
    threads.insert(std::this_thread::get_id());
    cv.notify_all();
    cv.wait_for(g, std::chrono::seconds(10), [&] { return threads.size() >= 3; });
  };
  StartPass(kPassKick);
  ASSERT_TRUE(WaitForWorkers(60000));

  EXPECT_EQ(threads.size(), 3u);
  std::map<std::string, int> claims;
  for (const fixture::Attempt& a : recorder_.Attempts()) ++claims[a.message];
  EXPECT_EQ(claims.size(), 10u);
  for (const auto& [message, count] : claims) EXPECT_EQ(count, 1) << message;
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(Copies("r" + std::to_string(n) + "@remote.test"), 1);
  EXPECT_TRUE(Files("incoming").empty());
  EXPECT_EQ(Agent().run_threads.load(), 0);
}

// A kick takes only the receiver's names; retry units, reports and the
// like wait for a time-out pass.
TEST_F(Passes, KickPassTakesOnlyReceiverNames) {
  settings().thread_type = 0;
  Queue(1, "s@origin.test", {"a@remote.test"});
  ASSERT_TRUE(PublishData(queue() + "B0000000002-E001.MSG", "Subject: x\r\n\r\n.\r\n", true));
  ASSERT_TRUE(
      common::PublishEnvelope(queue() + "B0000000002-E001.RCP", "B0000000002@h", "", {"b@remote.test"}));
  Agent().pass.kind = kPassKick;
  // The single stream's rescan runs as a time-out pass; leave it out here
  // by taking the engine alone.
  GetRCPFile("", queue(), kPassKick, 1);
  EXPECT_EQ(Copies("a@remote.test"), 1);
  EXPECT_EQ(Copies("b@remote.test"), 0);
  GetRCPFile("", queue(), kPassTimeout, 1);
  EXPECT_EQ(Copies("b@remote.test"), 1);
}

TEST_F(Passes, NoWorkerBeyondMaxThread) {
  settings().thread_type = 1;
  settings().max_thread = 0;
  EXPECT_EQ(TryCountWorker(), 0);
  settings().max_thread = 1;
  EXPECT_EQ(TryCountWorker(), 1);
  EXPECT_EQ(TryCountWorker(), 0);
  EXPECT_EQ(CountWorkerOut(), 0);
  EXPECT_EQ(CountWorkerOut(), 0);  // never below 0
}

}  // namespace
}  // namespace orvel::delivery::test
