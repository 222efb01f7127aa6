// The receiver's features that a setting turns on but that are not built
// yet (one row each in pending_features.cpp, removed when the feature
// lands).
#pragma once

#include <vector>

#include "common/pending_features.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

std::vector<common::PendingFeature> PendingFeatures(const ReceiverSettings& s);

}  // namespace orvel::receiver
