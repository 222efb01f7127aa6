// Local delivery: one local recipient of a queued message goes either to
// the mailing-list distribution (when it names a list) or into its mailbox
// folder, after the mailbox's control file (zeb.ctl) has had its say:
// plug-in module, automatic forward, automatic reply, and whether a copy
// stays. Also the hours-of-use test with which the queue engine decides
// whether a recipient of a local domain is delivered locally now.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "delivery/delivery_steps.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

// SendLocalMail: delivers rcp.mTo of the message rcp.mMSG. `queue_folder`
// ends with "/"; `envelope_name` is the claimed envelope's queue name (it
// names the mailbox file); `index` the 1-based recipient line. kDone when
// the recipient is handled (delivered, distributed, forwarded, reported);
// kTemporary, with the reason in rcp.mAnswer, when its mailbox copy could
// not be made. The record's return path, recipient, message path, envelope
// reader and suffix are as they were when it returns.
LocalOutcome SendLocalMail(const std::string& name_servers, const std::string& queue_folder, RcpInfo& rcp,
                           const std::string& envelope_name, int index);

// CheckUseTime: 1 when local delivery from `from` to `to` (whose domain
// routes to `server`) is allowed now, 0 when not. Consults usetime.dat of
// the sender's mailbox (UseTimeFileEnabled 2) and of the program folder.
int CheckUseTime(const std::string& from, const std::string& to, const std::string& server);
// The same at a given local time.
int CheckUseTimeAt(const std::string& from, const std::string& to, const std::string& server,
                   const std::tm& now);

// The mailing-list distribution that SendLocalMail hands list recipients
// to: the list copy with its pieces for the members (rcp.mTo is the list's
// address or its "-request" address). 1 when handled, 0 when the message
// cannot be distributed (it is then reported to its sender), -1 when it
// cannot be distributed now (the reason in rcp.mAnswer; it waits).
using ListDistribution = std::function<int(RcpInfo& rcp, const std::string& list, int index)>;
void SetListDistribution(ListDistribution distribution);

// The local delivery step of the queue engine.
std::shared_ptr<LocalDeliveryStep> MakeLocalDeliveryStep();

}  // namespace orvel::delivery
