// The mailbox lock file: one holder at a time across processes, stale by
// the time of its last renewal, free again when its holder dies, and
// deleted only by its own holder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/mailbox/mailbox_lock.h"
#include "tests/platform/scratch_root.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

class MailboxLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() / "box";
    fs::create_directory(folder_);
  }
  fs::path LockPath() const { return folder_ / "$LockFile"; }
  // Sets the file's time back, so a test can pass the age limit without waiting; it works because
  // staleness is judged by that time.
  void Age(int seconds) {
    fs::last_write_time(LockPath(), fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  }
  test::ScratchRoot root_;
  fs::path folder_;
};

// The arguments are last renewal, now and limit. An age of 300 against a limit of 300 is still
// fresh and 301 is stale; with limit 0 a lock is stale one second later.
TEST(MailboxLockAge, StaleOnlyAfterTheLimit) {
  EXPECT_FALSE(MailboxLock::IsStale(1000, 1300, 300));
  EXPECT_TRUE(MailboxLock::IsStale(1000, 1301, 300));
  EXPECT_FALSE(MailboxLock::IsStale(1000, 1000, 0));
  EXPECT_TRUE(MailboxLock::IsStale(1000, 1001, 0));
}

TEST_F(MailboxLockTest, OneHolderAtATimeAndReleaseDeletesTheFile) {
  MailboxLock first;
  MailboxLock second;
  ASSERT_TRUE(first.TryTake(folder_, 300));
  EXPECT_TRUE(fs::exists(LockPath()));
  // Refused even within one process, so the lock must tell its objects apart, not just processes.
  EXPECT_FALSE(second.TryTake(folder_, 300));
  first.Release();
  EXPECT_FALSE(fs::exists(LockPath()));
  EXPECT_TRUE(second.TryTake(folder_, 300));
}

TEST_F(MailboxLockTest, AnOldLockIsTakenOverAndItsHolderLetsGoWithoutDeletingTheNewOne) {
  MailboxLock old_holder;
  ASSERT_TRUE(old_holder.TryTake(folder_, 300));
  Age(301);
  MailboxLock newcomer;
  ASSERT_TRUE(newcomer.TryTake(folder_, 300));
  // The old holder notices at its next renewal; the lock is taken.
  EXPECT_FALSE(old_holder.Refresh(300));
  old_holder.Release();
  EXPECT_TRUE(fs::exists(LockPath()));
  MailboxLock third;
  EXPECT_FALSE(third.TryTake(folder_, 300));
}

TEST_F(MailboxLockTest, RenewalKeepsALongSessionsLockFresh) {
  MailboxLock holder;
  ASSERT_TRUE(holder.TryTake(folder_, 300));
  Age(301);
  // Nobody took the lock over meanwhile, so its holder may still renew it. Without the new time
  // the next TryTake would find it 301 seconds old and take it.
  EXPECT_TRUE(holder.Refresh(300));
  MailboxLock other;
  EXPECT_FALSE(other.TryTake(folder_, 300));
}

TEST_F(MailboxLockTest, ALockLeftByADeadProcessIsFreeAtOnce) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MailboxLock lock;
    // _exit runs no destructors, so the lock file stays behind. It is also fresh, so only the
    // holder's death can free it.
    _exit(lock.TryTake(folder_, 300) ? 0 : 1);  // dies holding it
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::exists(LockPath()));
  MailboxLock lock;
  EXPECT_TRUE(lock.TryTake(folder_, 300));
}

TEST_F(MailboxLockTest, HeldAcrossProcesses) {
  MailboxLock holder;
  ASSERT_TRUE(holder.TryTake(folder_, 300));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MailboxLock lock;
    // The exit code is turned round: 0 means the child was refused. _exit also keeps the child's
    // copy of holder from being destroyed there.
    _exit(lock.TryTake(folder_, 300) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace orvel::common
