#include "platform/lock/file_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "platform/files/unique_fd.h"
#include "tests/platform/lock_holder_process.h"
#include "tests/platform/scratch_root.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace orvel::platform;
using orvel::test::Holder;
using namespace std::chrono_literals;

class LockTest : public ::testing::Test {
 protected:
  orvel::test::ScratchRoot root_;
  fs::path lock_path_ = root_.path() / "rcp.lck";
};

TEST_F(LockTest, HolderKilledReleasesLockToOtherProcessAtOnce) {
  Holder holder(lock_path_);
  ASSERT_GT(holder.pid(), 0);
  ASSERT_EQ(holder.ReadLine(), "locked");

  FileLock mine;
  EXPECT_EQ(TryLockFile(lock_path_, mine), LockResult::kBusy);
  LockWait brief;
  brief.timeout = 30ms;
  EXPECT_EQ(LockFileWait(lock_path_, mine, brief), LockResult::kBusy);
  EXPECT_FALSE(mine.held());

  const int status = holder.Kill();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // No wait, no clean-up by anyone: the kernel dropped the dead holder's lock.
  EXPECT_EQ(TryLockFile(lock_path_, mine), LockResult::kAcquired);
  EXPECT_TRUE(mine.held());

  // And now the other direction: a second process sees our lock.
  Holder second(lock_path_);
  EXPECT_EQ(second.ReadLine(), "busy");
}

TEST_F(LockTest, TwoOpensInOneProcessExcludeEachOther) {
  FileLock a, b;
  ASSERT_EQ(TryLockFile(lock_path_, a), LockResult::kAcquired);
  EXPECT_EQ(TryLockFile(lock_path_, b), LockResult::kBusy);

  // Another thread of the same process is excluded as well.
  LockResult other = LockResult::kError;
  std::thread([&] {
    FileLock c;
    other = TryLockFile(lock_path_, c);
  }).join();
  EXPECT_EQ(other, LockResult::kBusy);

  a.Release();
  EXPECT_TRUE(fs::exists(lock_path_)) << "releasing keeps the file";
  EXPECT_EQ(TryLockFile(lock_path_, b), LockResult::kAcquired);
}

TEST_F(LockTest, WaiterGetsLockWhenHolderReleases) {
  FileLock held;
  ASSERT_EQ(TryLockFile(lock_path_, held), LockResult::kAcquired);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    FileLock mine;
    got = LockFileWait(lock_path_, mine) == LockResult::kAcquired;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(got.load());
  held.Release();
  waiter.join();
  EXPECT_TRUE(got.load());
}

TEST_F(LockTest, WaitEndsOnStopFlagOrPredicate) {
  FileLock held;
  ASSERT_EQ(TryLockFile(lock_path_, held), LockResult::kAcquired);

  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop = true;
  });
  FileLock mine;
  LockWait by_flag;
  by_flag.stop = &stop;
  EXPECT_EQ(LockFileWait(lock_path_, mine, by_flag), LockResult::kBusy);
  stopper.join();

  int tries = 0;
  LockWait by_predicate;
  by_predicate.should_stop = [&] { return ++tries > 3; };
  EXPECT_EQ(LockFileWait(lock_path_, mine, by_predicate), LockResult::kBusy);
  EXPECT_EQ(tries, 4);
  EXPECT_FALSE(mine.held());
}

// A wait in the kernel ends with the holder's release, or as busy at the
// end of its slice, also in a thread that blocks every signal (as service
// threads do), so a stop flag is always seen again.
TEST_F(LockTest, WaitWithinASliceEndsOnReleaseOrAsBusy) {
  FileLock held;
  ASSERT_EQ(TryLockFile(lock_path_, held), LockResult::kAcquired);
  LockResult blocked_result = LockResult::kAcquired;
  std::thread([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    FileLock mine;
    blocked_result = LockFileWithin(lock_path_, mine, 20ms);
  }).join();
  EXPECT_EQ(blocked_result, LockResult::kBusy);

  std::atomic<bool> waiting{false};
  LockResult got = LockResult::kBusy;
  std::thread waiter([&] {
    FileLock mine;
    waiting = true;
    got = LockFileWithin(lock_path_, mine, std::chrono::milliseconds(60000));
  });
  while (!waiting) std::this_thread::yield();
  held.Release();
  waiter.join();
  EXPECT_EQ(got, LockResult::kAcquired);
}

