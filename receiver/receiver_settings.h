// The receiver's settings: the table its start routine reads (first block
// before the spool is reachable, always from the registry; second block
// after it), the process-wide values derived from them, and the settings
// dump.
//
// ServiceStart fills the process-wide record once, before the first
// connection exists; afterwards every thread only reads it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/lockout_list.h"
#include "common/mailbox_settings.h"
#include "common/settings_table.h"
#include "platform/dns/dns_query.h"

namespace orvel::receiver {

using DWORD = std::uint32_t;

inline constexpr std::string_view kServiceName = "ORVLRS";
inline constexpr std::string_view kDisplayName = "ORVEL ESMTP Receiver";
inline constexpr std::string_view kVersionLabel = "(4.AG)";
inline constexpr std::string_view kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";
inline constexpr std::string_view kParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\ORVLRS\\Parameters";
inline constexpr std::string_view kTcpipKey =
    "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
inline constexpr std::string_view kControlPipe = "\\\\.\\pipe\\ORVEL VANTRC";

// The two blocks of the table, in reading order.
std::span<const common::SettingDef> FirstBlockSettings();
std::span<const common::SettingDef> SecondBlockSettings();

// The values of the receiver, as read and as derived at start.
struct ReceiverSettings {
  common::SettingValues values;  // every setting as read (by value name)

  // Derived at start.
  std::string computer_name;
  std::string spool_root;         // expanded MailSpoolDir, ends with "/"
  std::string program_folder;     // ends with "/"
  std::string queue_folder_name;  // MailQueueDir with a trailing "/"
  std::string queue_folder;       // spool_root + queue_folder_name
  std::string queue_lock_file;    // queue_folder + "$LockFile"
  std::string temp_folder;        // ends with "/"
  DWORD clustering = 0;
  DWORD ldap_first = 0;  // the first reading of LDAP
  DWORD ldap_flag = 0;   // both readings of LDAP non-zero
  std::uint64_t tls_options = 0;  // from SecureLayOption
  std::string listen_ip_text;     // ListenIP entries joined with blanks
  std::vector<platform::DnsServer> dns_servers;  // from NameServer (up to three)
  std::uint32_t last_msg_id = 0;  // the message counter after start

  // Typed copies of what connection threads use (defaults as the table's).
  DWORD timeout = 300;            // Timeout, seconds
  DWORD send_data_timeout = 300;  // SendDataTimeout, seconds
  DWORD recv_data_buffer_size = 0;
  DWORD port_no = 25;
  DWORD address_family = 0;
  std::string host_name;
  std::vector<std::string> domain_names_are_local;
  DWORD listen_mode = 0;
  std::vector<std::string> listen_ip;
  DWORD listen_addr_pri = 1;  // LISTENADDRPRI
  DWORD accept_limit = 0;
  DWORD hides_greeting = 0;
  DWORD acceptlog_enabled = 0;
  DWORD vlog = 0;
  DWORD confirm_revers_dns = 0;
  DWORD ip_lock_out = 0;
  DWORD milter = 0;
  DWORD used_ssl = 0;
  DWORD used_starttls = 0;
  std::string certificate;
  std::string private_key;
  std::string secuer_lay_cipher;
  DWORD eight_bit_mime = 0;
  DWORD mail_in_max_size = 0;
  std::string smtp_auth_mode = "NO";
  DWORD vrfy = 1;

  common::MailboxSettings mailbox;
  common::LockoutConfig lockout;
};

// The process-wide record (never destroyed, so detached connection threads
// can read it while the process ends).
const ReceiverSettings& Settings();
ReceiverSettings& MutableSettings();

// Fills the typed copies and the derived values that depend only on the
// values read (tls_options, listen_ip_text, dns_servers, mailbox and lockout
// records, ...). ServiceStart calls it after the second block; tests call it
// on values of their own.
void DeriveSettings(ReceiverSettings& s);

// The settings dump, line by line, in the order it is written.
std::vector<std::string> SettingsDumpLines(const ReceiverSettings& s);

}  // namespace orvel::receiver
