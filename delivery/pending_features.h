// The delivery agent's features that are not built yet (one row each in
// pending_features.cpp, removed when the feature lands). They need no
// setting to be in use: every start reports them.
#pragma once

#include <vector>

#include "common/service/pending_features.h"
#include "delivery/agent_settings.h"

namespace orvel::delivery {

std::vector<common::PendingFeature> PendingFeatures(const AgentSettings& s);

}  // namespace orvel::delivery
