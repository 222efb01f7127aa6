// Wakes the local delivery agent, and on the 1st, 51st, 101st ... call the
// partner hosts of mmlist.dat (agent_wakeup.h).
#include "receiver/delivery_wakeup.h"

#include "receiver/agent_wakeup.h"

namespace orvel::receiver {

void WakeDeliveryAgent(std::string_view reason) {
  (void)reason;
  WakeReceiverAgents();
}

}  // namespace orvel::receiver
