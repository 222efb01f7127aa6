/*
 * Checks the wait that holds a caller back while the queue folder has more envelopes than
 * spool_fs_sync allows. WaitQueueSync gets its wake and sleep as callbacks, so the tests record
 * both without real delays and change the folder or the stop flag from within a sleep.
 */
#include "common/spool/queue_sync.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

class QueueSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.queue_folder = root_.path() / "incoming";
    std::filesystem::create_directories(s_.queue_folder);
  }
  void Envelopes(const std::vector<std::string>& names) {
    for (const std::string& n : names) std::ofstream(s_.queue_folder / n) << "x";
  }

  test::ScratchRoot root_;
  MailboxSettings s_;
  std::vector<std::string> wakes_;
  std::vector<std::size_t> sleeps_;
};

// Two envelopes are waiting, but a limit of zero switches the wait off rather than allowing none.
TEST_F(QueueSyncTest, OffWhenSpoolFsSyncIsZero) {
  Envelopes({"B0000000001.RCP", "B0000000002.RCP"});
  WaitQueueSync(
      s_, nullptr, [&](std::string_view r) { wakes_.emplace_back(r); },
      [&](std::size_t ms) { sleeps_.push_back(ms); });
  EXPECT_TRUE(wakes_.empty());
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(QueueSyncTest, WaitsWhileTooManyEnvelopesWait) {
  // Five of the seven files count as envelopes, which is over the limit. Three vanish during the
  // first sleep, and the two left equal the limit, which is enough to end the wait.
  s_.spool_fs_sync = 2;
  // Envelopes count whatever the case of their extension; other files do not.
  Envelopes({"B0000000001.RCP", "B0000000002.rcp", "B0000000003.Rcp", "B0000000004.RCP", "B0000000005.RCP",
             "B0000000001.MSG", "B0000000006.$CP"});
  int rounds = 0;
  WaitQueueSync(
      s_, nullptr, [&](std::string_view r) { wakes_.emplace_back(r); },
      [&](std::size_t ms) {
        sleeps_.push_back(ms);
        // The delivery agent takes three envelopes meanwhile.
        if (++rounds == 1)
          for (const char* n : {"B0000000001.RCP", "B0000000002.rcp", "B0000000003.Rcp"})
            std::filesystem::remove(s_.queue_folder / n);
      });
  EXPECT_EQ(sleeps_, (std::vector<std::size_t>{5}));
  // One round of waiting gives two wakes, as in the test below.
  EXPECT_EQ(wakes_, (std::vector<std::string>{"Go", "Go"}));
}

// Nothing removes the envelopes here, so two stay above the limit of one and the flag alone can
// end the wait.
TEST_F(QueueSyncTest, StopFlagEndsTheWait) {
  s_.spool_fs_sync = 1;
  Envelopes({"B0000000001.RCP", "B0000000002.RCP"});
  std::atomic<bool> stop{false};
  WaitQueueSync(
      s_, &stop, [&](std::string_view r) { wakes_.emplace_back(r); },
      [&](std::size_t ms) {
        sleeps_.push_back(ms);
        stop = true;
      });
  EXPECT_EQ(sleeps_.size(), 1u);
  EXPECT_EQ(wakes_.size(), 2u);
}

}  // namespace
}  // namespace orvel::common
