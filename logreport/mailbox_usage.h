// The mailbox usage report (log type 9 for one day while clustering): every
// mailbox below the mailbox root with its size against its quota, as a
// section of the work file:
//   <root>*
//   <root>,<number of mailboxes>
//   (empty line)
//   Mailbox
//   <root><domain>/<user>,<percent>%<TAB><size> byte     (one per mailbox)
// The settings come from the registry mirror below the spool: MailInBoxDir
// (cut at its first "%"; default the spool's "inbox/"), MailInBoxSize and
// MailInBoxSizeHigh (the quota's halves), DomainNamesAreLocal (a sub-folder
// of the root named by a local domain holds that domain's mailboxes).
// A mailbox is measured as the delivery agent measures it: the "*.msg"
// files of the folder and its sub-folders; its own size.ctl, when it holds
// a limit, replaces the quota.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::logreport {

struct UsageOptions {
  int percent = 0;       // -p: the usage at which a mailbox is marked
  bool alert = false;    // -a: run alert.ini's program for such mailboxes
  bool display = false;  // -d: print the progress lines on the console
  std::string alert_ini = "alert.ini";
};

struct UsageSettings {
  std::string root;  // ends with "/"
  std::uint64_t quota = 0;
  std::vector<std::string> local_domains;
};

UsageSettings ReadUsageSettings(const std::string& spool);

// True when `name` is one of the local domains (without regard to case).
bool IsLocalDomain(const UsageSettings& settings, std::string_view name);

// The size of a mailbox's messages; `quota` is replaced by the limit of its
// size.ctl when it has one.
std::uint64_t GetMailBoxSize(const std::string& folder, std::uint64_t& quota);

// Writes the section; returns the mailbox root (the report's mailbox mark).
std::string WriteUsageReport(const std::string& spool, const UsageOptions& options, std::ostream& work,
                             std::ostream& console);

}  // namespace orvel::logreport
