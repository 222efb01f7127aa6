// The notices that approval command mails get in return, built from the
// command mail itself (its header fields, its subject): the notices of an
// approval, a rejection and the two lists (WriteApprovalNotice), and the
// short notices (WriteCommandNotice) of a finished approval, the log
// commands and the proxy commands.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver {

// ---- Approval, rejection and list notices ----

enum class NoticeKind {
  kApproved = 1,  // the held message was released
  kRejected = 2,  // the held message was discarded
  kWaitList = 3,  // the messages waiting for the actor's approval
  kHeldMail = 4,  // the actor's own held messages
};

struct ApprovalNotice {
  NoticeKind kind = NoticeKind::kApproved;
  std::string actor;
  bool html = false;      // MailApprovalHtml
  std::string date_text;  // the boundary is made from it
  std::filesystem::path command_mail;
  // The held message of kinds 1 and 2, and of kind 3 when one identifier
  // was named (its Message-ID answers the command mail).
  std::filesystem::path held_message;
  std::string list;                             // kind 3: the wait list (WaitListText)
  std::vector<std::filesystem::path> attached;  // kind 4: the actor's held messages
};

// The notice as a spool message (terminated by its "." line). False when
// the command mail cannot be read or the file not written.
bool WriteApprovalNotice(const std::filesystem::path& target, const ApprovalNotice& notice);

// One held message of a wait list.
struct WaitListItem {
  std::string identifier;
  std::filesystem::path message;
  std::string sender;                   // its envelope's Return-path
  std::vector<std::string> recipients;  // its envelope's recipients
};

struct WaitListSettings {
  bool html = false;
  unsigned code_page = 932;     // MailApprovalCodepage
  char mailto_separator = '?';  // MailApprovalMailTo
  std::string approval_domain;  // MailApprovalDomain
  bool revers = false;          // MailApprovalRevers
  // Whether a held message's sender is local (the reject link says "refuse"
  // for others under MailApprovalRevers).
  std::function<bool(std::string_view address)> is_local;
};

// The wait list's lines (CR LF ends): per held message its subject, the
// links that ask for the request again, approve and reject, and its
// recipients.
std::string WaitListText(const std::vector<WaitListItem>& items, const WaitListSettings& settings);

// ---- Short notices ----

enum class CommandNoticeKind {
  kAlreadyDone = 0,   // the held message is no longer held
  kManagersOnly = 1,  // a log command from someone else
  kLogSent = 2,       // the log files, attached
  kLogDeleted = 3,    // the log files deleted
  kProxySet = 4,      // the proxy set or cleared
  kProxyReport = 5,   // the proxy reported
};

struct CommandNotice {
  CommandNoticeKind kind = CommandNoticeKind::kAlreadyDone;
  std::filesystem::path command_mail;
  std::string subject;    // the command mail's subject value ("[Request code]")
  std::string proxy;      // kinds 4 and 5: the proxy (empty: cleared / none)
  std::string date_text;  // kind 2: the boundary is made from it
  // Kind 2: the log files to attach; kind 3: the names of those deleted.
  std::vector<std::filesystem::path> log_files;
  // The notice texts: registry values under SOFTWARE\ORVEL\ROZORIROR, or
  // their defaults when missing (tests give their own).
  std::function<std::string(std::string_view value, std::string_view default_text)> text;
};

// The short notice as a spool message. False when a file fails.
bool WriteCommandNotice(const std::filesystem::path& target, const CommandNotice& notice);

// A notice text as the registry holds it (UTF-8, or Shift-JIS when it is no
// valid UTF-8), else the default; in UTF-8. The text is a format: "%%"
// stands for "%", and in the proxy texts "%s" for the proxy.
std::string RegistryNoticeText(std::string_view value, std::string_view default_text);

}  // namespace orvel::receiver
