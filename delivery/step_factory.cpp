// The one place that names the implementations of the delivery steps.
// Until a step's real implementation is wired in here, its placeholder
// keeps every message: nothing is dropped or reported as sent.
#include <mutex>

#include "common/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_steps.h"
#include "delivery/file_helpers.h"
#include "delivery/local_delivery.h"
#include "delivery/remote_delivery.h"

namespace orvel::delivery {

namespace {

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
  steps.remote = MakeRemoteDeliveryStep();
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
