// The session threads: a thread whose session ended takes the next one, so
// sessions one after another run on one thread; sessions at once each get
// a thread of their own; nothing of one session's thread state (the
// OpenSSL error queue, the last error code) reaches the next.
#include "common/net/session_threads.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/net/session_listener.h"
#include "common/service/service_state.h"

namespace orvel::common {
namespace {

using namespace std::chrono_literals;

// What the sessions saw: their threads, and the state they found.
struct Seen {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::thread::id> threads;
  int ended = 0;
  int dirty = 0;  // sessions that found a previous session's state

  void WaitEnded(int n) {
    std::unique_lock<std::mutex> hold(mu);
    ASSERT_TRUE(changed.wait_for(hold, 10s, [&] { return ended >= n; }));
  }
};

TEST(SessionThreads, ASessionAfterAnotherRunsOnTheParkedThread) {
  auto seen = std::make_shared<Seen>();
  // Goes at the end of the test while its thread is parked: the thread
  // keeps what it waits on.
  SessionThreads threads([seen](std::unique_ptr<SessionConnection>) {
    const bool dirty = ERR_peek_error() != 0 || LastErrorCode() != 0;
    // What a session may leave behind.
    ERR_raise(ERR_LIB_SSL, 1);
    SetLastErrorCode(5);
    std::lock_guard<std::mutex> hold(seen->mu);
    seen->threads.push_back(std::this_thread::get_id());
    seen->dirty += dirty ? 1 : 0;
    ++seen->ended;
    seen->changed.notify_all();
  });
  for (int i = 0; i < 5; ++i) {
    // The last session's thread is parked before the next one arrives.
    for (int tries = 0; tries < 1000 && threads.parked() < (i == 0 ? 0u : 1u); ++tries) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(threads.Start(std::make_unique<SessionConnection>()), 0);
    seen->WaitEnded(i + 1);
  }
  std::lock_guard<std::mutex> hold(seen->mu);
  EXPECT_EQ(std::set<std::thread::id>(seen->threads.begin(), seen->threads.end()).size(), 1u);
  EXPECT_EQ(seen->dirty, 0);
}

TEST(SessionThreads, SessionsAtOnceEachHaveAThread) {
  auto seen = std::make_shared<Seen>();
  auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto open = std::make_shared<bool>(false);
  SessionThreads threads([seen, gate, open](std::unique_ptr<SessionConnection>) {
    {
      std::unique_lock<std::mutex> hold(gate->first);
      gate->second.wait_for(hold, 10s, [&] { return *open; });
    }
    std::lock_guard<std::mutex> hold(seen->mu);
    seen->threads.push_back(std::this_thread::get_id());
    ++seen->ended;
    seen->changed.notify_all();
  });
  constexpr int kSessions = 8;
  for (int i = 0; i < kSessions; ++i) ASSERT_EQ(threads.Start(std::make_unique<SessionConnection>()), 0);
  {
    std::lock_guard<std::mutex> hold(gate->first);
    *open = true;
  }
  gate->second.notify_all();
  seen->WaitEnded(kSessions);
  std::lock_guard<std::mutex> hold(seen->mu);
  EXPECT_EQ(std::set<std::thread::id>(seen->threads.begin(), seen->threads.end()).size(),
            static_cast<std::size_t>(kSessions));
}

}  // namespace
}  // namespace orvel::common
