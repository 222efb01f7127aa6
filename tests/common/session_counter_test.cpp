// The open-session count: limit check and count in one step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "common/net/session_counter.h"

using orvel::common::SessionCounter;

namespace {

// 32 clients that try to enter at the same moment; how many got in.
int Race(const std::function<bool()>& try_enter) {
  std::atomic<int> admitted{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> clients;
  clients.reserve(32);
  for (int i = 0; i < 32; ++i) {
    clients.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      if (try_enter()) admitted.fetch_add(1);
    });
  }
  go.store(true);
  for (std::thread& t : clients) t.join();
  return admitted.load();
}

TEST(SessionCounter, LimitHoldsUnderRacingClients) {
  for (std::uint32_t limit : {1u, 2u, 7u}) {
    SessionCounter counter;
    EXPECT_EQ(Race([&] { return counter.TryEnter(limit); }), static_cast<int>(limit));
    EXPECT_EQ(counter.count(), limit);
  }
}

TEST(SessionCounter, LeaveFreesAPlaceAndNeverGoesBelowZero) {
  SessionCounter counter;
  EXPECT_TRUE(counter.TryEnter(2));
  EXPECT_TRUE(counter.TryEnter(2));
  EXPECT_FALSE(counter.TryEnter(2));
  counter.Leave();
  EXPECT_TRUE(counter.TryEnter(2));
  counter.Leave();
  counter.Leave();
  counter.Leave();
  EXPECT_EQ(counter.count(), 0u);
  // Limit 0: no limit.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(counter.TryEnter(0));
}

// One client address holds at most its share of the places, whatever the
// overall limit; other addresses still get in, and a place given back is
// free for the same address again. The share holds under racing clients
// of one address too.
TEST(SessionCounter, OneAddressHoldsAtMostItsShare) {
  SessionCounter counter;
  EXPECT_TRUE(counter.TryEnter(10, "192.0.2.1", 2));
  EXPECT_TRUE(counter.TryEnter(10, "192.0.2.1", 2));
  EXPECT_FALSE(counter.TryEnter(10, "192.0.2.1", 2));
  EXPECT_TRUE(counter.TryEnter(10, "192.0.2.2", 2));
  EXPECT_EQ(counter.count(), 3u);
  EXPECT_EQ(counter.CountOf("192.0.2.1"), 2u);
  counter.Leave("192.0.2.1");
  EXPECT_EQ(counter.CountOf("192.0.2.1"), 1u);
  EXPECT_TRUE(counter.TryEnter(10, "192.0.2.1", 2));
  // The overall limit still counts every address; a refusal takes nothing.
  EXPECT_FALSE(counter.TryEnter(3, "192.0.2.3", 2));
  EXPECT_EQ(counter.CountOf("192.0.2.3"), 0u);
  // No share limit: only the overall one.
  EXPECT_TRUE(counter.TryEnter(0, "192.0.2.1", 0));
  for (const char* address : {"192.0.2.1", "192.0.2.1", "192.0.2.1", "192.0.2.2"}) counter.Leave(address);
  EXPECT_EQ(counter.count(), 0u);
  EXPECT_EQ(counter.CountOf("192.0.2.1"), 0u);

  EXPECT_EQ(Race([&] { return counter.TryEnter(0, "192.0.2.9", 5); }), 5);
  EXPECT_EQ(counter.CountOf("192.0.2.9"), 5u);
}

// A stopping service waits for its closing sessions: the wait ends when the
// last one leaves, whichever thread that is, and not before; a session that
// stays open ends the wait at its limit.
TEST(SessionCounter, WaitForNoneEndsWithTheLastSessionOrTheLimit) {
  using namespace std::chrono_literals;
  SessionCounter counter;
  EXPECT_TRUE(counter.WaitForNone(0ms));
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(counter.TryEnter(0));
    ASSERT_TRUE(counter.TryEnter(0));
    std::thread closing([&] {
      counter.Leave();
      std::this_thread::sleep_for(1ms);
      counter.Leave();
    });
    EXPECT_TRUE(counter.WaitForNone(10s));
    EXPECT_EQ(counter.count(), 0u);
    closing.join();
  }
  ASSERT_TRUE(counter.TryEnter(0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(counter.WaitForNone(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_EQ(counter.count(), 1u);
}

}  // namespace
