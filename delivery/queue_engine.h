// The queue engine: claims the envelopes of one queue folder one at a time
// (rename to ".$CP" under rcp.lck, then the claim's lock held on the ".$CP"
// until the message's files are gone), reads the message's identity and
// sender, and decides for each recipient line whether it is delivered now
// (locally or by SMTP), deferred into a retry unit, or answered with a
// delivery report; then deletes the message's files.
#pragma once

#include <string>

#include "delivery/agent_settings.h"

namespace orvel::delivery {

// GetRCPFile: delivers every envelope of `queue_folder` (ending "/") that
// matches the pass's pattern: "*.rcp" for pass kind 258, else
// "B??????????.rcp". `type` appears only in traces.
void GetRCPFile(const std::string& name_servers, const std::string& queue_folder, DWORD pass_kind, int type);

}  // namespace orvel::delivery
