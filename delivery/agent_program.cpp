/*
 * Runs the delivery agent by giving the common service frame a definition with its names, its
 * start and stop routines and a handler for extra options. The handler gets its turn through that
 * definition and answers with an exit status, or with nullopt for a word it doesn't know. Storing
 * a gateway is confirmed by reading it back, while encoding only prints.
 */
#include "delivery/agent_program.h"

#include <string>

#include "common/service/service_frame.h"
#include "common/service/service_state.h"
#include "common/settings/settings_access.h"
#include "delivery/agent_settings.h"
#include "delivery/gateway_credential.h"
#include "delivery/service_start.h"
#include "platform/files/folder_lookup.h"

namespace orvel::delivery {

std::optional<int> HandleAgentOption(std::string_view word, int argc, char** argv) {
  if (platform::NameEqualNoCase(word, "gateway")) {
    const std::string host = argc > 2 && argv[2] != nullptr ? argv[2] : "";
    common::SetRegString(kServiceKey, "SendGateway", host);
    // The setter never creates the key: tell when the value did not land
    // (the service is not installed) instead of claiming success.
    if (common::GetRegString(kServiceKey, "SendGateway", "\x01") != host) {
      common::ConsolePrint("It failed. [%s]\n", host.c_str());
      return 1;
    }
    common::ConsolePrint("It succeeded. [%s]\n", host.c_str());
    return 0;
  }
  if (platform::NameEqualNoCase(word, "encode")) {
    const std::string text = argc > 2 && argv[2] != nullptr ? argv[2] : "";
    common::ConsolePrint("base64 pack(encode)\n%s\n", EncodeGatewayCredential(text).c_str());
    return 0;
  }
  return std::nullopt;
}

int RunDeliveryAgent(int argc, char** argv) {
  static const common::ServiceDefinition kAgent = {
      .service_name = std::string(kServiceName),
      .display_name = std::string(kDisplayName),
      .version_label = std::string(kVersionLabel),
      .stop_wait_hint = 20000,
      .service_start = ServiceStart,
      .service_stop = ServiceStop,
      .extra_usage_lines = {"%s -encode           Encrypt the \"TOKEN\" for the table.\n"},
      .extra_option = HandleAgentOption,
  };
  return common::RunServiceProgram(kAgent, argc, argv);
}

}  // namespace orvel::delivery
