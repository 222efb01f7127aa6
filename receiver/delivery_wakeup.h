// Waking the delivery agent: its pipe "\\.\pipe\ORVEL VANTDL" is opened and
// closed at once; nothing is written.
#pragma once

#include <string_view>

namespace orvel::receiver {

// WakeDeliveryAgent: the reason text is not used. Failures (no delivery
// agent running, pipe busy) are ignored.
void WakeDeliveryAgent(std::string_view reason);

}  // namespace orvel::receiver
