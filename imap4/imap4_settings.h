// The IMAP4 server's settings: the table its start routine reads (a first
// block before the spool is reachable, always from the registry; the rest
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

#include "common/accounts/accounts.h"
#include "common/accounts/lockout_list.h"
#include "common/mailbox/mailbox_settings.h"
#include "common/net/mail_reader_settings.h"
#include "common/service/pending_features.h"
#include "common/settings/service_settings.h"
#include "common/settings/settings_table.h"

namespace orvel::imap4 {

using DWORD = std::uint32_t;

inline constexpr std::string_view kServiceName = "ORVLIMAP4S";
inline constexpr std::string_view kDisplayName = "ORVEL IMAP4rev1 Server";
// Kept whole in the program file, where the administration programs' version
// scan finds it (a label only copied into strings may otherwise live in the
// code as immediate values).
[[gnu::used]] inline constexpr char kVersionStamp[] = "(4.67)";
inline constexpr std::string_view kVersionLabel = kVersionStamp;
inline constexpr std::string_view kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S";
inline constexpr std::string_view kParametersKey =
    "SYSTEM\\CurrentControlSet\\Services\\ORVLIMAP4S\\Parameters";
inline constexpr std::string_view kControlPipe = "\\\\.\\pipe\\ORVEL IMAP4S";
inline constexpr DWORD kStopWaitHint = 15000;
inline constexpr DWORD kDefaultPort = 143;

// The AUTHENTICATE mechanisms of ImapAuthType as flags.
inline constexpr DWORD kAuthPlain = 1;
inline constexpr DWORD kAuthLogin = 2;
inline constexpr DWORD kAuthCramMd5 = 4;
inline constexpr DWORD kAuthXOAuth2 = 8;

// Every setting the IMAP4 server reads (the field of each value is named
// after it; the table gives its key and default), and what the start
// routine works out from them.
struct Imap4Settings : common::ServiceSettings,
                       common::AccountSourceSettings,
                       common::LockoutSettings,
                       common::SessionLimitSettings {
  DWORD ldap_first = 0;  // the first reading of LDAP (`ldap` is the second)
  DWORD any_other_fs = 0;
  DWORD secure_lay_option = 0;
  std::string secuer_lay_cipher;
  DWORD uid_recover = 0;
  DWORD put_lock_count = 0;
  DWORD broadcast = 0;
  DWORD idle_cmd = 0;
  DWORD idle_loop = 0;
  DWORD noop_poll = 0;
  DWORD idle_timeout = 0;
  DWORD priority = 0;
  DWORD timeout = 0;
  DWORD lock_timeout = 0;
  std::string shared_root;
  DWORD shared_mode = 0;
  std::string inbox_alias;
  DWORD accept_limit = 0;
  std::string password_file;
  DWORD simple_auth = 0;
  DWORD hides_greeting = 0;
  std::string use_time_file;
  DWORD acceptlog_enabled = 0;
  std::string mail_extension;
  DWORD listen_mode = 0;
  std::vector<std::string> listen_ip;
  DWORD port_no = 0;
  DWORD imap4log_enabled = 0;
  DWORD auto_sub_dir_and_msg = 0;
  DWORD auto_create_folder = 0;
  DWORD send_data_buffer_size = 0;
  DWORD send_data_timeout = 0;
  DWORD ignore_rcp = 0;
  DWORD pop3_share = 0;
  DWORD pop3_is_not_used = 0;
  DWORD address_family = 0;
  std::string imap_auth_type;
  DWORD search_local_time = 0;
  DWORD search_access_type = 0;
  std::string host_name;
  std::string mail_in_box_dir;  // completed at its reading
  DWORD used_ssl = 0;
  std::string certificate;
  std::string private_key;
  DWORD used_starttls = 0;
  DWORD imap_index_live_time = 0;
  DWORD bulk_search = 0;
  DWORD bulk_fetch = 0;
  DWORD fetch_disposition = 0;
  std::string mail_queue_dir;

  // Derived at start.
  DWORD ldap_flag = 0;  // both readings of LDAP non-zero
  std::uint64_t tls_options = 0;
  DWORD auth_flags = 0;  // kAuth* of ImapAuthType

  common::MailboxSettings mailbox;   // GetBaseDirectory with Imap4IP and "%"
  common::LockoutConfig lockout;     // hiddenimapip.dat, rejectimapip.dat, ".imap"
  common::AccountSettings accounts;  // Imap4IP, the adimap cache, "$offimap4"
};

using Imap4Row = common::SettingRow<Imap4Settings>;

// The two blocks of the table, in reading order.
std::span<const Imap4Row> FirstBlockSettings();
std::span<const Imap4Row> SecondBlockSettings();

// The process-wide record (never destroyed, so detached connection threads
// can read it while the process ends).
const Imap4Settings& Settings();
Imap4Settings& MutableSettings();

// The kAuth* flags of an ImapAuthType text: each mechanism whose name its
// upper-cased text holds.
DWORD AuthTypeFlags(std::string_view imap_auth_type);

// Fills the records derived from the values read (mailbox, lock-out,
// accounts and their cache); the account records call `hooks`, the
// server's trace log and mailbox store, which the caller wires in
// (DeriveSettings of service_start.h passes the server's own).
void DeriveSettings(Imap4Settings& s, const common::MailReaderHooks& hooks);

// Settings that turn on what this build does not have yet.
std::vector<common::PendingFeature> PendingFeatures(const Imap4Settings& s);

// The settings dump, line by line.
std::vector<std::string> SettingsDumpLines(const Imap4Settings& s);

}  // namespace orvel::imap4
