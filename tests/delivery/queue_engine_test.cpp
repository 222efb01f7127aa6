// The recipient loop of the queue engine: what becomes of each recipient,
// and that no recipient is lost when a step fails or the service stops.
#include "delivery/queue_engine.h"
#include "common/service/service_state.h"
#include "delivery/retry.h"
#include "platform/files/folder_lookup.h"
#include "tests/delivery/spool_fixture.h"

namespace orvel::delivery::test {
namespace {

class Engine : public SpoolTest {
 protected:
  void Run() { GetRCPFile("", queue(), kPassTimeout, 1); }
  std::vector<std::string> QueuedRecipients(const std::string& name) {
    common::EnvelopeFile e;
    if (!common::ReadEnvelopeFile(queue() + name + ".RCP", e)) return {};
    return e.recipients;
  }
};

TEST_F(Engine, EnvelopeWithoutMessageIsDropped) {
  ASSERT_TRUE(
      common::PublishEnvelope(queue() + "B0000000001.RCP", "B0000000001@h", "s@o.test", {"a@r.test"}));
  Run();
  EXPECT_TRUE(Files("incoming").empty());
  EXPECT_TRUE(recorder_.Attempts().empty());
}

TEST_F(Engine, EachRecipientDeliveredDeferredOrReported) {
  config_.remote_results["slow.test"] = 451;
  config_.remote_results["bad.test"] = 550;
  settings().send_refusal_time = 0;  // a refusal is final at once
  Queue(1, "s@o.test", {"a@ok.test", "b@slow.test", "c@bad.test", "d@bad;domain"});
  Run();
  EXPECT_EQ(Copies("a@ok.test"), 1);
  EXPECT_EQ(recorder_.Reports(), (std::vector<std::string>{"c@bad.test", "d@bad;domain"}));
  // b waits in its own unit: holding copy, envelope and record.
  EXPECT_EQ(Files("domains"), (std::vector<std::string>{"slow.test-B0000000001-R0002/B0000000001-R0002.RCP",
                                                        "slow.test-B0000000001-R0002/Domain.mri"}));
  EXPECT_EQ(Files("holding"), std::vector<std::string>{"B0000000001-R0002.MSG"});
  // The message's queue files are gone; the two reports were queued and,
  // in the same time-out pass, delivered to the sender.
  EXPECT_TRUE(Files("incoming").empty());
  EXPECT_EQ(Copies("s@o.test"), 2);
}

// Giving up reports every recipient that was not delivered, also those a
// cut transaction had accepted.
class CutTransaction final : public RemoteDeliveryStep {
 public:
  RouteChoice GetSMTPServer(std::string&, const std::string& domain, RcpInfo& rcp) override {
    rcp.mServer = domain;
    return {1, 1, 1};
  }
  int SendGlbalMail(RcpInfo& rcp) override {
    AppendListLine(rcp.mOKList, "accepted@cut.test");  // RCPT accepted, DATA never ended
    AppendListLine(rcp.mNGList, rcp.mTo);
    rcp.mAnswer = "554 transaction failed\r\n";
    ReadNextRecipient(rcp);
    return 554;
  }
};

TEST_F(Engine, GivingUpReportsAcceptedButUndelivered) {
  settings().send_refusal_time = 0;
  DeliverySteps steps = fixture::MakeSteps(&config_, &recorder_);
  steps.remote = std::make_shared<CutTransaction>();
  InstallSteps(steps);
  Queue(1, "", {"refused@cut.test"});  // null sender: no report is queued
  Run();
  EXPECT_EQ(recorder_.Reports(), (std::vector<std::string>{"refused@cut.test", "accepted@cut.test"}));
  EXPECT_TRUE(platform::ListMatching(queue(), "*.$OK").empty());
  EXPECT_TRUE(platform::ListMatching(queue(), "*.$NG").empty());
}

// When the retry unit cannot be written, the recipient stays queued with
// the message instead of being dropped; the delivered one is not repeated.
TEST_F(Engine, UnwritableRetryUnitKeepsTheRecipientQueued) {
  config_.remote_results["slow.test"] = 451;
  fs::remove_all(spool("holding"));
  ASSERT_TRUE(PublishData(Settings().spool_root + "holding", "not a folder", true));
  Queue(1, "s@o.test", {"a@ok.test", "b@slow.test"});
  Run();
  EXPECT_EQ(Copies("a@ok.test"), 1);
  EXPECT_EQ(QueuedRecipients("B0000000001"), std::vector<std::string>{"b@slow.test"});
  EXPECT_TRUE(fs::exists(queue() + "B0000000001.MSG"));
  EXPECT_TRUE(platform::ListMatching(queue(), "*.$CP").empty());
}

// A report that cannot be queued (a full disk) keeps its recipient queued
// with the message, to be tried and reported again, never dropped.
class UnqueueableReport final : public ReportStep {
 public:
  bool ReturnMail(const std::string&, const RcpInfo&, int, ReportReason) override { return false; }
};

TEST_F(Engine, AReportThatCannotBeQueuedKeepsItsRecipientQueued) {
  config_.remote_results["bad.test"] = 550;
  settings().send_refusal_time = 0;
  DeliverySteps steps = fixture::MakeSteps(&config_, &recorder_);
  steps.report = std::make_shared<UnqueueableReport>();
  InstallSteps(steps);
  Queue(1, "s@o.test", {"a@ok.test", "c@bad.test", "d@bad;domain"});
  Run();
  EXPECT_EQ(Copies("a@ok.test"), 1);
  EXPECT_EQ(QueuedRecipients("B0000000001"), (std::vector<std::string>{"c@bad.test", "d@bad;domain"}));
  EXPECT_TRUE(fs::exists(queue() + "B0000000001.MSG"));
}

// A stop ends the recipient loop; the recipients not reached stay queued.
TEST_F(Engine, StopKeepsRecipientsNotReached) {
  config_.on_deliver = [](const RcpInfo& rcp) {
    if (rcp.mTo == "r2@ok.test") common::ServiceStopFlag() = true;
  };
  Queue(1, "s@o.test", {"r1@ok.test", "r2@ok.test", "r3@ok.test", "r4@ok.test"});
  Run();
  EXPECT_EQ(Copies("r1@ok.test"), 1);
  EXPECT_EQ(Copies("r2@ok.test"), 1);
  EXPECT_EQ(QueuedRecipients("B0000000001"), (std::vector<std::string>{"r3@ok.test", "r4@ok.test"}));
  EXPECT_TRUE(fs::exists(queue() + "B0000000001.MSG"));
}

TEST_F(Engine, SingleStreamDefersFromTheTwentiethRecipient) {
  settings().thread_type = 0;
  std::vector<std::string> recipients;
  for (int i = 1; i <= 25; ++i) recipients.push_back("r" + std::to_string(i) + "@ok.test");
  Queue(1, "s@o.test", recipients);
  Run();
  EXPECT_EQ(recorder_.Attempts().size(), 19u);
  EXPECT_EQ(Copies("r19@ok.test"), 1);
  EXPECT_EQ(Copies("r20@ok.test"), 0);
  EXPECT_EQ(platform::ListFolder(spool("domains"), platform::EntryKind::kFolders).size(), 6u);
}

// A unit that is itself re-deferred for two domains gets one unit per
// folder, each with its own holding copy.
TEST_F(Engine, RedeferredUnitNeverSharesItsHoldingCopy) {
  config_.remote_results["one.test"] = 451;
  config_.remote_results["two.test"] = 451;
  const std::string name = "B0000000001-R0001";
  ASSERT_TRUE(PublishData(queue() + name + ".MSG", "Subject: x\r\n\r\n.\r\n", true));
  ASSERT_TRUE(common::PublishEnvelope(queue() + name + ".RCP", "B0000000001@h", "s@o.test",
                                      {"a@one.test", "b@two.test"}));
  Run();
  EXPECT_EQ(Files("domains"),
            (std::vector<std::string>{"one.test-B0000000001-R0001/B0000000001-R0001.RCP",
                                      "one.test-B0000000001-R0001/Domain.mri",
                                      "two.test-B0000000001-R0001-R0002/B0000000001-R0001-R0002.RCP",
                                      "two.test-B0000000001-R0001-R0002/Domain.mri"}));
  EXPECT_EQ(Files("holding"),
            (std::vector<std::string>{"B0000000001-R0001-R0002.MSG", "B0000000001-R0001.MSG"}));
}

// A mailbox copy that fails is a temporary failure: deferred, no "sent"
// line.
TEST_F(Engine, FailedLocalCopyIsDeferredNotLogged) {
  settings().domain_names_are_local = {"local.test"};
  settings().mail_send_locallog_enabled = 1;
  ASSERT_TRUE(PublishData(config_.boxes, "not a folder", true));
  Queue(1, "s@o.test", {"user@local.test"});
  Run();
  EXPECT_TRUE(Files("outlocallog").empty());
  EXPECT_EQ(Files("holding"), std::vector<std::string>{"B0000000001-R0001.MSG"});
  EXPECT_TRUE(Files("incoming").empty());
}

}  // namespace
}  // namespace orvel::delivery::test
