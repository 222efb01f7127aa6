// orvlimap4s: the IMAP4 service.

#include "common/net/listen_address.h"
#include "common/service/service_frame.h"
#include "imap4/imap4_settings.h"
#include "imap4/service_start.h"

int main(int argc, char** argv) {
  using namespace orvel;
  // The definition is static, so it stays in place until the process ends.
  static const common::ServiceDefinition kImap4 = {
      .service_name = std::string(imap4::kServiceName),
      .display_name = std::string(imap4::kDisplayName),
      .version_label = std::string(imap4::kVersionLabel),
      .stop_wait_hint = imap4::kStopWaitHint,
      .service_start = imap4::ServiceStart,
      .service_stop = common::ServiceStop,
  };
  const int status = common::RunServiceProgram(kImap4, argc, argv);
  // The service's status leaves the process through this call. If the call returned, main would
  // run off its end and give 0 instead.
  common::EndServiceProcess(status);
}
