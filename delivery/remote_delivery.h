// The remote delivery step of the queue engine: the route choice
// (route.h) and the SMTP client (smtp_client.h).
#pragma once

#include <memory>

#include "delivery/delivery_steps.h"

namespace orvel::delivery {

std::shared_ptr<RemoteDeliveryStep> MakeRemoteDeliveryStep();

}  // namespace orvel::delivery
