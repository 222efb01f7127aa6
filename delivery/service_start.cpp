/*
 * Carries the delivery agent from start to stop. ServiceStart reads the settings in two blocks,
 * prepares and recovers the spool, then loops: check the spool and the node, run a pass, wait on
 * the control pipe. ServiceStop runs in another thread, raises the stop flag and repeats the
 * recovery while the main loop winds down. The two meet through g_stop_recovery_running, so that
 * ServiceStart waits for the recovery, for a limited time, before it returns.
 */
#include "delivery/service_start.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/net/local_host_name.h"
#include "common/net/partner_hosts.h"
#include "common/service/event_source.h"
#include "common/service/service_frame.h"
#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "common/settings/settings_access.h"
#include "delivery/agent_settings_dump.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "delivery/delivery_steps.h"
#include "delivery/exclusive_locks.h"
#include "delivery/list_delivery.h"
#include "delivery/pending_features.h"
#include "delivery/queue_pass.h"
#include "delivery/spool_recovery.h"
#include "platform/eventlog/eventlog.h"
#include "platform/net/computer_name.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

std::mutex g_stop_mutex;
std::condition_variable g_stop_done;
// Guarded by g_stop_mutex; g_stop_done is notified when it goes back to false.
bool g_stop_recovery_running = false;

void MakeFolder(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);  // a folder that cannot be made is passed over
}

}  // namespace

// A name that does not resolve makes the node inactive. The comparison is between texts, so
// `logical_ip` must be written exactly as getnameinfo prints it.
int IsActiveNode(std::string_view computer_name, std::string_view logical_ip) {
  if (logical_ip.empty()) return 1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(std::string(computer_name).c_str(), nullptr, &hints, &result) != 0) return 0;
  int active = 0;
  for (addrinfo* a = result; a != nullptr && active == 0; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0 &&
        logical_ip == text) {
      active = 1;
    }
  }
  ::freeaddrinfo(result);
  return active;
}

// Names are appended directly to the spool root, which therefore must end with "/". With
// clustering each enabled log folder also gets a subfolder named after this computer, which keeps
// the nodes' logs apart.
void CreateSpoolFolders() {
  const AgentSettings& s = Settings();
  const std::string& spool = s.spool_root;
  MakeFolder(spool);
  MakeFolder(spool + "exclusive");
  MakeFolder(spool + "incoming");
  auto log_folder = [&](const char* name, bool on) {
    if (!on) return;
    MakeFolder(spool + name);
    if (s.clustering != 0) MakeFolder(spool + name + "/" + s.computer_name);
  };
  log_folder("outlog", s.mail_outlog_enabled != 0);
  log_folder("outlocallog", s.mail_send_locallog_enabled != 0);
  log_folder("faillog", s.mail_faillog_enabled != 0);
  log_folder("senderlog", s.senderlog_enabled != 0 || s.sender2log_enabled != 0);
  log_folder("viruslog", s.virus_check != 0);
  if (s.announce != 0) MakeFolder(spool + "attach");
  if (s.clustering != 0) MakeFolder(spool + "cluster");
  for (const char* name : {"domains", "holding", "lists", "dead", "temp"}) MakeFolder(spool + name);
}

// Each step has its own block and lock object, so no step needs two locks at once. A lock that is
// not obtained skips that step only; the following ones still run.
void RunRecovery() {
  const std::string& queue = Settings().queue_folder;
  {
    platform::FileLock lock;
    if (TakeLockUntilStop(lock, kDomainLock) != 0) RecoverRetryFolders("domains");
  }
  {
    // At stop the lists folders are recovered under lists.lck, at start
    // under domain.lck with the domains folders.
    platform::FileLock lock;
    if (TakeLockUntilStop(lock, Stopping() ? kListsLock : kDomainLock) != 0) {
      RecoverRetryFolders("lists");
    }
  }
  {
    platform::FileLock lock;
    if (TakeLockUntilStop(lock, kRcpLock) != 0) {
      RestoreClaimedEnvelopes(queue);
      DeleteRecipientLists(queue);
      CleanQueueLeftovers(queue);
    }
  }
  {
    platform::FileLock lock;
    if (TakeLockUntilStop(lock, kDomainLock) != 0) CleanHolding();
  }
}

// A name that already has a dot is kept. Otherwise a dotted configured host name wins, and failing
// that the first local domain is appended: "mail" and "example.com" give "mail.example.com". With
// neither, the name stays without a dot.
std::string WorkOutOwnHostName() {
  const AgentSettings& s = Settings();
  std::string name;
  common::GetLocalHostName(s.host_name, s.address_family, name);
  if (name.find('.') == std::string::npos) {
    if (s.host_name.find('.') != std::string::npos) {
      name = s.host_name;
    } else if (!s.domain_names_are_local.empty()) {
      name += "." + s.domain_names_are_local.front();
    }
  }
  return name;
}

