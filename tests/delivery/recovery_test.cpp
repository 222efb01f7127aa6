// The spool after an interruption: what recovery restores, what it removes,
// and that it leaves alone whatever a live owner (another worker, another
// agent on the same spool) still holds.
#include "delivery/exclusive_locks.h"
#include "delivery/file_helpers.h"
#include "tests/delivery/spool_fixture.h"

namespace orvel::delivery::test {
namespace {

class Recovery : public SpoolTest {
 protected:
  void Put(const std::string& relative, const std::string& text = "x\r\n") {
    const fs::path path = fs::path(Settings().spool_root) / relative;
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(platform::WriteTextFile(path, {text}, platform::LineEnd::kCrLf));
  }
  std::string Path(const std::string& relative) { return Settings().spool_root + relative; }
};

TEST_F(Recovery, RestoresDeadWorkAndKeepsLiveWork) {
  // Claims in the queue.
  Put("incoming/B0000000001.$CP");  // dead claim with its message: queued again
  Put("incoming/B0000000001.MSG");
  Put("incoming/B0000000002.$CP");  // live claim: untouched, with its lists
  Put("incoming/B0000000002.MSG");
  Put("incoming/B0000000002.$NG");
  Put("incoming/B0000000003.$CP");  // dead claim whose message is gone
  Put("incoming/B0000000004.$OK");  // lists of a finished claim
  Put("incoming/B0000000004.$NG");
  Put("incoming/B0000000004.$LC");
  Put("incoming/B0000000010.MSG");  // the receiver's hand-off in progress: kept
  // Answers (reports, replies) written message first.
  Put("incoming/B0000000011-E001.MSG");     // writer died before the envelope: gone
  Put("incoming/B0000000011-EP001-2.MSG");  // the same for a copy under a second name
  Put("incoming/B0000000012-Y003.MSG");     // writer still at work: kept
  Put("incoming/B0000000013-E002.MSG");     // complete: kept
  Put("incoming/B0000000013-E002.RCP");
  Put("incoming/B0000000014-E001-R0001.MSG");  // a report's retry unit is no answer: kept
  // Retry units.
  Put("domains/x.test-B0000000005-R0001/B0000000005-R0001.$cp");  // interrupted claim
  Put("domains/x.test-B0000000005-R0001/Domain.mri");
  Put("holding/B0000000005-R0001.MSG");
  Put("holding/B0000000006-R0001.MSG");                // lone copy: unit never written
  Put("domains/x.test-B0000000007-R0001/Domain.mri");  // unit moved into the queue,
  Put("incoming/B0000000007-R0001.RCP");               // its copy not yet deleted
  Put("incoming/B0000000007-R0001.MSG");
  Put("holding/B0000000007-R0001.MSG");
  Put("domains/my-host.test-B0000000008-R0001/B0000000008-R0001.RCP");  // walk cut after
  Put("domains/my-host.test-B0000000008-R0001/Domain.mri");             // the message link
  Put("holding/B0000000008-R0001.MSG");
  Put("incoming/B0000000008-R0001.MSG");
  Put("holding/B0000000009-R0001.MSG");  // unit being written by a live owner
  // Temporaries.
  Put("incoming/.~dlv-dead");
  Put("incoming/.~dlv-live");

  OwnerLock live_claim, live_temp, live_answer;
  ASSERT_EQ(live_answer.TryLock(Path("incoming/B0000000012-Y003.MSG")), OwnerLock::Result::kAcquired);
  ASSERT_EQ(live_claim.TryLock(Path("incoming/B0000000002.$CP")), OwnerLock::Result::kAcquired);
  ASSERT_EQ(live_temp.TryLock(Path("incoming/.~dlv-live")), OwnerLock::Result::kAcquired);
  platform::FileLock live_unit;
  ASSERT_TRUE(LockRetryUnit(live_unit, "B0000000009-R0001", false));

  RunRecovery();

  const std::vector<std::string> expected = {
      "domains/my-host.test-B0000000008-R0001/B0000000008-R0001.RCP",
      "domains/my-host.test-B0000000008-R0001/Domain.mri",
      "domains/x.test-B0000000005-R0001/B0000000005-R0001.RCP",
      "domains/x.test-B0000000005-R0001/Domain.mri",
      "domains/x.test-B0000000007-R0001/Domain.mri",
      "exclusive/domain.lck",
      "exclusive/rcp.lck",
      "exclusive/unit-B0000000009-R0001.lck",
      "holding/B0000000005-R0001.MSG",
      "holding/B0000000008-R0001.MSG",
      "holding/B0000000009-R0001.MSG",
      "incoming/.~dlv-live",
      "incoming/B0000000001.RCP",
      "incoming/B0000000001.MSG",
      "incoming/B0000000002.$CP",
      "incoming/B0000000002.$NG",
      "incoming/B0000000002.MSG",
      "incoming/B0000000007-R0001.MSG",
      "incoming/B0000000007-R0001.RCP",
      "incoming/B0000000010.MSG",
      "incoming/B0000000012-Y003.MSG",
      "incoming/B0000000013-E002.MSG",
      "incoming/B0000000013-E002.RCP",
      "incoming/B0000000014-E001-R0001.MSG",
  };
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(Files(""), sorted);
}

// Once the owner is gone, the same work is recovered.
TEST_F(Recovery, RecoversOnceTheOwnerIsGone) {
  Put("incoming/B0000000002.$CP");
  Put("incoming/B0000000002.MSG");
  Put("incoming/B0000000002.$NG");
  {
    OwnerLock live;
    ASSERT_EQ(live.TryLock(Path("incoming/B0000000002.$CP")), OwnerLock::Result::kAcquired);
    RunRecovery();
    EXPECT_TRUE(fs::exists(Path("incoming/B0000000002.$CP")));
  }
  RunRecovery();
  EXPECT_FALSE(fs::exists(Path("incoming/B0000000002.$CP")));
  EXPECT_FALSE(fs::exists(Path("incoming/B0000000002.$NG")));
  EXPECT_TRUE(fs::exists(Path("incoming/B0000000002.RCP")));
}

// A list work folder that its distributor holds is not cleaned; a free one
// loses its half pairs.
TEST_F(Recovery, ListFoldersOnlyWhenFree) {
  Put("lists/ml1/B0000000001-M00000001.MSG");  // envelope not yet written
  Put("lists/ml2/B0000000002-M00000001.MSG");
  Put("lists/ml2/B0000000002-M00000002.RCP");  // message already moved on
  platform::FileLock held;
  ASSERT_EQ(platform::TryLockFile(Path("lists/ml1/$LockFile"), held), platform::LockResult::kAcquired);
  RunRecovery();
  EXPECT_TRUE(fs::exists(Path("lists/ml1/B0000000001-M00000001.MSG")));
  EXPECT_FALSE(fs::exists(Path("lists/ml2/B0000000002-M00000001.MSG")));
  EXPECT_FALSE(fs::exists(Path("lists/ml2/B0000000002-M00000002.RCP")));
}

}  // namespace
}  // namespace orvel::delivery::test
