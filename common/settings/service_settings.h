// Settings records that several service programs share. A program's own
// settings record derives from the ones it reads, so that the shared rows
// of settings_rows.h fill them and the common steps (start-up, dump,
// account look-ups) take them as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::common {

using DWORD = std::uint32_t;

// What every service reads before the spool is reachable, and what its
// start routine works out from it.
struct ServiceSettings {
  DWORD ready_drive_time = 0;  // ReadyDriveTime
  std::string mail_spool_dir;  // MailSpoolDir as configured
  DWORD clustering = 0;        // Clustering
  std::string image_path;      // ImagePath of the service's key

  // Worked out at start.
  std::string computer_name;   // short host name
  std::string program_folder;  // ends with "/"
  std::string spool_root;      // expanded MailSpoolDir, ends with "/"
};

// What keeps slow or idle clients from holding a session server's places:
// the rate a record must keep up after its time-out (the line reader's and
// the message text's record deadline), the time a connection has to log in
// (SMTP: to start a transaction or authenticate), and the places one client
// address may hold.
struct SessionLimitSettings {
  DWORD min_data_rate = 0;             // MinDataRate: bytes per second (0: off)
  DWORD login_timeout = 0;             // LoginTimeout: seconds (0: off)
  DWORD accept_limit_per_address = 0;  // AcceptLimitPerAddress (0: none)
};

// Where accounts come from: the own account database, the machine's
// accounts or an LDAP directory, how hard to try, and the local mail
// domains they serve.
struct AccountSourceSettings {
  DWORD user_manager = 0;  // UserManager: 0 own account database
  std::string membership;  // Membership: account-database folder, domain or LDAP server
  DWORD ldap = 0;          // LDAP (the reading that decides)
  DWORD ldap_port = 0;     // LDAPPort
  std::string ldap_admin_id;
  std::string ldap_admin_pw;  // LDAPAdminPW: secret, never shown or logged
  std::string ldap_schema_rdn;
  std::string ldap_schema_dc;
  std::string ldap_schema_id;
  std::string ldap_schema_filter;
  std::string ldap_schema_home;
  std::string ldap_schema_member;
  std::string reserved_words;                       // ReservedWords
  DWORD ldap_retry_time = 0;                        // LDAPRetryTime
  DWORD ldap_retry_msec = 0;                        // LDAPRetryMSec
  DWORD ad_retry_msec = 0;                          // ADRetryMSec
  DWORD ad_retry_time = 0;                          // ADRetryTime
  DWORD ad_cash_live_time = 0;                      // ADCashLiveTime: IdCache lifetime, 0 off
  std::string mail_group;                           // MailGroup
  std::vector<std::string> domain_names_are_local;  // DomainNamesAreLocal, in order
};

}  // namespace orvel::common
