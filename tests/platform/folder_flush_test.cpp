#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files/folder_flush.h"
#include "tests/platform/scratch_root.h"

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;

// A stand-in flush that holds each flush until the test lets it end, and
// counts how many began.
class HeldFlush {
 public:
  bool Sync() {
    std::unique_lock<std::mutex> hold(mu_);
    const int mine = ++began_;
    changed_.notify_all();
    changed_.wait(hold, [&] { return released_ >= mine; });
    return fail_ != mine;
  }
  void WaitBegun(int n) {
    std::unique_lock<std::mutex> hold(mu_);
    ASSERT_TRUE(changed_.wait_for(hold, std::chrono::seconds(10), [&] { return began_ >= n; }));
  }
  void Release(int n) {
    std::lock_guard<std::mutex> hold(mu_);
    released_ = n;
    changed_.notify_all();
  }
  void FailFlush(int n) {
    std::lock_guard<std::mutex> hold(mu_);
    fail_ = n;
  }
  int began() {
    std::lock_guard<std::mutex> hold(mu_);
    return began_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int began_ = 0;
  int released_ = 0;
  int fail_ = 0;
};

class FolderFlushTest : public ::testing::Test {
 protected:
  FolderFlushTest() : flush_(root_.path(), [this](int) { return held_.Sync(); }) {}

  test::ScratchRoot root_;
  HeldFlush held_;
  FolderFlush flush_;
};

// A caller that arrives while a flush runs is not served by it (its
// entries may have come after that flush began), but by the next.
TEST_F(FolderFlushTest, AFlushUnderWayDoesNotServeALaterCaller) {
  std::thread first([&] { EXPECT_TRUE(flush_.Flush()); });
  held_.WaitBegun(1);
  std::atomic<int> began_when_served{0};
  std::thread later([&] {
    EXPECT_TRUE(flush_.Flush());
    began_when_served = held_.began();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  held_.Release(1);
  first.join();
  held_.WaitBegun(2);
  held_.Release(2);
  later.join();
  EXPECT_EQ(began_when_served.load(), 2);
  EXPECT_EQ(flush_.flushes(), 2u);
}

// Callers that arrive together while one flush runs share the next one.
TEST_F(FolderFlushTest, CallersArrivingTogetherShareOneFlush) {
  std::thread first([&] { EXPECT_TRUE(flush_.Flush()); });
  held_.WaitBegun(1);
  std::vector<std::thread> waiting;
  waiting.reserve(12);
  for (int i = 0; i < 12; ++i) waiting.emplace_back([&] { EXPECT_TRUE(flush_.Flush()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  held_.Release(1);
  held_.WaitBegun(2);
  held_.Release(2);
  first.join();
  for (std::thread& t : waiting) t.join();
  EXPECT_EQ(held_.began(), 2);
}

// A flush that fails fails the callers it was to serve; the next call
// flushes again and succeeds.
TEST_F(FolderFlushTest, AFailedFlushFailsItsCallersAndTheNextCallTriesAgain) {
  held_.FailFlush(1);
  held_.Release(2);
  EXPECT_FALSE(flush_.Flush());
  EXPECT_TRUE(flush_.Flush());
  EXPECT_EQ(held_.began(), 2);
}

// The folder is kept open between flushes, and opened again once its name
// leads to another folder.
TEST(FolderFlush, FollowsTheFolderThatNowHasTheName) {
  test::ScratchRoot root;
  const fs::path folder = root.path() / "queue";
  fs::create_directories(folder);
  std::vector<ino_t> flushed;
  FolderFlush flush(folder, [&](int fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    flushed.push_back(st.st_ino);
    return true;
  });
  ASSERT_TRUE(flush.Flush());
  ASSERT_TRUE(flush.Flush());
  fs::rename(folder, root.path() / "old");
  fs::create_directories(folder);
  ASSERT_TRUE(flush.Flush());
  fs::remove_all(folder);
  EXPECT_FALSE(flush.Flush());

  ASSERT_EQ(flushed.size(), 3u);
  EXPECT_EQ(flushed[0], flushed[1]);
  EXPECT_NE(flushed[1], flushed[2]);
  EXPECT_TRUE(FolderFlush(root.path() / "old").Flush());  // a real fsync
}

}  // namespace
}  // namespace orvel::platform
