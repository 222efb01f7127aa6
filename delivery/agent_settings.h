// The delivery agent's settings: the table its start routine reads (the
// first block before the spool is reachable, the rest after it), the values
// derived from them at start, and the settings dump.
//
// ServiceStart fills the process-wide record once, before the first pass;
// afterwards every thread only reads it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/mailbox/mailbox_settings.h"
#include "common/settings/service_settings.h"
#include "common/settings/settings_table.h"

namespace orvel::delivery {

using DWORD = std::uint32_t;

inline constexpr std::string_view kServiceName = "ORVLDS";
inline constexpr std::string_view kDisplayName = "ORVEL SMTP Delivery Agent";
// Kept whole in the program file, where the administration programs' version
// scan finds it (a label only copied into strings may otherwise live in the
// code as immediate values).
[[gnu::used]] inline constexpr char kVersionStamp[] = "(4.78)";
inline constexpr std::string_view kVersionLabel = kVersionStamp;
inline constexpr std::string_view kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS";
inline constexpr std::string_view kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLDS\\Parameters";
inline constexpr std::string_view kReceiverKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";
inline constexpr std::string_view kTcpipKey = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
inline constexpr std::string_view kListsKey = "SOFTWARE\\TRALM\\ZEB\\Lists";
inline constexpr std::string_view kControlPipe = "\\\\.\\pipe\\ORVEL VANTDL";

// Every setting the agent reads (the field of each value is named after
// it; the table gives its key and default), and what the start routine
// works out from them.
struct AgentSettings : common::ServiceSettings, common::AccountSourceSettings {
  std::string logical_ip;
  DWORD lgwan = 0;
  DWORD timeout = 0;  // pass interval and retry tick, seconds
  DWORD mx_auto_clean = 0;
  DWORD old_retry_mode = 0;
  DWORD save_dead = 0;
  DWORD compulsion = 0;
  DWORD vlog = 0;
  DWORD secure_lay_option = 0;
  std::string secuer_lay_cipher;
  DWORD xuidl = 0;
  DWORD mtaip_on = 0;
  DWORD server_type = 0;
  DWORD send_refusal_time = 0;
  DWORD send_max_retry_time = 0;
  DWORD send_other_time = 0;
  DWORD retry_rule = 0;
  DWORD send_data_buffer_size = 0;
  DWORD send_data_timeout = 0;
  DWORD recv_data_timeout = 0;
  DWORD greeting_timeout = 0;
  DWORD thread_type = 0;
  DWORD max_thread = 0;
  DWORD return_mail_form = 0;
  DWORD return_mail_envelope = 0;
  DWORD expansion_gateway_table = 0;
  DWORD max_divide = 0;
  DWORD domain_divide = 0;
  DWORD get_rcp_wait = 0;
  DWORD port_no = 0;
  DWORD mail_outlog_enabled = 0;
  std::string host_name;  // HostName as read
  std::string mail_daemon_name;
  DWORD inbox_data = 0;
  DWORD overlap_file = 0;
  DWORD address_family = 0;
  DWORD auto_create_inbox_dir = 0;
  DWORD local_failures_to_postmaster = 0;
  DWORD check_local_domain_ip = 0;
  std::vector<std::string> mail_in_copy;
  DWORD mail_in_max_size = 0;
  DWORD mail_in_box_size = 0;
  std::string post_master;      // completed with "@domain"
  std::string mail_in_box_dir;  // completed
  std::string send_gateway;
  DWORD include_forward = 0;
  DWORD mail_forward = 0;
  DWORD mail_forward2 = 0;
  std::string default_code;  // cut at its first blank
  std::string smtp_auth_id;
  std::string smtp_auth_pass;  // secret: never printed or logged
  std::string smtp_auth_mode;  // upper-cased
  DWORD esmtp = 0;
  DWORD last_msg_id = 0;
  std::string password_file;
  DWORD select_case = 0;
  DWORD used_starttls = 0;
  DWORD used_ssl = 0;
  DWORD mx_cash_live_time = 0;
  DWORD mail_send_locallog_enabled = 0;
  DWORD mail_faillog_enabled = 0;
  DWORD senderlog_enabled = 0;
  DWORD sender2log_enabled = 0;
  DWORD senderlog_unit = 0;
  DWORD use_time_file_enabled = 0;
  std::string use_time_file;
  DWORD virus_check = 0;
  DWORD received = 0;
  DWORD announce = 0;
  std::string name_server;

  // Derived at start.
  std::string queue_folder;         // spool_root + "incoming/"
  std::string own_host_name;        // reporting host (after the recovery)
  DWORD max_retry_ticks = 0;        // SendMaxRetryTime * 3600 / Timeout
  DWORD other_ticks = 0;            // SendOtherTime * 3600 / Timeout
  common::MailboxSettings mailbox;  // for the mailbox helpers
};

using AgentRow = common::SettingRow<AgentSettings>;

// The two blocks of the table, in reading order.
std::span<const AgentRow> FirstBlockSettings();
std::span<const AgentRow> SecondBlockSettings();

// The settings of an empty store, with the retry ticks worked out from
// them: what tests start from.
AgentSettings DefaultSettings();

// Completes the values read and works out the derived values (postmaster,
// mailbox pattern, retry ticks, paths). `spool_root` and `program_folder`
// are the expanded folders (ending with "/").
void CompleteSettings(AgentSettings& s, const std::string& spool_root, const std::string& program_folder);

}  // namespace orvel::delivery
