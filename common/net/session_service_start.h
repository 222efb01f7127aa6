// The opening and the main loop of a session server's start routine (the
// receiver and the POP3 server): the settings read in two blocks around
// the control pipe and the spool wait, and the loop that runs the listener
// until the stop event.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/net/listen_address.h"
#include "common/net/session_counter.h"
#include "common/service/event_source.h"
#include "common/service/receive_log.h"
#include "common/service/startup_steps.h"
#include "common/settings/service_settings.h"
#include "common/settings/settings_table.h"

namespace orvel::common {

// The computer name, the first block (`read_first_block`, which fills
// MailSpoolDir), the control pipe `control_pipe`, the wait for the spool,
// the program folder, the spool root (also made the common spool root), and
// the second block (`read_second_block`, which begins with Clustering).
// false when the start ends here; the control pipe is closed then.
bool OpenSessionServiceStart(std::string_view control_pipe, ServiceSettings& settings,
                             const std::function<void()>& read_first_block,
                             const std::function<void()>& read_second_block);

// The opening of a session server's start routine: its event source, the
// open-file limit, the local time zone, then OpenSessionServiceStart with
// the two blocks of the server's settings table.
template <class R>
bool OpenSessionService(std::string_view service_name, std::string_view control_pipe, R& s,
                        std::span<const SettingRow<R>> first_block,
                        std::span<const SettingRow<R>> second_block) {
  AddEventSource(service_name);
  RaiseOpenFileLimit();
  tzset();
  return OpenSessionServiceStart(
      control_pipe, s, [&] { ReadSettings(first_block, s); }, [&] { ReadSettings(second_block, s); });
}

// The spool folders a session server makes at start (failures are
// ignored): the queue folder; the access log's folder, with its computer
// level while clustering, when that log is on; while clustering, the
// computer level of the connection trace when the trace is on (the trace
// folder itself is made by the administrator who turns it on) and
// "cluster"; then authlock, iplock and temp.
void MakeSessionSpoolFolders(const ServiceSettings& s, std::string_view queue_folder,
                             std::string_view access_log_folder, bool access_log_on,
                             std::string_view trace_folder, bool trace_on);

// The names a session server's start hands over once its settings are read.
struct SessionServiceNames {
  std::string_view trace_folder;    // the connection trace below the spool
  std::string_view service_key;     // holds ListenIP
  std::string_view parameters_key;  // holds PortNo
  std::uint32_t default_port = 0;
};

// The connection trace (AcceptlogEnabled) and the listening addresses that
// ServiceStop connects to, from a session server's settings record.
template <class R>
void ConfigureSessionService(const R& s, const SessionServiceNames& names) {
  ReceiveLogSettings log;
  log.spool_root = s.spool_root;
  log.folder = std::string(names.trace_folder);
  log.enabled = s.acceptlog_enabled != 0;
  log.clustering = s.clustering != 0;
  log.computer_name = s.computer_name;
  ConfigureReceiveLog(log);

  ListenStopTarget stop;
  stop.service_key = std::string(names.service_key);
  stop.parameters_key = std::string(names.parameters_key);
  stop.default_port = names.default_port;
  stop.address_family = s.address_family;
  stop.listen_mode = s.listen_mode;
  SetListenStopTarget(stop);
}

// The settings dump on the console (debug mode) and in the connection
// trace, as lines of the service itself.
void WriteSettingsDump(const std::vector<std::string>& lines);

// Until the stop event: a one-second wait on the control pipe, the banner,
// the listener. A listener that fails ends the loop with "(error) accept
// clients." in debug mode. Closes the control pipe at the end, then gives
// the sessions still open up to kStopGrace to close (a session that has
// answered its client's last command still writes its log line and lets
// its mailbox go); a session still talking to a client ends with the
// process.
inline constexpr std::chrono::milliseconds kStopGrace{2000};
void RunSessionListenerLoop(const std::function<int()>& listener, std::uint32_t address_family,
                            std::uint32_t port, SessionCounter& sessions);

}  // namespace orvel::common
