// The one place that names the implementations of the delivery steps.
#include <mutex>

#include "delivery/delivery_steps.h"
#include "delivery/local_delivery.h"
#include "delivery/remote_delivery.h"
#include "delivery/report.h"

namespace orvel::delivery {

namespace {

std::mutex g_steps_mutex;
// Built on the first call and overwritten in place by InstallSteps, so a reference taken from
// Steps stays valid across installs.
DeliverySteps& Installed() {
  static DeliverySteps steps = MakeProductionSteps();
  return steps;
}

}  // namespace

DeliverySteps MakeProductionSteps() {
  DeliverySteps steps;
  steps.local = MakeLocalDeliveryStep();
  steps.remote = MakeRemoteDeliveryStep();
  steps.report = MakeReportStep();
  return steps;
}

const DeliverySteps& Steps() { return Installed(); }

void InstallSteps(const DeliverySteps& steps) {
  std::lock_guard<std::mutex> guard(g_steps_mutex);
  DeliverySteps& current = Installed();
  DeliverySteps defaults;
  // A null member means the production step, not the one installed before: with only `report`
  // given, `local` and `remote` go back to production. A full set builds no defaults.
  if (!steps.local || !steps.remote || !steps.report) defaults = MakeProductionSteps();
  current.local = steps.local ? steps.local : defaults.local;
  current.remote = steps.remote ? steps.remote : defaults.remote;
  current.report = steps.report ? steps.report : defaults.report;
}

}  // namespace orvel::delivery
