// The POP3 server's settings: the table its start routine reads (a first
// block before the spool is reachable, always from the registry; the rest
// after it), the process-wide values derived from them, and the settings
// dump.
//
// ServiceStart fills the process-wide record once, before the first
// connection exists; afterwards every thread only reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/accounts/accounts.h"
#include "common/accounts/id_cache.h"
#include "common/accounts/lockout_list.h"
#include "common/mailbox/mailbox_settings.h"
#include "common/net/mail_reader_settings.h"
#include "common/settings/service_settings.h"
#include "common/settings/settings_table.h"

namespace orvel::pop3 {

using DWORD = std::uint32_t;

inline constexpr std::string_view kServiceName = "ORVLPOP3S";
inline constexpr std::string_view kDisplayName = "ORVEL POP3 Server";
// Kept whole in the program file, where the administration programs' version
// scan finds it (a label only copied into strings may otherwise live in the
// code as immediate values).
[[gnu::used]] inline constexpr char kVersionStamp[] = "(4.49)";
inline constexpr std::string_view kVersionLabel = kVersionStamp;
inline constexpr std::string_view kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S";
inline constexpr std::string_view kParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S\\Parameters";
inline constexpr std::string_view kImap4ServiceKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S";
inline constexpr std::string_view kControlPipe = "\\\\.\\pipe\\ORVEL POP3S";
inline constexpr DWORD kStopWaitHint = 15000;

// Every setting the POP3 server reads (the field of each value is named
// after it; the table gives its key and default), and what the start
// routine works out from them.
struct Pop3Settings : common::ServiceSettings,
                      common::AccountSourceSettings,
                      common::LockoutSettings,
                      common::SessionLimitSettings {
  DWORD ldap_first = 0;  // the first reading of LDAP (`ldap` is the second)
  DWORD ad_first_get = 0;
  DWORD secure_lay_option = 0;
  std::string secuer_lay_cipher;
  DWORD priority = 0;
  DWORD timeout = 0;
  DWORD pass_overlap_check = 0;
  DWORD exclusive_apop = 0;
  DWORD apop_enable = 0;
  DWORD accept_limit = 0;
  std::string password_file;
  DWORD hides_greeting = 0;
  std::string use_time_file;
  DWORD acceptlog_enabled = 0;
  std::string own_mail_extension;  // MailExtension of this service's key
  DWORD listen_mode = 0;
  std::vector<std::string> listen_ip;
  DWORD port_no = 0;
  DWORD pop3log_enabled = 0;
  DWORD send_data_buffer_size = 0;
  DWORD send_data_timeout = 0;
  DWORD address_family = 0;
  DWORD sort_msg_list = 0;
  DWORD pop3_share = 0;
  std::string mail_extension;  // the IMAP4 server's MailExtension, which decides
  std::string host_name;
  std::string mail_in_box_dir;  // completed at its reading
  DWORD used_ssl = 0;
  std::string certificate;
  std::string private_key;
  DWORD used_starttls = 0;
  std::string mail_queue_dir;
  DWORD auth = 0;
  std::string auth_mode;  // upper-cased

  // Derived at start.
  DWORD ldap_flag = 0;  // both readings of LDAP non-zero
  std::uint64_t tls_options = 0;
  std::string listen_ip_text;  // the entries joined with single blanks

  common::MailboxSettings mailbox;   // GetBaseDirectory with Pop3IP and "%"
  common::LockoutConfig lockout;     // hiddenpopip.dat, rejectpopip.dat, ".pop3"
  common::AccountSettings accounts;  // Pop3IP, the adpop cache, "$offpop3"
};

using Pop3Row = common::SettingRow<Pop3Settings>;

// The two blocks of the table, in reading order.
std::span<const Pop3Row> FirstBlockSettings();
std::span<const Pop3Row> SecondBlockSettings();

// The process-wide record (never destroyed, so detached connection threads
// can read it while the process ends).
const Pop3Settings& Settings();
Pop3Settings& MutableSettings();

// Fills the typed copies and the records derived from the values read
// (mailbox, lock-out, accounts and their cache); the account records call
// `hooks`, the server's trace log and mailbox store, which the caller wires
// in (DeriveSettings of service_start.h passes the server's own).
void DeriveSettings(Pop3Settings& s, const common::MailReaderHooks& hooks);

// The settings dump, line by line.
std::vector<std::string> SettingsDumpLines(const Pop3Settings& s);

}  // namespace orvel::pop3
