/*
 * Runs one start of the IMAP4 service from settings to listener. ServiceStart opens the session
 * service on the shared settings object and gives up if that fails. It then derives the remaining
 * values, which the marker, spool folders and listener setup read, so derivation has to come
 * before them. The listener loop comes last because it holds the thread until the service ends.
 */
#include "imap4/service_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/net/session_service_start.h"
#include "common/service/service_frame.h"
#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "imap4/broadcast_sessions.h"
#include "imap4/imap4_listener.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_settings.h"
#include "imap4/mail_store.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

void DeriveSettings(Imap4Settings& s) {
  common::MailReaderHooks hooks;
  hooks.trace = [](std::string_view text) { Imap4Trace(0, text); };
  hooks.mailbox_folder = GetImapBaseDirectory;
  DeriveSettings(s, hooks);
}

bool WriteStartMarker(const fs::path& program_folder) {
  const fs::path marker = program_folder / kStartMarker;
  std::error_code ec;
  // A failed removal is tried again every 10 ms, and a service stop ends the wait with false. If
  // exists() itself fails it yields false, which leaves the loop and lets open() decide the
  // result.
  while (fs::exists(marker, ec)) {
    if (fs::remove(marker, ec)) break;
    if (common::SleepUnlessStopped(std::chrono::milliseconds(10))) return false;
  }
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void ServiceStart(std::uint32_t argc, char** argv) {
  (void)argc;
  (void)argv;
  Imap4Settings& s = MutableSettings();
  if (!common::OpenSessionService(kServiceName, kControlPipe, s, FirstBlockSettings(),
                                  SecondBlockSettings())) {
    return;
  }
  DeriveSettings(s);
  WriteStartMarker(s.program_folder);
  common::MakeSessionSpoolFolders(s, s.mail_queue_dir, "imap4log", s.imap4log_enabled != 0, "receiveimap4",
                                  s.acceptlog_enabled != 0);
  // The folder is made before the clearing, and both come before the listener loop, so no session
  // of this run has entries there yet.
  if (s.broadcast != 0) {
    std::error_code ec;
    fs::create_directories(BroadcastSessionRoot(s.spool_root), ec);
    ClearBroadcastSessions(s.spool_root);
  }
  common::ConfigureSessionService(s, {"receiveimap4", kServiceKey, kParametersKey, kDefaultPort});
  common::WriteSettingsDump(SettingsDumpLines(s));
  common::ReportPendingFeatures(PendingFeatures(s));

  common::ReportEventLog(kVersionLabel, 0, kDisplayName, platform::EventType::kInformation);
  common::RunSessionListenerLoop(Listener, s.address_family, s.port_no, Imap4Listener().OpenSessions());
}

}  // namespace orvel::imap4
