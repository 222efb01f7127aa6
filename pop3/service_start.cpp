#include "pop3/service_start.h"

#include <algorithm>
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
#include "common/settings_access.h"
#include "common/startup_steps.h"
#include "platform/paths/expand.h"
#include "pop3/pop3_listener.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_settings.h"

namespace orvel::pop3 {

namespace fs = std::filesystem;

namespace {

void MakeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directory(folder, ec);
}

void MakeSpoolFolders(const Pop3Settings& s) {
  std::error_code ec;
  fs::create_directories(s.spool_root, ec);
  const fs::path root(s.spool_root);
  MakeFolder(root / platform::WithTrailingSlash(s.mail_queue_dir));
  if (s.pop3log_enabled != 0) {
    MakeFolder(root / "pop3log");
    if (s.clustering != 0) MakeFolder(root / "pop3log" / s.computer_name);
  }
  if (s.acceptlog_enabled != 0) {
    // The trace folder itself is made by the administrator who turns the
    // trace on; only the computer's level is made here.
    if (s.clustering != 0) MakeFolder(root / "receivepop3" / s.computer_name);
  }
  if (s.clustering != 0) MakeFolder(root / "cluster");
  MakeFolder(root / "authlock");
  MakeFolder(root / "iplock");
  MakeFolder(root / "temp");
}

}  // namespace

void GetDomainController() {
  const std::string text = "Get AD = []";
  common::DebugPrint("%s\n", text.c_str());
  Pop3Trace(0, text);
}

void ServiceStart(std::uint32_t argc, char** argv) {
  (void)argc;
  (void)argv;
  Pop3Settings& s = MutableSettings();
  common::AddEventSource(kServiceName);
  common::RaiseOpenFileLimit();
  tzset();
  if (!common::OpenSessionServiceStart(
          kControlPipe, s, [&s] { common::ReadSettings(FirstBlockSettings(), s); },
          [&s] { common::ReadSettings(SecondBlockSettings(), s); })) {
    return;
  }
  DeriveSettings(s);
  MakeSpoolFolders(s);

  common::ReceiveLogSettings log;
  log.spool_root = s.spool_root;
  log.folder = "receivepop3";
  log.enabled = s.acceptlog_enabled != 0;
  log.clustering = s.clustering != 0;
  log.computer_name = s.computer_name;
  common::ConfigureReceiveLog(log);

  common::ListenStopTarget stop_target;
  stop_target.service_key = std::string(kServiceKey);
  stop_target.parameters_key = std::string(kParametersKey);
  stop_target.default_port = 110;
  stop_target.address_family = s.address_family;
  stop_target.listen_mode = s.listen_mode;
  common::SetListenStopTarget(stop_target);

  for (const std::string& line : SettingsDumpLines(s)) {
    common::DebugPrint("%s\n", line.c_str());
    Pop3Trace(0, line);
  }
  if (s.ad_first_get != 0) GetDomainController();

  common::ReportEventLog(kVersionLabel, 0, kDisplayName, platform::EventType::kInformation);
  common::RunSessionListenerLoop(Listener, s.address_family, s.port_no);
}

}  // namespace orvel::pop3
