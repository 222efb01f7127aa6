#include "delivery/pending_features.h"

namespace orvel::delivery {

namespace {

using R = AgentSettings;

bool Always(const R&) { return true; }

constexpr common::PendingFeatureRow<R> kPending[] = {
    {Always,
     {"ML max of divide",
      "Mailing-list distribution is not available yet: mail to a list is kept and tried "
      "again."}},
};

}  // namespace

std::vector<common::PendingFeature> PendingFeatures(const AgentSettings& s) {
  return common::FeaturesOn<R>(kPending, s);
}

}  // namespace orvel::delivery
