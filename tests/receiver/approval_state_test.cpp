// What the approval workflow keeps on disk besides the mails: proxy files,
// claims on held messages, the approval log.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "receiver/approval_claim.h"
#include "receiver/approval_log.h"
#include "receiver/approval_proxy.h"
#include "tests/platform/file_text.h"
#include "tests/platform/scratch_root.h"

using namespace orvel;
using namespace orvel::receiver;
namespace fs = std::filesystem;

namespace {

using test::ReadAll;
using test::WriteAll;

// Gives each test its own mail tree, where a user's proxy is whatever proxyuser.dat in that user's
// folder says. Only example.test counts as local, so an address of another domain must come back
// unchanged even when a folder of the same local part exists.
class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mailbox_.mail_in_box_dir = (root_.path() / "mail" / "%USERNAME%").string();
    mailbox_.domain_names_are_local = {"example.test"};
    // The lookup keeps a pointer, so mailbox_ must outlive it; both being members of the fixture
    // ensures that.
    lookup_.mailbox = &mailbox_;
  }
  fs::path ProxyFile(const std::string& user) { return root_.path() / "mail" / user / "proxyuser.dat"; }
  void SetProxy(const std::string& user, const std::string& line) { WriteAll(ProxyFile(user), line); }
  // The depth stays in lookup_ after the call, so a test that uses lookup_ directly sets it first.
  std::string Resolve(const std::string& approver, std::uint32_t depth) {
    lookup_.depth = depth;
    return ResolveProxyApprover(lookup_, approver);
  }

  test::ScratchRoot root_;
  common::MailboxSettings mailbox_;
  ProxyLookup lookup_;
};

TEST_F(ProxyTest, ChainsAreFollowedToTheirDepth) {
  SetProxy("a", "b@example.test\r\n");
  // Only the first line names the proxy, without its CR LF. The capitals show that the answer
  // keeps the spelling found, while the next step still finds folder "c" and the local domain.
  SetProxy("b", "C@Example.Test\r\nignored@example.test\r\n");
  SetProxy("c", "d@example.test");
  // Depth counts the steps after the first proxy: 0 stops at b, 1 goes on to C, and 7 runs out at
  // d, which has no file yet.
  EXPECT_EQ(Resolve("a@example.test", 0), "b@example.test");
  EXPECT_EQ(Resolve("a@example.test", 1), "C@Example.Test");  // the default: the proxy's proxy
  EXPECT_EQ(Resolve("a@example.test", 7), "d@example.test");
  EXPECT_EQ(Resolve("z@example.test", 1), "z@example.test");  // no proxy file
  // Another domain's address has no mailbox here.
  EXPECT_EQ(Resolve("a@remote.test", 1), "a@remote.test");
  // A chain that comes back ends before it repeats.
  SetProxy("d", "a@example.test");
  // The chain is now a, b, c, d and back to a, so the repeat ends it at d long before the depth of
  // 1000 does.
  EXPECT_EQ(Resolve("a@example.test", 1000), "d@example.test");
  // A line that is not one plain address names nobody.
  for (const char* bad : {"x y@example.test", "p@example.test,q@example.test", " \t", ""}) {
    SetProxy("e", bad);
    EXPECT_EQ(Resolve("e@example.test", 1), "e@example.test") << bad;
  }
}

TEST_F(ProxyTest, SettingReportsTheFormerChainAndTouchesOnlyTheActor) {
  SetProxy("a", "b@example.test");
  SetProxy("b", "c@example.test\r\n");
  lookup_.depth = 1;
  std::vector<std::string> former;
  ASSERT_TRUE(
      SetProxyApprover(lookup_, (root_.path() / "mail" / "a").string() + "/", "e@example.test", former));
  // The former chain is listed farthest first: with depth 1, a led to b and b to c. It must be
  // read before a's file is overwritten, or b would be lost.
  EXPECT_EQ(former, (std::vector<std::string>{"c@example.test", "b@example.test"}));
  EXPECT_EQ(ReadAll(ProxyFile("a")), "e@example.test");
  EXPECT_EQ(ReadAll(ProxyFile("b")), "c@example.test\r\n");
  ASSERT_TRUE(SetProxyApprover(lookup_, (root_.path() / "mail" / "a").string() + "/", "", former));
  EXPECT_EQ(ReadAll(ProxyFile("a")), "");
  EXPECT_EQ(ReadProxyUser((root_.path() / "mail" / "a").string()), "");
}

class ClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = root_.path() / "approval";
    // This only names the pair and the claimed file; the messages themselves are written below.
    files_ = HeldFilesOf(folder_, "B0000000003@YWJjICAg");
    WriteAll(files_.message, "held\r\n.\r\n");
    WriteAll(files_.envelope, "Message-ID: <B0000000003@mx>\r\n");
  }
  test::ScratchRoot root_;
  fs::path folder_;
  HeldFiles files_;
};

