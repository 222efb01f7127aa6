// Names of the approval workflow: approver lists, the approval identifier
// of a held message ("B", ten digits, the separator, the encoded approver
// list), the held files it names, and the command words that command mails
// carry in their subjects.
//
// Everything here that reads text from a mail is strict: an identifier
// becomes a path only after ParseApprovalIdentifier accepted its exact
// form, so "../", wildcards or a foreign separator never reach a file name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver {

// ---- Address lists ----

// The entries of a comma-separated address list, blanks around each
// removed, empty entries dropped.
std::vector<std::string> SplitAddressList(std::string_view list);
std::string JoinAddressList(const std::vector<std::string>& addresses);

// True when `address` is one whole entry of the list, without regard to
// case. The empty address is in no list.
bool ListHoldsAddress(std::string_view list, std::string_view address);

// ---- Encoded approver lists ----

// The longest encoded list a held file name can carry.
inline constexpr std::size_t kMaxEncodedList = 232;

// The approver list padded with blanks to a multiple of 6 bytes (6 more
// when it is one already), in the file-name-safe Base64 alphabet; it never
// holds "=".
std::string EncodeApproverList(std::string_view list);
// The list back: decoded, cut at the first blank, lower-cased.
std::string DecodeApproverList(std::string_view encoded);

// ---- Identifiers ----

// The separator (the first character of MailApprovalMID). One that cannot
// stand in a file name or that the encoded list may hold gives "@".
char IdentifierSeparator(std::string_view mid_setting);

// "B%010lu", the separator and the encoded list.
std::string ApprovalIdentifier(std::uint32_t number, char separator, std::string_view encoded);

struct ParsedIdentifier {
  std::uint32_t number = 0;
  std::string encoded;    // the encoded approver list
  std::string approvers;  // decoded (lower case)
};

// True when `text` is exactly an identifier: "B", ten digits, the
// separator, then a non-empty encoded list of whole 8-character groups (a
// multiple of 6 bytes) of the file-name-safe alphabet, at most
// kMaxEncodedList characters.
bool ParseApprovalIdentifier(std::string_view text, char separator, ParsedIdentifier& out);

// ---- Held files ----

// The held files of an identifier in the approval folder (ending "/").
struct HeldFiles {
  std::filesystem::path message;   // "<id>.MSG"
  std::filesystem::path envelope;  // "<id>.RCP"
  std::filesystem::path copy;      // "<id>.MS$": the list copy of the end of data
  std::filesystem::path claimed;   // "<id>.MS#": the message while a command holds it
};
HeldFiles HeldFilesOf(const std::filesystem::path& approval_folder, std::string_view identifier);

// The identifiers of the held messages of the folder, in name order.
std::vector<std::string> ListHeldIdentifiers(const std::filesystem::path& approval_folder);

// ---- Command words ----

enum class ApprovalCommand {
  kNone,
  kApproval,  // "approval_" (any case): release a held message
  kReject,    // "reject_" (any case): discard it
  kWaitList,  // "waitlist_" (exact): the messages waiting for the actor's approval
  kGetLog,    // "approvalgetlog_" (any case, with MailApprovalLog): send log files
  kDelLog,    // "approvaldellog_" (any case, with MailApprovalLog): delete them
  kSetProxy,  // "setproxyuser_" (exact): set or clear the actor's proxy
  kGetProxy,  // "getproxyuser_" (exact): report it
  kWaitMail,  // "waitmail_" (exact): the actor's own held messages
};

struct ParsedCommand {
  ApprovalCommand command = ApprovalCommand::kNone;
  std::string argument;  // the text after the word, blanks at its end removed
};

// The command of a decoded subject (cut at CR or LF), tested in the order
// of the enumeration; the log commands only when `log_commands`.
ParsedCommand ParseApprovalCommand(std::string_view subject, bool log_commands);

// True when `text` is a log date: six digits (YYMMDD).
bool IsLogDate(std::string_view text);

}  // namespace orvel::receiver
