// Reports on recipients that were not delivered, through the report step
// (delivery_steps.h): one report and one faillog line each. The recipient
// loop and the forwarder both answer this way, so a report that could not
// be queued keeps its recipient in the queue in both.
#pragma once

#include <string>
#include <vector>

#include "delivery/delivery_steps.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

// The report on rcp.mTo with the reason in rcp.mAnswer, and its faillog
// line. A report that could not be queued adds rcp.mTo to `unreported`
// when it is given, so the caller keeps the recipient rather than drop it.
void ReportRecipient(const std::string& name_servers, RcpInfo& rcp, int index, ReportReason reason,
                     std::vector<std::string>* unreported);

// GetReturnAddress: one delivery report and one faillog line for each
// address of the message's ".$NG" list (and of a ".$OK" list left by a cut
// transaction: those were not delivered either), then both lists are
// deleted. Addresses whose report could not be queued go to `unreported`
// when it is given.
void GetReturnAddress(const std::string& name_servers, RcpInfo& rcp, int index,
                      std::vector<std::string>* unreported = nullptr);

}  // namespace orvel::delivery
