// A message for a mailing list: a mail to the list's "-request" address
// holds commands for the list command processor (list_commands.h); any
// other is distributed to the members (list_distribution.h).
#pragma once

#include <string>

#include "delivery/list_distribution.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

// RestorMLRCPFile: delivers the message rcp.mMSG for the list `list` (the
// list's key name; rcp.mTo is the list's address or its "-request"
// address) as recipient `index`. kListHandled, kListUndeliverable or
// kListTryLater (list_distribution.h).
int RestorMLRCPFile(RcpInfo& rcp, const std::string& list, int index);

// Installs RestorMLRCPFile as the local delivery's list distribution.
void InstallListDistribution();

}  // namespace orvel::delivery