void ServiceStart(DWORD, char**) {
  AgentState& agent = Agent();
  AgentSettings& s = agent.settings;
  common::AddEventSource(kServiceName);
  common::RaiseOpenFileLimit();
  s.computer_name = platform::ComputerName();

  // The first block has to come before the spool wait, since it supplies the configured spool
  // folder. The second is read only after the spool root is known and set.
  common::ReadSettings(FirstBlockSettings(), s);
  // Without the control pipe the service does not start; nothing in the spool has been touched at
  // this point.
  if (common::CreateControlPipe(kControlPipe) == 0) return;
  const std::string configured_spool = s.mail_spool_dir;
  if (!common::WaitUntilSpoolReady(configured_spool)) {
    common::CloseControlPipe();
    return;
  }
  const std::string program_folder = common::ServiceProgramFolder();
  const std::string spool = common::ExpandSpoolRoot(configured_spool, program_folder);
  common::SetSpoolRoot(spool);
  common::ReadSettings(SecondBlockSettings(), s);
  CompleteSettings(s, spool, program_folder);
  CreateSpoolFolders();
  if (s.clustering != 0) {
    // The partner's receiver wakes this agent over the network. Without the
    // port (the event says why) its mail still goes out at each interval.
    common::ListenControlPipeTcp(
        common::ReadPartnerHosts(fs::path(program_folder) / common::kPartnerFileName));
  }

  for (const std::string& line : SettingsDump(s)) common::DebugPrint("%s\n", line.c_str());
  common::ReportPendingFeatures(PendingFeatures(s));

  const std::string banner = std::string(kDisplayName) + " " + std::string(kVersionLabel);
  common::ReportEventLog(banner, 0, "%s", platform::EventType::kInformation);
  agent.run_threads = 0;
  agent.domains_walk_busy = false;
  agent.thread_lists = 0;
  common::PrintBanner();

  InstallListDistribution();
  // A standby node leaves the spool alone here, since another node may be working in it.
  if (IsActiveNode(s.computer_name, s.logical_ip) != 0) RunRecovery();

  agent.pass.name_servers = s.name_server;
  agent.pass.queue_folder = s.queue_folder;
  if (s.mx_auto_clean != 0) Steps().remote->CleanMXCashList();
  s.own_host_name = WorkOutOwnHostName();

  // The first round counts as a kick, so mail already waiting in the queue gets a pass before the
  // first wait.
  DWORD kind = kPassKick;
  // The receiver wakes the agent once per queued message: the spool is
  // probed (listed, a file made and removed) at most once a second, not
  // once per message.
  constexpr std::chrono::seconds kSpoolProbeValid(1);
  std::chrono::steady_clock::time_point spool_probed{};
  while (true) {
    bool spool_ready = std::chrono::steady_clock::now() < spool_probed + kSpoolProbeValid;
    // Only a successful probe is remembered. After a failure the time stays old, so the next round
    // probes again.
    if (!spool_ready && common::IsSpoolRootReady(spool) != 0) {
      spool_ready = true;
      spool_probed = std::chrono::steady_clock::now();
    }
    // The node is tested every round, so a node that takes over the logical address begins its
    // passes at its next wake or timeout.
    if (spool_ready && IsActiveNode(s.computer_name, s.logical_ip) != 0) {
      agent.pass.kind = kind;
      if (s.thread_type != 0) {
        VerboseTrace("0:nRunThread = %d < nMaxThread = %d\n", agent.run_threads.load(),
                     static_cast<int>(s.max_thread));
        // When TryCountWorker returns 0, no pass is started in this round. In the other mode the
        // pass runs in this thread, and the loop waits until it ends.
        if (TryCountWorker() != 0) StartWorkerThread(VANTDLIncomingA, &agent.pass);
      } else {
        VANTDLIncomingA(&agent.pass);
      }
    }
    if (Stopping()) break;
    // The product is formed in 64 bits and capped to fit an int: 60 seconds give 60000 ms, while
    // 3000000 seconds would give 3000000000 and are cut to 2147483647.
    const common::ControlWait w = common::WaitControlPipe(
        static_cast<int>(std::min<std::uint64_t>(std::uint64_t{s.timeout} * 1000, 0x7fffffff)));
    if (w == common::ControlWait::kStopped) break;
    kind = w == common::ControlWait::kWoken ? kPassKick : kPassTimeout;
  }

  // The stop recovery runs in the stopping thread; the start routine
  // returns only after it (and after the workers) so the process never
  // ends in the middle of it.
  WaitForWorkers(30000);
  {
    std::unique_lock<std::mutex> guard(g_stop_mutex);
    // Returns at once if no stop recovery is running, else waits for its end, at most 30 seconds.
    // The pipe is closed only afterwards.
    g_stop_done.wait_for(guard, std::chrono::seconds(30), [] { return !g_stop_recovery_running; });
  }
  common::CloseControlPipe();
}

void ServiceStop() {
  {
    std::lock_guard<std::mutex> guard(g_stop_mutex);
    // Must be set before the stop flag. Otherwise the main loop could see the stop, find no
    // recovery running and return before it has begun.
    g_stop_recovery_running = true;
  }
  common::ServiceStopFlag() = true;
  common::SignalStopEvent();
  // Workers leave their current message at the stop flag; their claims
  // are locked anyway, so the recovery never touches live work.
  WaitForWorkers(15000);
  // The spool root is still empty if the stop comes before ServiceStart has worked it out; there
  // is nothing to recover then.
  if (!Settings().spool_root.empty()) RunRecovery();
  {
    std::lock_guard<std::mutex> guard(g_stop_mutex);
    g_stop_recovery_running = false;
  }
  g_stop_done.notify_all();
}

}  // namespace orvel::delivery
