// The settings dump the agent prints at start, with the features it has
// not built yet (pending_features.h); never a password.
#pragma once

#include <string>
#include <vector>

#include "delivery/agent_settings.h"

namespace orvel::delivery {

// The settings dump, one text per line (without line ends), in the order
// the start routine prints it.
std::vector<std::string> SettingsDump(const AgentSettings& s);

}  // namespace orvel::delivery
