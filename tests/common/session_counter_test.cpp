// The open-session count: limit check and count in one step.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/session_counter.h"

using orvel::common::SessionCounter;

namespace {

TEST(SessionCounter, LimitHoldsUnderRacingClients) {
  for (std::uint32_t limit : {1u, 2u, 7u}) {
    SessionCounter counter;
    std::atomic<int> admitted{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 32; ++i) {
      clients.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        if (counter.TryEnter(limit)) admitted.fetch_add(1);
      });
    }
    go.store(true);
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(admitted.load(), static_cast<int>(limit));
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

}  // namespace
