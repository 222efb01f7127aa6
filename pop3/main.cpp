// orvlpop3s: the POP3 service.

#include "common/net/listen_address.h"
#include "common/service/service_frame.h"
#include "pop3/pop3_settings.h"
#include "pop3/service_start.h"

// Fills a static definition with the service's names, stop hint and start and stop callbacks,
// gives it with the command line to the shared runner, and ends the process with the runner's
// status.
int main(int argc, char** argv) {
  using namespace orvel;
  static const common::ServiceDefinition kPop3 = {
      .service_name = std::string(pop3::kServiceName),
      .display_name = std::string(pop3::kDisplayName),
      .version_label = std::string(pop3::kVersionLabel),
      .stop_wait_hint = pop3::kStopWaitHint,
      .service_start = pop3::ServiceStart,
      .service_stop = common::ServiceStop,
  };
  const int status = common::RunServiceProgram(kPop3, argc, argv);
  common::EndServiceProcess(status);
}
