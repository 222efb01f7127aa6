#include "delivery/pending_features.h"

namespace orvel::delivery {

namespace {

using R = AgentSettings;

// Every feature of the agent is built: no row.
constexpr std::span<const common::PendingFeatureRow<R>> kPending{};

}  // namespace

std::vector<common::PendingFeature> PendingFeatures(const AgentSettings& s) {
  return common::FeaturesOn<R>(kPending, s);
}

}  // namespace orvel::delivery
