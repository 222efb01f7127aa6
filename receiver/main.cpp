// orvlrs: the ESMTP receiver service.

#include "common/net/listen_address.h"
#include "common/service/service_frame.h"
#include "receiver/receiver_settings.h"
#include "receiver/service_start.h"

// Hands one description of the receiver service, with its start and stop handlers, to the common
// service runner and ends the process with the status that returns.
int main(int argc, char** argv) {
  using namespace orvel;
  static const common::ServiceDefinition kReceiver = {
      .service_name = std::string(receiver::kServiceName),
      .display_name = std::string(receiver::kDisplayName),
      .version_label = std::string(receiver::kVersionLabel),
      .stop_wait_hint = 5000,
      .service_start = receiver::ServiceStart,
      .service_stop = common::ServiceStop,
  };
  const int status = common::RunServiceProgram(kReceiver, argc, argv);
  // Status leaves only through this call: were it to return, main would fall off its end and
  // report 0.
  common::EndServiceProcess(status);
}
