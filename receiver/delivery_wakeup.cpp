// Wakes the local delivery agent only; the partner hosts of mmlist.dat are
// not woken yet.
#include "receiver/delivery_wakeup.h"

#include "platform/pipe/pipe_client.h"

namespace orvel::receiver {

void WakeDeliveryAgent(std::string_view reason) {
  (void)reason;
  platform::WakePipe("\\\\.\\pipe\\ORVEL VANTDL");
}

}  // namespace orvel::receiver
