// Settings that the mailbox helpers use (ReservedWords is the process-wide
// copy in mirror/reserved_name.h). Each service reads them once when it
// starts (its own settings table) and hands this record to the helpers, so
// the helpers keep no hidden state and tests can build one directly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/mailbox/user_home.h"

namespace orvel::common {

struct MailboxSettings {
  // MailInBoxDir as completed at start (see NormalizeMailInBoxDir).
  std::string mail_in_box_dir = "%HOME%/INETMAIL/INBOX";
  std::vector<std::string> domain_names_are_local;  // DomainNamesAreLocal
  std::string use_smtp_file = "$offsmtp";           // UseSMTPFile
  std::string use_time_file = "usetime.dat";        // UseTimeFile
  std::string sender_permit_file = "sender.dat";    // SenderPermitFile
  std::string reciver_permit_file = "reciver.dat";  // ReciverPermitFile
  std::string password_file = "apop.dat";           // PasswordFile
  std::uint32_t from_sec_level = 0;                 // FROMSecLevel
  // MailInBoxSizeHigh:MailInBoxSize, the default mailbox limit (0 = none).
  std::uint64_t mail_in_box_size = 0;
  std::uint32_t spool_fs_sync = 0;  // SpoolFsSync

  std::filesystem::path program_folder;  // the service's data files
  std::filesystem::path queue_folder;    // the spool's queue (MailQueueDir)

  // Sibling key of "SOFTWARE\ORVEL\ZEB\Domain" that tells on which local
  // addresses a domain is served: "SmtpIP", "Pop3IP" or "Imap4IP".
  std::string domain_ip_key = "SmtpIP";
  // The POP3 and IMAP4 servers also take "user%domain".
  bool percent_separator = false;
  // The delivery agent takes the first local domain for an address without
  // one when it looks up the domain's folder.
  bool bare_user_takes_first_local_domain = false;

  // Home folders for "%home%" patterns (empty: no account has a home).
  GetUserHomeFn get_user_home;
};

}  // namespace orvel::common
