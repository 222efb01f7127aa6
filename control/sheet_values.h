// The settings the property sheet's pages show, read once before the sheet
// opens (the pages write them only in their Apply). Reading also creates
// the keys the pages write into, and normalises the receiver's SMTP AUTH
// offer while the account source is a directory (which cannot check
// CRAM-MD5).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "control/control_context.h"

namespace orvel::control {

inline constexpr std::size_t kServiceRows = 4;

struct SheetValues {
  // Setup page.
  std::string send_gateway;
  std::uint32_t mail_forward = 0;
  std::string mail_in_box_dir;
  std::string inbox_data;  // "Encode" or "Plain"
  std::uint32_t account_manager = 1;
  std::string spool;
  std::string system_password;  // plain text
  // SSL page: receiver, POP3 server, IMAP4 server.
  std::array<std::string, 3> certificate;
  std::array<std::string, 3> private_key;
  // Service page.
  std::uint32_t smtp_auth_only = 0;
  std::string smtp_auth_mode = "NO";
  std::array<std::uint32_t, kServiceRows> port_no = {25, 25, 110, 143};
  std::uint32_t thread_type = 1;
  std::uint32_t max_thread = 1;
  std::uint32_t exclusive_apop = 0;
  std::uint32_t vrfy = 1;
  // Logging page: VLog, the four services' own logs, acceptlog, sender2log
  // and the delivery failures.
  std::uint32_t vlog = 0;
  std::array<std::uint32_t, kServiceRows> service_log = {};
  std::uint32_t accept_log = 0;
  std::uint32_t sender2_log = 0;
  std::uint32_t mail_fail_log = 0;
  // Domain page.
  std::string address_family;  // "IPv4 only", "IPv6 only", "IPv4/6" or empty
  std::string membership;
  std::string host_name;
  std::uint32_t local_failures_to_postmaster = 0;
  std::string postmaster;
  std::string mail_group;
  // Relay page.
  std::uint32_t mail_in_max_size = 0;
  std::uint32_t mail_in_box_size = 0;
  std::uint32_t mail_in_box_size_high = 0;
  std::uint32_t rcpt_maximum = 0;
  // Mail filter page.
  std::uint32_t virus_check = 0;
  std::uint32_t virus_doubtful_check = 0;
  // About page.
  std::uint32_t compare_version = 0;

  // "<key>\<name>" of the first value the load had to write and could not
  // (AutoCreateInboxDir, the reduced SMTPAUTHMode); empty when all were
  // stored.
  std::string not_saved;
};

// The receiver's SMTPAUTHMode with CRAM-MD5 taken out (exact texts only);
// any other text unchanged.
std::string WithoutCramMd5(const std::string& mode);

// Creates the keys the pages write, sets AutoCreateInboxDir, and reads every
// page's values. `system_password` is the plain SysPassword the caller read.
SheetValues LoadSheetValues(const ControlContext& context, const std::string& system_password);

}  // namespace orvel::control
