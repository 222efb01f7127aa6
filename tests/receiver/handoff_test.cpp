// The hand-off to the queue: every message is on disk before any envelope
// names it, queued mail is never replaced, and a crash at any step leaves
// no envelope without its complete message; the next start removes what
// the crash left half queued.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/fd_write.h"
#include "platform/files/unnamed_file.h"
#include "platform/lock/file_lock.h"
#include "receiver/handoff_recovery.h"
#include "receiver/queue_handoff.h"
#include "tests/platform/file_text.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;

namespace {

using test::ReadAll;
using test::WriteAll;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class HandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = root_.path() / "temp";
    queue_ = root_.path() / "incoming";
    fs::create_directories(temp_);
    fs::create_directories(queue_);
    config_.queue_folder = queue_;
    config_.lock_file = queue_ / "$LockFile";
    config_.move_retry = 3;
  }

  // A work pair of `name` whose message is `text` and envelope names `rcpt`.
  // (A notice's envelope waits as ".RC$".)
  QueueEntry Entry(const std::string& name, const std::string& text, const std::string& rcpt,
                   const fs::path& folder = {}, const std::string& envelope = ".RCP") {
    const fs::path dir = folder.empty() ? temp_ : folder;
    QueueEntry e{dir / (name + ".MSG"), dir / (name + envelope), name};
    WriteAll(e.temp_msg, text);
    WriteAll(e.temp_rcp, "Message-ID: <" + name + "@mx>\r\nReturn-path: a@b\r\nRecipient: " + rcpt + "\r\n");
    return e;
  }

  // Runs the hand-off in a child process that dies at `point`.
  void HandOffAndCrashAt(const std::vector<QueueEntry>& entries, const char* point) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("ORVEL_CRASH_POINT", point, 1);
      HandOffToQueue(config_, entries);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << point;
  }

  // No envelope without its message, and every message whole.
  void ExpectConsistent(const std::vector<QueueEntry>& entries, const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const fs::path msg = queue_ / (entries[i].queue_name + ".MSG");
      const fs::path rcp = queue_ / (entries[i].queue_name + ".RCP");
      if (fs::exists(rcp)) {
        ASSERT_TRUE(fs::exists(msg)) << rcp;
        EXPECT_EQ(ReadAll(msg), texts[i]);
      }
    }
  }

  test::ScratchRoot root_;
  fs::path temp_;
  fs::path queue_;
  HandoffConfig config_;
};

TEST_F(HandoffTest, QueuesEveryPairAndRemovesWorkFilesAndLock) {
  const std::vector<QueueEntry> entries = {Entry("B0000000005", "one\r\n.\r\n", "x@a"),
                                           Entry("B0000000005-001", "two\r\n.\r\n", "l@a"),
                                           Entry("B0000000005-002", "three\r\n.\r\n", "m@a")};
  ASSERT_EQ(HandOffToQueue(config_, entries), HandoffResult::kQueued);
  EXPECT_EQ(Names(queue_),
            (std::vector<std::string>{"B0000000005-001.MSG", "B0000000005-001.RCP", "B0000000005-002.MSG",
                                      "B0000000005-002.RCP", "B0000000005.MSG", "B0000000005.RCP"}));
  EXPECT_EQ(ReadAll(queue_ / "B0000000005-002.MSG"), "three\r\n.\r\n");
  EXPECT_EQ(ReadAll(queue_ / "B0000000005.RCP"),
            "Message-ID: <B0000000005@mx>\r\nReturn-path: a@b\r\nRecipient: x@a\r\n");
  EXPECT_TRUE(Names(temp_).empty());
}

TEST_F(HandoffTest, QueuedMailIsNeverReplaced) {
  WriteAll(queue_ / "B0000000009.MSG", "waiting\r\n.\r\n");
  WriteAll(queue_ / "B0000000009.RCP", "Message-ID: <B0000000009@mx>\r\n");
  const std::vector<QueueEntry> entries = {Entry("B0000000009-001", "piece\r\n.\r\n", "l@a"),
                                           Entry("B0000000009", "new\r\n.\r\n", "x@a")};
  EXPECT_EQ(HandOffToQueue(config_, entries), HandoffResult::kFailed);
  EXPECT_EQ(ReadAll(queue_ / "B0000000009.MSG"), "waiting\r\n.\r\n");
  EXPECT_EQ(ReadAll(queue_ / "B0000000009.RCP"), "Message-ID: <B0000000009@mx>\r\n");
  // The piece queued before the clash was taken back out: no message
  // without an envelope stays, and no envelope was placed.
  EXPECT_EQ(Names(queue_), (std::vector<std::string>{"B0000000009.MSG", "B0000000009.RCP"}));
}

