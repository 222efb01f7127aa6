#include "receiver/service_start.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/net/listen_address.h"
#include "common/net/session_service_start.h"
#include "common/service/event_source.h"
#include "common/service/receive_log.h"
#include "common/service/service_frame.h"
#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "common/settings/settings_access.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/paths/expand.h"
#include "platform/paths/program_folder.h"
#include "platform/text/ascii_case.h"
#include "receiver/approval_claim.h"
#include "receiver/handoff_recovery.h"
#include "receiver/message_number.h"
#include "receiver/receiver_accounts.h"
#include "receiver/receiver_settings.h"
#include "receiver/smtp_listener.h"

namespace orvel::receiver {

namespace fs = std::filesystem;

namespace {

// Many connection threads keep work files, logs and rule files open at
// once: allow at least 2048 descriptors where the system lets us.
std::string CutAtLineEnd(std::string text) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

// One folder level; an existing folder (or one that cannot be made) is
// passed over silently, as the writers into it will find out.
void MakeFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directory(folder, ec);
}

// The fix-ups made to values of the second block.
void FixSecondBlock(ReceiverSettings& s) {
  s.queue_folder_name = platform::WithTrailingSlash(s.mail_queue_dir);
  if (s.queue_folder_name.empty()) s.queue_folder_name = "/";
  s.queue_folder = s.spool_root + s.queue_folder_name;
  s.queue_lock_file = s.queue_folder + "$LockFile";

  if (!s.mail_backup_dir.empty()) {
    s.mail_backup_dir = platform::WithTrailingSlash(s.mail_backup_dir);
    if (s.mail_backup_dir.starts_with('/')) {
      std::error_code ec;
      fs::create_directories(s.mail_backup_dir, ec);
    }
  }
  s.mail_approval_manager = platform::LowerCopy(s.mail_approval_manager);
  if (s.mail_approval_revers != 0) s.mail_approval_domain.clear();
  s.domain_auth_spf = CutAtLineEnd(s.domain_auth_spf);
  s.name_server = CutAtLineEnd(s.name_server);

  if (s.mail_spool_dir.starts_with('\\')) {
    s.temp_folder =
        platform::WithTrailingSlash(platform::ResolveInFolder(s.mail_temp_dir, s.program_folder)) + "temp/";
  } else {
    s.temp_folder = s.spool_root + "temp/";
  }
  // Two receivers on one spool keep their work files apart, so that the
  // start-up clean-up of one never removes the other's messages in flight.
  if (s.clustering != 0) s.temp_folder += s.computer_name + "/";
}

void MakeSpoolFolders(ReceiverSettings& s) {
  std::error_code ec;
  fs::create_directories(s.spool_root, ec);
  const fs::path root(s.spool_root);
  MakeFolder(s.queue_folder);
  if (s.mail_inlog_enabled != 0) {
    MakeFolder(root / "inlog");
    if (s.clustering != 0) MakeFolder(root / "inlog" / s.computer_name);
  }
  if (s.acceptlog_enabled != 0) {
    MakeFolder(root / "acceptlog");
    MakeFolder(root / "receivelog");
    if (s.clustering != 0) {
      MakeFolder(root / "acceptlog" / s.computer_name);
      MakeFolder(root / "receivelog" / s.computer_name);
    }
  }
  if (s.virus_check != 0 || s.virus_doubtful_check != 0) {
    MakeFolder(root / "viruslog");
  }
  if (s.clustering != 0) {
    MakeFolder(root / "cluster");
    platform::FileLock handle;
    s.last_msg_id = ReadClusterMsgId(ReceiverClusterFiles(), handle, s.last_msg_id);
  }
  if (s.mail_approval != 0 || s.mail_approval_revers != 0) {
    const fs::path approval = root / s.mail_approval_dir;
    MakeFolder(approval);
    MakeFolder(approval / "log");
    RecoverApprovalClaims(approval);
  }
  if (s.ftm != 0) MakeFolder(root / "maildb");
  MakeFolder(root / "authlock");
  MakeFolder(root / "iplock");
  fs::create_directories(s.temp_folder, ec);
}

void WriteSettingsDump(const ReceiverSettings& s) {
  for (const std::string& line : SettingsDumpLines(s)) {
    common::WriteReceiveLog(0, line);
    common::DebugPrint("%s\n", line.c_str());
  }
}

// What an earlier run that died left behind: interrupted hand-offs, dead
// temporaries, work files of unfinished sessions, a queue lock file nobody
// holds. Only when the temp folder is ours for the life of this process:
// another receiver that works on it now keeps its messages in flight.
void RecoverEarlierRun(const ReceiverSettings& s) {
  static platform::FileLock temp_owner;
  if (!TakeTempFolder(s.temp_folder, temp_owner)) {
    const std::string text =
        "Temp folder " + s.temp_folder + " is in use by another receiver: its work files are left alone.";
    common::WriteReceiveLog(0, text);
    common::DebugPrint("%s\n", text.c_str());
    return;
  }
  RecoverInterruptedHandoffs(s.temp_folder, s.queue_folder);
  platform::RemoveAbandonedTemporaries(s.temp_folder);
  platform::RemoveAbandonedTemporaries(s.queue_folder);
  for (std::string_view extension : kTempWorkExtensions) CleanTempFolder(extension);
  platform::RemoveIfAbandoned(s.queue_lock_file);
}

}  // namespace

void DeriveSettings(ReceiverSettings& s) { DeriveSettings(s, ReceiverUserHomeHook()); }

void CleanTempFolder(std::string_view extension) {
  const fs::path folder(Settings().temp_folder);
  for (const std::string& name :
       platform::ListMatching(folder, "*." + std::string(extension), platform::EntryKind::kFiles)) {
    std::error_code ec;
    fs::remove(folder / name, ec);
  }
}

void ServiceStart(std::uint32_t argc, char** argv) {
  (void)argc;
  (void)argv;
  ReceiverSettings& s = MutableSettings();
  common::AddEventSource(kServiceName);
  common::RaiseOpenFileLimit();
  tzset();
  if (!common::OpenSessionServiceStart(
          kControlPipe, s, [&s] { common::ReadSettings(FirstBlockSettings(), s); },
          [&s] { common::ReadSettings(SecondBlockSettings(), s); })) {
    return;
  }
  FixSecondBlock(s);
  DeriveSettings(s);
  MakeSpoolFolders(s);

  common::ReceiveLogSettings log;
  log.spool_root = s.spool_root;
  log.enabled = s.acceptlog_enabled != 0;
  log.clustering = s.clustering != 0;
  log.computer_name = s.computer_name;
  log.report_write_failure = s.vlog != 0;
  common::ConfigureReceiveLog(log);

  common::ListenStopTarget stop_target;
  stop_target.service_key = std::string(kServiceKey);
  stop_target.parameters_key = std::string(kParametersKey);
  stop_target.default_port = 25;
  stop_target.address_family = s.address_family;
  stop_target.listen_mode = s.listen_mode;
  common::SetListenStopTarget(stop_target);
  s.lockout.stop = &common::ServiceStopFlag();

  ReadThirdPartyModuleAgain(s);
  WriteSettingsDump(s);

  RecoverEarlierRun(s);

  common::ReportEventLog(kVersionLabel, 0, "ORVEL SMTP Receiver", platform::EventType::kInformation);
  tzset();
  common::RunSessionListenerLoop(Listener, s.address_family, s.port_no, SmtpListener().OpenSessions());
}

}  // namespace orvel::receiver
