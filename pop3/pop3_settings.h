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

#include "common/accounts.h"
#include "common/id_cache.h"
#include "common/lockout_list.h"
#include "common/mailbox_settings.h"
#include "common/settings_table.h"

namespace orvel::pop3 {

using DWORD = std::uint32_t;

inline constexpr std::string_view kServiceName = "ORVLPOP3S";
inline constexpr std::string_view kDisplayName = "ORVEL POP3 Server";
inline constexpr std::string_view kVersionLabel = "(4.49)";
inline constexpr std::string_view kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S";
inline constexpr std::string_view kParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\ORVLPOP3S\\Parameters";
inline constexpr std::string_view kImap4ServiceKey =
    "SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S";
inline constexpr std::string_view kControlPipe = "\\\\.\\pipe\\ORVEL POP3S";
inline constexpr DWORD kStopWaitHint = 15000;

// The two blocks of the table, in reading order.
std::span<const common::SettingDef> FirstBlockSettings();
std::span<const common::SettingDef> SecondBlockSettings();

struct Pop3Settings {
  common::SettingValues values;  // every setting as read (by value name)

  // Derived at start.
  std::string computer_name;
  std::string spool_root;      // expanded MailSpoolDir, ends with "/"
  std::string program_folder;  // ends with "/"
  DWORD clustering = 0;
  DWORD ldap_first = 0;
  DWORD ldap_flag = 0;          // both readings of LDAP non-zero
  std::uint64_t tls_options = 0;
  std::vector<std::string> listen_ip;
  std::string listen_ip_text;   // the entries joined with single blanks

  // Typed copies of what connection threads use.
  DWORD timeout = 300;
  DWORD pass_overlap_check = 0;
  DWORD exclusive_apop = 0;
  DWORD apop_enable = 1;
  DWORD accept_limit = 0;
  DWORD hides_greeting = 0;
  DWORD acceptlog_enabled = 0;
  std::string mail_extension = "MSG";
  DWORD listen_mode = 0;
  DWORD port_no = 110;
  DWORD pop3log_enabled = 0;
  DWORD user_manager = 1;
  DWORD send_data_buffer_size = 0;
  DWORD send_data_timeout = 300;
  DWORD address_family = 0;
  std::string host_name;
  std::vector<std::string> domain_names_are_local;
  DWORD sort_msg_list = 0;
  DWORD pop3_share = 0;
  DWORD used_ssl = 0;
  std::string certificate;
  std::string private_key;
  std::string secuer_lay_cipher;
  DWORD used_starttls = 0;
  DWORD ip_lock_out = 0;
  DWORD auth = 1;
  std::string auth_mode = "PLAIN LOGIN CRAM-MD5";  // upper-cased

  common::MailboxSettings mailbox;   // GetBaseDirectory with Pop3IP and "%"
  common::LockoutConfig lockout;     // hiddenpopip.dat, rejectpopip.dat, ".pop3"
  common::AccountSettings accounts;  // Pop3IP, the adpop cache, "$offpop3"
};

// The process-wide record (never destroyed, so detached connection threads
// can read it while the process ends).
const Pop3Settings& Settings();
Pop3Settings& MutableSettings();

// Fills the typed copies and the records derived from the values read
// (mailbox, lock-out, accounts and their cache). ServiceStart calls it after
// the second block; tests call it on values of their own.
void DeriveSettings(Pop3Settings& s);

// The settings dump, line by line.
std::vector<std::string> SettingsDumpLines(const Pop3Settings& s);

}  // namespace orvel::pop3