TEST_F(HandoffTest, ACrashAtAnyStepLeavesNoEnvelopeWithoutItsWholeMessageAndTheNextStartRecovers) {
  const std::vector<std::string> texts = {"first\r\n.\r\n", "second\r\n.\r\n", "notice\r\n.\r\n"};
  // point: files in the queue after the crash, and after the recovery
  struct Case {
    const char* point;
    std::vector<std::string> after_crash;
    std::vector<std::string> after_recovery;
  };
  const std::vector<Case> cases = {
      // Died after the first message: one message, no envelope.
      {"handoff-after-message", {"$LockFile", "B0000000001.MSG"}, {}},
      // All messages first, then the envelopes.
      {"handoff-before-envelope",
       {"$LockFile", "B0000000001-001.MSG", "B0000000001-S0001.MSG", "B0000000001.MSG"},
       {}},
      // The first entry is queued whole and stays; the others lost their way.
      {"handoff-after-envelope",
       {"$LockFile", "B0000000001-001.MSG", "B0000000001-S0001.MSG", "B0000000001.MSG", "B0000000001.RCP"},
       {"B0000000001.MSG", "B0000000001.RCP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    for (const auto& e : fs::directory_iterator(queue_)) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(temp_)) fs::remove(e.path());
    // A message of another machine in the middle of its hand-off: not ours.
    WriteAll(queue_ / "B0000000077.MSG", "partner\r\n.\r\n");
    const std::vector<QueueEntry> entries = {Entry("B0000000001", texts[0], "x@a"),
                                             Entry("B0000000001-001", texts[1], "l@a"),
                                             Entry("B0000000001-S0001", texts[2], "s@a", {}, ".RC$")};
    HandOffAndCrashAt(entries, c.point);
    ExpectConsistent(entries, texts);
    std::vector<std::string> expected = c.after_crash;
    expected.push_back("B0000000077.MSG");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(queue_), expected);

    platform::FileLock owner;
    ASSERT_TRUE(TakeTempFolder(temp_, owner));
    platform::FileLock second;
    EXPECT_FALSE(TakeTempFolder(temp_, second)) << "two receivers on one temp folder";
    RecoverInterruptedHandoffs(temp_, queue_);
    EXPECT_TRUE(platform::RemoveIfAbandoned(config_.lock_file));
    expected = c.after_recovery;
    expected.push_back("B0000000077.MSG");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(queue_), expected);
  }
}

// The copy of a message made unnamed in the queue folder is linked in
// under its queue name (never over queued mail), before its envelope, and
// the temp message it was made from goes once the entry is queued; a crash
// leaves what the named hand-off leaves.
TEST_F(HandoffTest, AnUnnamedCopyIsLinkedInUnderItsQueueName) {
  struct Case {
    const char* point;  // nullptr: no crash
    bool clash;         // a message of that name already waits in the queue
    std::vector<std::string> queue_after;
    std::vector<std::string> temp_after;
  } cases[] = {
      {nullptr, false, {"B0000000006.MSG", "B0000000006.RCP"}, {}},
      {nullptr, true, {"B0000000006.MSG"}, {"B0000000006.MSG", "B0000000006.RCP"}},
      {"handoff-after-message",
       false,
       {"$LockFile", "B0000000006.MSG"},
       {"B0000000006.MSG", "B0000000006.RCP"}},
      {"handoff-after-envelope",
       false,
       {"$LockFile", "B0000000006.MSG", "B0000000006.RCP"},
       {"B0000000006.MSG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point == nullptr ? (c.clash ? "clash" : "queued") : c.point);
    for (const auto& e : fs::directory_iterator(queue_)) fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(temp_)) fs::remove(e.path());
    if (c.clash) WriteAll(queue_ / "B0000000006.MSG", "waiting\r\n.\r\n");
    QueueEntry entry = Entry("B0000000006", "as received\r\n.\r\n", "x@a");
    platform::UnnamedFile copy;
    ASSERT_TRUE(copy.Create(queue_));
    ASSERT_TRUE(platform::WriteAll(copy.fd(), "the copy\r\n.\r\n"));
    entry.message = &copy;
    if (c.point != nullptr) {
      HandOffAndCrashAt({entry}, c.point);
    } else {
      EXPECT_EQ(HandOffToQueue(config_, {entry}), c.clash ? HandoffResult::kFailed : HandoffResult::kQueued);
    }
    EXPECT_EQ(Names(queue_), c.queue_after);
    EXPECT_EQ(Names(temp_), c.temp_after);
    EXPECT_EQ(ReadAll(queue_ / "B0000000006.MSG"), c.clash ? "waiting\r\n.\r\n" : "the copy\r\n.\r\n");
  }
}

TEST_F(HandoffTest, TheLockFileGoesWithTheLastHandOffOfAnyProcess) {
  // Another process holds the queue's lock file in the middle of its own
  // hand-off: ours ends first and leaves the file to it.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(config_.lock_file.c_str(), O_RDWR | O_CREAT, 0666);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &fl);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(HandOffToQueue(config_, {Entry("B0000000003", "x\r\n.\r\n", "x@a")}), HandoffResult::kQueued);
  EXPECT_TRUE(fs::exists(config_.lock_file));
  EXPECT_FALSE(platform::RemoveIfAbandoned(config_.lock_file));
  (void)!::write(release[1], &c, 1);
  ::waitpid(pid, nullptr, 0);
  // Its holder is gone: the next start removes it.
  EXPECT_TRUE(platform::RemoveIfAbandoned(config_.lock_file));
  ASSERT_EQ(HandOffToQueue(config_, {Entry("B0000000004", "y\r\n.\r\n", "x@a")}), HandoffResult::kQueued);
  EXPECT_FALSE(fs::exists(config_.lock_file));
}

TEST_F(HandoffTest, WorkFilesOnAnotherFileSystemAreCopiedIn) {
  const fs::path other = "/dev/shm";
  struct stat a {};
  struct stat b {};
  if (::stat(other.c_str(), &a) != 0 || ::stat(queue_.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  const fs::path folder = other / ("orv-handoff-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::vector<QueueEntry> entries = {Entry("B0000000002", "far\r\n.\r\n", "x@a", folder)};
  EXPECT_EQ(HandOffToQueue(config_, entries), HandoffResult::kQueued);
  EXPECT_EQ(ReadAll(queue_ / "B0000000002.MSG"), "far\r\n.\r\n");
  EXPECT_TRUE(fs::exists(queue_ / "B0000000002.RCP"));
  EXPECT_TRUE(Names(folder).empty());
  fs::remove_all(folder);
}

}  // namespace
