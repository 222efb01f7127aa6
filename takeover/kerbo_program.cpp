/*
 * Describes the watcher to the service frame: its names, start and stop routines, event numbers,
 * install step and option handler. KerboDefinition ties these together, and the frame calls back
 * into KerboOption and PrepareInstall through it.
 */
#include "takeover/kerbo_program.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "common/service/service_state.h"
#include "platform/files/folder_lookup.h"
#include "platform/net/computer_name.h"
#include "platform/service/service_types.h"
#include "takeover/kerbo_settings.h"
#include "takeover/service_start.h"
#include "takeover/table_prompts.h"

namespace orvel::takeover {

namespace {

std::filesystem::path CurrentFolder() {
  // The error_code form does not throw; on failure the path is empty.
  std::error_code ec;
  return std::filesystem::current_path(ec);
}

// "-install" asks for the account the service is recorded under. No
// password is asked for: none is ever stored.
bool PrepareInstall(platform::ServiceConfig& config) {
  common::ConsolePrint("ログインアカウント (例. %s\\Administrator) =", platform::ComputerName().c_str());
  std::string account;
  std::getline(std::cin, account);
  // Input with CR LF line ends leaves a "\r" behind, which would become part of the account name.
  // An empty line or closed input gives an empty account, and the install still goes on.
  if (!account.empty() && account.back() == '\r') account.pop_back();
  config.account = account;
  return true;
}

}  // namespace

std::string VersionText() {
  return std::string(kDisplayName) + " " + std::string(kVersionLabel) + " \n" +
         "Keeps shared addresses on one of two machines.\n";
}

// Words are compared without their dash and regardless of case. A value returned means the word
// was handled here.
std::optional<int> KerboOption(std::string_view word, int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (platform::NameEqualNoCase(word, "version")) {
    common::ConsolePrint("%s", VersionText().c_str());
    return 0;
  }
  if (platform::NameEqualNoCase(word, "entry")) {
    return CreateWatchTable(std::cin, std::cout, CurrentFolder(), platform::ComputerName());
  }
  if (platform::NameEqualNoCase(word, "mirror")) {
    return CreateMirrorTable(std::cin, std::cout, CurrentFolder());
  }
  return std::nullopt;
}

const common::ServiceDefinition& KerboDefinition() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid. The initializers must follow the order of the members in ServiceDefinition.
  static const common::ServiceDefinition kKerbo = {
      .service_name = std::string(kServiceName),
      .display_name = std::string(kDisplayName),
      .version_label = std::string(kVersionLabel),
      .stop_wait_hint = kStopWaitHint,
      .service_start = ServiceStart,
      .service_stop = ServiceStop,
      .extra_option = KerboOption,
      .install_start_type = platform::SERVICE_AUTO_START,
      .prepare_install = PrepareInstall,
      .set_status_failed_event = kEventStatusFailed,
      .dispatcher_failed_event = kEventDispatcherFailed,
      .event_message_first = true,
  };
  return kKerbo;
}

}  // namespace orvel::takeover
