#include "imap4/service_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/event_source.h"
#include "common/listen_address.h"
#include "common/receive_log.h"
#include "common/service_frame.h"
#include "common/service_state.h"
#include "common/session_service_start.h"
#include "common/startup_steps.h"
#include "imap4/broadcast_sessions.h"
#include "imap4/imap4_listener.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_settings.h"
#include "platform/paths/expand.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

void MakeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directory(folder, ec);
}

void MakeSpoolFolders(const Imap4Settings& s) {
  std::error_code ec;
  fs::create_directories(s.spool_root, ec);
  const fs::path root(s.spool_root);
  MakeFolder(root / platform::WithTrailingSlash(s.mail_queue_dir));
  if (s.imap4log_enabled != 0) {
    MakeFolder(root / "imap4log");
    if (s.clustering != 0) MakeFolder(root / "imap4log" / s.computer_name);
  }
  if (s.clustering != 0) {
    // The trace folder itself is made by the administrator who turns the
    // trace on; only the computer's level is made here.
    if (s.acceptlog_enabled != 0) MakeFolder(root / "receiveimap4" / s.computer_name);
    MakeFolder(root / "cluster");
  }
  if (s.broadcast != 0) fs::create_directories(BroadcastSessionRoot(root), ec);
  MakeFolder(root / "authlock");
  MakeFolder(root / "iplock");
  MakeFolder(root / "temp");
}

}  // namespace

bool WriteStartMarker(const fs::path& program_folder) {
  const fs::path marker = program_folder / kStartMarker;
  std::error_code ec;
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
  common::AddEventSource(kServiceName);
  common::RaiseOpenFileLimit();
  tzset();
  if (!common::OpenSessionServiceStart(
          kControlPipe, s, [&s] { common::ReadSettings(FirstBlockSettings(), s); },
          [&s] { common::ReadSettings(SecondBlockSettings(), s); })) {
    return;
  }
  DeriveSettings(s);
  WriteStartMarker(s.program_folder);
  MakeSpoolFolders(s);
  if (s.broadcast != 0) ClearBroadcastSessions(s.spool_root);

  common::ReceiveLogSettings log;
  log.spool_root = s.spool_root;
  log.folder = "receiveimap4";
  log.enabled = s.acceptlog_enabled != 0;
  log.clustering = s.clustering != 0;
  log.computer_name = s.computer_name;
  common::ConfigureReceiveLog(log);

  common::ListenStopTarget stop_target;
  stop_target.service_key = std::string(kServiceKey);
  stop_target.parameters_key = std::string(kParametersKey);
  stop_target.default_port = kDefaultPort;
  stop_target.address_family = s.address_family;
  stop_target.listen_mode = s.listen_mode;
  common::SetListenStopTarget(stop_target);

  for (const std::string& line : SettingsDumpLines(s)) {
    common::DebugPrint("%s\n", line.c_str());
    Imap4Trace(0, line);
  }
  common::ReportPendingFeatures(PendingFeatures(s));

  common::ReportEventLog(kVersionLabel, 0, kDisplayName, platform::EventType::kInformation);
  common::RunSessionListenerLoop(Listener, s.address_family, s.port_no);
}

}  // namespace orvel::imap4