// A file the caller opened itself (say without following a link) is
// locked through the same wait: busy while another holds it, taken when
// the holder lets go, held until the caller closes it; a descriptor that
// cannot be locked ends the wait at once.
TEST_F(LockTest, OpenFileWaitTakesTheLockOnTheCallersDescriptor) {
  FileLock held;
  ASSERT_EQ(TryLockFile(lock_path_, held), LockResult::kAcquired);
  UniqueFd own(::open(lock_path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  ASSERT_TRUE(own.valid());
  LockWait once;
  once.timeout = 0ms;
  EXPECT_EQ(LockOpenFileWait(own.get(), once), LockResult::kBusy);

  std::atomic<bool> waiting{false};
  LockResult got = LockResult::kBusy;
  std::thread waiter([&] {
    waiting = true;
    LockWait w;
    w.interval = 60000ms;
    got = LockOpenFileWait(own.get(), w);
  });
  while (!waiting) std::this_thread::yield();
  held.Release();
  waiter.join();
  EXPECT_EQ(got, LockResult::kAcquired);
  FileLock other;
  EXPECT_EQ(TryLockFile(lock_path_, other), LockResult::kBusy);
  own.Close();
  EXPECT_EQ(TryLockFile(lock_path_, other), LockResult::kAcquired);

  EXPECT_EQ(LockOpenFileWait(-1), LockResult::kError);
}

TEST_F(LockTest, MissingFolderIsAnErrorNotAnEndlessWait) {
  FileLock mine;
  EXPECT_EQ(LockFileWait(root_.path() / "no-such-folder" / "x.lck", mine), LockResult::kError);
}

TEST_F(LockTest, DeletedByHolderNeverGivesTwoHolders) {
  // Waiters that opened the old file before the holder deleted it must not
  // count a lock on that dead file: whoever wins holds the file the name
  // names, and everyone else is then busy.
  for (int round = 0; round < 20; ++round) {
    FileLock first;
    ASSERT_EQ(TryLockFile(lock_path_, first), LockResult::kAcquired);
    FileLock winners[3];
    std::thread waiters[3];
    for (int i = 0; i < 3; ++i) {
      waiters[i] = std::thread([&, i] {
        LockWait w;
        w.timeout = 50ms;
        LockFileWait(lock_path_, winners[i], w);
      });
    }
    std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(first.DeleteAndRelease());
    for (auto& t : waiters) t.join();
    int held = 0;
    for (auto& w : winners) {
      if (!w.held()) continue;
      ++held;
      struct stat a {
      }, b{};
      ASSERT_EQ(::fstat(w.fd(), &a), 0);
      ASSERT_EQ(::stat(lock_path_.c_str(), &b), 0);
      EXPECT_EQ(a.st_ino, b.st_ino);
    }
    // One waiter won; the others timed out while it held the lock.
    EXPECT_EQ(held, 1) << "round " << round;
    for (auto& w : winners) w.DeleteAndRelease();
  }
}

}  // namespace

namespace {

// A kept lock file: held by one thread of the process at a time, set
// against every other holder (another process, a FileLock of its own
// process), never refused on its first hold of a file it makes, and taken
// on the new file once its file was removed or replaced.
TEST_F(LockTest, AKeptLockExcludesLikeAnOpenedOneWithoutOpeningAgain) {
  KeptLock kept;
  ASSERT_EQ(TryLockFile(lock_path_, kept), LockResult::kAcquired) << "the first hold makes the file";
  KeptLock again;
  EXPECT_EQ(TryLockFile(lock_path_, again), LockResult::kBusy) << "the holding thread itself";
  LockResult other_thread = LockResult::kError;
  std::thread([&] {
    KeptLock k;
    other_thread = TryLockFile(lock_path_, k);
  }).join();
  EXPECT_EQ(other_thread, LockResult::kBusy);
  FileLock opened;
  EXPECT_EQ(TryLockFile(lock_path_, opened), LockResult::kBusy);
  {
    Holder holder(lock_path_);
    EXPECT_EQ(holder.ReadLine(), "busy");
  }
  kept.Release();

  // Released: every other holder may take it, and it excludes the kept one.
  ASSERT_EQ(TryLockFile(lock_path_, opened), LockResult::kAcquired);
  EXPECT_EQ(TryLockFile(lock_path_, kept), LockResult::kBusy);
  opened.Release();
  {
    Holder holder(lock_path_);
    ASSERT_EQ(holder.ReadLine(), "locked");
    EXPECT_EQ(TryLockFile(lock_path_, kept), LockResult::kBusy);
  }

  // The file removed while another process holds the new one: the kept
  // descriptor of the old file no longer counts.
  ASSERT_EQ(TryLockFile(lock_path_, kept), LockResult::kAcquired);
  kept.Release();
  fs::remove(lock_path_);
  Holder holder(lock_path_);
  ASSERT_EQ(holder.ReadLine(), "locked");
  EXPECT_EQ(TryLockFile(lock_path_, kept), LockResult::kBusy);
  holder.Kill();
  EXPECT_EQ(TryLockFile(lock_path_, kept), LockResult::kAcquired);
  // A waiter of the process gets it the moment the holder lets go.
  std::thread releaser([&] {
    std::this_thread::sleep_for(20ms);
    kept.Release();
  });
  std::thread([&] {
    KeptLock w;
    LockWait wait;
    wait.timeout = 5s;
    EXPECT_EQ(LockFileWait(lock_path_, w, wait), LockResult::kAcquired);
  }).join();
  releaser.join();
}

}  // namespace