TEST_F(ClaimTest, OnlyOneClaimWinsAndItsEndDecidesThePair) {
  std::shared_ptr<ApprovalClaim> first;
  std::shared_ptr<ApprovalClaim> second;
  ASSERT_EQ(ClaimHeldMessage(files_, first), ClaimResult::kClaimed);
  // Claiming takes the message away from its held name, so a second claimant finds nothing there.
  EXPECT_EQ(ClaimHeldMessage(files_, second), ClaimResult::kMissing);
  EXPECT_FALSE(fs::exists(files_.message));
  // A live claim is nobody's to recover.
  RecoverApprovalClaims(folder_);
  EXPECT_TRUE(fs::exists(files_.claimed));
  // Given back (its result was not queued): held again, claimable again.
  SettleClaim(*first, /*done=*/false);
  EXPECT_EQ(ReadAll(files_.message), "held\r\n.\r\n");
  // The first claim object still exists here, but once settled it no longer stands in the way of a
  // new claim.
  ASSERT_EQ(ClaimHeldMessage(files_, second), ClaimResult::kClaimed);
  SettleClaim(*second, /*done=*/true);
  EXPECT_FALSE(fs::exists(files_.message));
  EXPECT_FALSE(fs::exists(files_.claimed));
  EXPECT_FALSE(fs::exists(files_.envelope));
  // An unsettled claim going out of scope gives the pair back.
  WriteAll(files_.message, "again\r\n.\r\n");
  {
    // The inner block ends the last reference, and the claim's end puts the message back. The
    // envelope was removed above, so a claim does not depend on it.
    std::shared_ptr<ApprovalClaim> dropped;
    ASSERT_EQ(ClaimHeldMessage(files_, dropped), ClaimResult::kClaimed);
  }
  EXPECT_TRUE(fs::exists(files_.message));
}

TEST_F(ClaimTest, ClaimOfAProcessThatDiedIsGivenBackAtStart) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit, which runs no destructors: neither the claim nor the scratch
    // root is cleaned up. Its exit status is the only way to tell the parent whether the claim
    // succeeded.
    std::shared_ptr<ApprovalClaim> claim;
    const bool ok = ClaimHeldMessage(files_, claim) == ClaimResult::kClaimed;
    ::_exit(ok ? 0 : 1);  // dies holding it: nothing is settled
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Recovery may only follow once the child has ended, since a living owner's claim is left alone.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs::exists(files_.claimed));
  EXPECT_FALSE(fs::exists(files_.message));
  RecoverApprovalClaims(folder_);
  EXPECT_EQ(ReadAll(files_.message), "held\r\n.\r\n");
  EXPECT_FALSE(fs::exists(files_.claimed));
}

TEST(ApprovalLog, LinesByLevelAndAction) {
  std::tm when{};
  // tm counts years from 1900 and months from 0, so 126 and 11 give 2026/12.
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 7;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
  ApprovalLogEntry e;
  e.actor = "boss@example.test";
  e.client_address = "192.0.2.7";
  e.identifier = "B0000000003@YWJjICAg";
  e.recipients = {"a@example.test", "b@example.test"};
  EXPECT_EQ(ApprovalLogLine(e, when),
            "[2026/12/07:09:05:03] [承認] 承認者=boss@example.test (192.0.2.7) "
            "承認メール=B0000000003@YWJjICAg 送信先=a@example.test b@example.test");
  e.approval = false;
  // Without detail the client address and the recipients are left out.
  e.detailed = false;
  EXPECT_EQ(ApprovalLogLine(e, when),
            "[2026/12/07:09:05:03] [却下] 承認者=boss@example.test 承認メール=B0000000003@YWJjICAg");
  // This takes precedence over the approval flag, which is still false: the label changes from the
  // one for a rejection.
  e.revers = true;
  EXPECT_NE(ApprovalLogLine(e, when).find("[拒否]"), std::string::npos);

  test::ScratchRoot root;
  ASSERT_TRUE(WriteApprovalLog(root.path(), e));
  const std::vector<fs::path> files = ApprovalLogFiles(root.path(), "");
  ASSERT_EQ(files.size(), 1u);
  // Shift-JIS, one line, LF.
  const std::string text = ReadAll(files[0]);
  EXPECT_NE(text.find(" [\x8B\x91\x94\xDB] "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("YWJjICAg\n"));
  // The stem comes from the listing, so the check does not depend on the day the test runs.
  EXPECT_EQ(ApprovalLogFiles(root.path(), files[0].stem().string()), files);
  EXPECT_TRUE(ApprovalLogFiles(root.path(), "000101").empty());
}

}  // namespace
