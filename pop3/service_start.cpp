/*
 * Runs the POP3 service from start to stop on the calling thread. ServiceStart opens the service,
 * completes the settings, makes the folders, registers the session setup and then stays in the
 * listener loop. All of these steps work on the one object from MutableSettings, so the derivation
 * has to come before the folders and the dump that read it.
 */
#include "pop3/service_start.h"

#include <ctime>
#include <string>

#include "common/net/session_service_start.h"
#include "common/service/service_frame.h"
#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "pop3/mailbox_path.h"
#include "pop3/pop3_listener.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

void DeriveSettings(Pop3Settings& s) {
  common::MailReaderHooks hooks;
  hooks.trace = [](std::string_view text) { Pop3Trace(0, text); };
  hooks.mailbox_folder = GetPop3BaseDirectory;
  // The second argument selects the overload that takes hooks, so this call does not recurse.
  DeriveSettings(s, hooks);
}

void GetDomainController() {
  const std::string text = "Get AD = []";
  common::DebugPrint("%s\n", text.c_str());
  Pop3Trace(0, text);
}

void ServiceStart(std::uint32_t argc, char** argv) {
  (void)argc;
  (void)argv;
  Pop3Settings& s = MutableSettings();
  // On false nothing further runs: no folders, no dump, no event entry.
  if (!common::OpenSessionService(kServiceName, kControlPipe, s, FirstBlockSettings(),
                                  SecondBlockSettings())) {
    return;
  }
  DeriveSettings(s);
  common::MakeSessionSpoolFolders(s, s.mail_queue_dir, "pop3log", s.pop3log_enabled != 0, "receivepop3",
                                  s.acceptlog_enabled != 0);
  common::ConfigureSessionService(s, {"receivepop3", kServiceKey, kParametersKey, 110});
  common::WriteSettingsDump(SettingsDumpLines(s));
  if (s.ad_first_get != 0) GetDomainController();

  common::ReportEventLog(kVersionLabel, 0, kDisplayName, platform::EventType::kInformation);
  common::RunSessionListenerLoop(Listener, s.address_family, s.port_no, Pop3Listener().OpenSessions());
}

}  // namespace orvel::pop3
