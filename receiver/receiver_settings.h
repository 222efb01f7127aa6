// The receiver's settings: the table its start routine reads (first block
// before the spool is reachable, always from the registry; second block
// after it), the record that holds every value read and the values derived
// from them, and the settings dump.
//
// ServiceStart fills the process-wide record once, before the first
// connection exists; afterwards every thread only reads it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/accounts/lockout_list.h"
#include "common/mailbox/mailbox_settings.h"
#include "common/mailbox/user_home.h"
#include "common/settings/service_settings.h"
#include "common/settings/settings_table.h"
#include "platform/dns/dns_query.h"

namespace orvel::receiver {

using DWORD = std::uint32_t;

inline constexpr std::string_view kServiceName = "ORVLRS";
inline constexpr std::string_view kDisplayName = "ORVEL ESMTP Receiver";
// Kept whole in the program file, where the administration programs' version
// scan finds it (a label only copied into strings may otherwise live in the
// code as immediate values).
[[gnu::used]] inline constexpr char kVersionStamp[] = "(4.AG)";
inline constexpr std::string_view kVersionLabel = kVersionStamp;
inline constexpr std::string_view kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";
inline constexpr std::string_view kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS\\Parameters";
inline constexpr std::string_view kTcpipKey = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
inline constexpr std::string_view kControlPipe = "\\\\.\\pipe\\ORVEL VANTRC";

// Every setting the receiver reads (the field of each value is named after
// it; the table gives its key and default), and what the start routine
// works out from them.
struct ReceiverSettings : common::ServiceSettings,
                          common::AccountSourceSettings,
                          common::LockoutSettings,
                          common::SessionLimitSettings {
  // Approval workflow.
  DWORD mail_approval = 0;
  DWORD mail_approval_html = 0;
  DWORD mail_approval_revers = 0;
  DWORD mail_approval_web_only = 0;
  DWORD mail_approval_revers_type = 0;
  std::string mail_approval_revers_from;
  std::string mail_approval_mail_to;
  std::string mail_approval_mid;
  DWORD mail_approval_log = 0;
  DWORD mail_approval_log_level = 0;
  std::string mail_approval_dir;
  std::string mail_approval_manager;  // lower-cased at start
  DWORD mail_approval_num = 0;
  DWORD mail_approval_depath = 0;
  DWORD mail_approval_res = 0;
  DWORD mail_approval_reject_res = 0;
  std::string mail_approval_domain;  // emptied at start with MailApprovalRevers
  DWORD set_proxy_user_type = 0;
  DWORD mail_approval_notification = 0;
  DWORD mail_approval_codepage = 0;
  std::string reciver_permit_file;
  std::string reciver_permit_black_file;
  std::string reciver_permit_white_file;
  std::string reciver_permit_black_word_file;
  std::string reciver_permit_white_word_file;

  // LGWAN, milter, discard list.
  DWORD lgwan = 0;
  DWORD lgwan_chg_header = 0;
  DWORD milter = 0;
  DWORD milter_macro = 0;
  std::string milter_macros_connect;
  std::string milter_macros_helo;
  std::string milter_macros_env_from;
  std::string milter_macros_env_rcpt;
  std::string milter_macros_eom;
  DWORD discard_mail = 0;

  // Content filter, virus checks, first-time mail.
  DWORD uri_rbl_depath = 0;
  DWORD mail_filter_up = 0;
  DWORD pattern_of_the_once = 0;
  std::string third_party_modeule;  // read again just before the dump
  DWORD virus_check = 0;
  DWORD virus_doubtful_check = 0;
  DWORD virus_mail_size = 0;
  DWORD ftm = 0;
  DWORD ftm_expire = 0;
  DWORD ftm_length = 0;
  DWORD ftm_margin = 0;

  // The listener and the session.
  DWORD ldap_first = 0;       // the first reading of LDAP (`ldap` is the second)
  DWORD listen_addr_pri = 0;  // LISTENADDRPRI
  DWORD vlog = 0;
  DWORD secure_lay_option = 0;
  std::string secuer_lay_cipher;
  DWORD spool_fs_sync = 0;
  DWORD priority = 0;
  DWORD timeout = 0;  // seconds
  DWORD port_no = 0;
  DWORD mail_inlog_enabled = 0;
  DWORD vrfy = 0;
  DWORD send_data_timeout = 0;  // seconds
  DWORD recv_data_buffer_size = 0;
  DWORD address_family = 0;
  std::string host_name;
  DWORD accept_limit = 0;
  DWORD hides_greeting = 0;
  DWORD listen_mode = 0;
  std::vector<std::string> listen_ip;
  DWORD acceptlog_enabled = 0;
  DWORD confirm_revers_dns = 0;
  DWORD on_spf = 0;
  std::string domain_auth_spf;  // cut at its first CR or LF at start
  std::string name_server;      // cut at its first CR or LF at start
  DWORD on_dkim = 0;
  std::string domain_auth_dkim;
  DWORD eight_bit_mime = 0;  // 8BITMIME
  DWORD smtp_auth_only = 0;
  std::string smtp_auth_mode;
  DWORD used_ssl = 0;
  std::string certificate;
  std::string private_key;
  DWORD used_starttls = 0;
  DWORD trace = 0;

  // Mail, mailboxes and the queue.
  std::vector<std::string> mail_in_copy;
  DWORD mail_in_max_size = 0;
  DWORD mail_in_box_size_high = 0;
  DWORD mail_in_box_size = 0;
  DWORD rcpt_maximum = 0;
  DWORD rcpt_error_limit = 0;   // RcptErrorLimit: refused RCPTs that end the session (0: none)
  std::string mail_in_box_dir;  // completed at its reading
  DWORD last_msg_id = 0;        // LastMsgId; after start the message counter (cluster file)
  std::string password_file;
  std::string use_smtp_file;
  std::string use_time_file;
  std::string sender_permit_file;
  std::string mail_queue_dir;
  std::string mail_backup_extension;
  DWORD mail_backup = 0;
  std::string mail_backup_dir;  // with a trailing "/" at start
  DWORD have_domain = 0;
  DWORD from_sec_level = 0;
  DWORD movefile_retry = 0;
  DWORD received = 0;
  std::string mail_temp_dir;  // read only for a spool on a share

  // Derived at start.
  std::string queue_folder_name;                 // MailQueueDir with a trailing "/"
  std::string queue_folder;                      // spool_root + queue_folder_name
  std::string queue_lock_file;                   // queue_folder + "$LockFile"
  std::string temp_folder;                       // ends with "/"
  DWORD ldap_flag = 0;                           // both readings of LDAP non-zero
  std::uint64_t tls_options = 0;                 // from SecureLayOption
  std::string listen_ip_text;                    // ListenIP entries joined with blanks
  std::vector<platform::DnsServer> dns_servers;  // from NameServer (up to three)

  common::MailboxSettings mailbox;
  common::LockoutConfig lockout;
};

using ReceiverRow = common::SettingRow<ReceiverSettings>;

// The two blocks of the table, in reading order.
std::span<const ReceiverRow> FirstBlockSettings();
std::span<const ReceiverRow> SecondBlockSettings();
// ThirdPartyModeule, read again just before the dump.
void ReadThirdPartyModuleAgain(ReceiverSettings& s);

// The settings of an empty store (no derived values): what tests start from.
ReceiverSettings DefaultSettings();

// The process-wide record (never destroyed, so detached connection threads
// can read it while the process ends).
const ReceiverSettings& Settings();
ReceiverSettings& MutableSettings();

// Works out the derived values that depend only on the values read
// (tls_options, listen_ip_text, dns_servers, mailbox and lockout records,
// ...). "%home%" mailboxes ask `user_home`, the account source's home
// folder, which the caller wires in (DeriveSettings of service_start.h
// passes the receiver's own).
void DeriveSettings(ReceiverSettings& s, common::GetUserHomeFn user_home);

// The settings dump, line by line, in the order it is written.
std::vector<std::string> SettingsDumpLines(const ReceiverSettings& s);

}  // namespace orvel::receiver
