// The one place that names the implementations of the delivery steps.
// Until a step's real implementation is wired in here, its placeholder
// keeps every message: local and remote recipients are deferred into retry
// units (a temporary failure), never dropped and never reported as sent.
#include <mutex>

#include "common/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_steps.h"
#include "delivery/file_helpers.h"
#include "delivery/local_delivery.h"
#include "delivery/marker_lists.h"
#include "delivery/retry.h"

namespace orvel::delivery {

namespace {

class PlaceholderRemote final : public RemoteDeliveryStep {
 public:
  RouteChoice GetSMTPServer(std::string&, const std::string& domain, RcpInfo& rcp) override {
    rcp.mServer = domain;
    return RouteChoice{1, 1, 1};
  }
  // No connection is made: the recipient goes to the undelivered list and
  // the next line of the envelope becomes the pending one.
  int SendGlbalMail(RcpInfo& rcp) override {
    AppendListLine(rcp.mNGList, rcp.mTo);
    ++rcp.mNGCount;
    rcp.mAnswer = "Unable to connect: remote delivery is not available\r\n";
    ReadNextRecipient(rcp);
    return 0;
  }
};

// Until the report writer is wired in, a message given up on is kept in
// the spool's dead folder instead of vanishing.
class PlaceholderReport final : public ReportStep {
 public:
  void ReturnMail(const std::string&, const RcpInfo& rcp, int) override {
    X_CopyFile(rcp.mMSG, Settings().spool_root + "dead/" + common::MessageFileName(common::SpoolBaseName(rcp.mMSG)),
               true);
  }
};

std::mutex g_steps_mutex;
DeliverySteps& Installed() {
  static DeliverySteps steps = MakeProductionSteps();
  return steps;
}

}  // namespace

DeliverySteps MakeProductionSteps() {
  DeliverySteps steps;
  steps.local = MakeLocalDeliveryStep();
  steps.remote = std::make_shared<PlaceholderRemote>();
  steps.report = std::make_shared<PlaceholderReport>();
  return steps;
}

const DeliverySteps& Steps() { return Installed(); }

void InstallSteps(DeliverySteps steps) {
  std::lock_guard<std::mutex> guard(g_steps_mutex);
  DeliverySteps& current = Installed();
  DeliverySteps defaults;
  if (!steps.local || !steps.remote || !steps.report) defaults = MakeProductionSteps();
  current.local = steps.local ? steps.local : defaults.local;
  current.remote = steps.remote ? steps.remote : defaults.remote;
  current.report = steps.report ? steps.report : defaults.report;
}

}  // namespace orvel::delivery
