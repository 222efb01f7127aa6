// The per-mailbox control file zeb.ctl (MailboxControl) and the forward
// address list send.txt beside it: the one reader and the one writer of
// both, for the delivery agent that acts on them and for the web manager
// and the account manager that edit them. What the delivery agent does
// with a record is its own affair (delivery/mailbox_control.h).
//
// The file: lines of at most 255 characters; leading blanks skipped. A line
// beginning "[autoforward]" or "[autoreply]" (any case) chooses the action,
// the last one winning; "[autoprocess]" turns the module on; any other
// section line counts for nothing. A key line is a key, a blank or "=",
// then the value (blanks right after the separator skipped); keys are
// recognised by the beginning of the line without regard to case.
//
// Both administration programs write the file through FormatMailboxControl,
// so one spelling stands on disk whichever program wrote it: the section
// heads "[autoforward]" and "[autoreply]", the keys as written below. Since
// the reader matches without regard to case, a file in any other spelling
// still reads the same.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::common {

enum class ControlState { kNone = 0, kForward = 1, kReply = 2 };

struct MailboxControl {
  ControlState state = ControlState::kNone;
  std::string subject;         // Subject of a reply ("Automatic reply" when empty)
  std::string forwardsubject;  // Subject of the copy of a reply
  std::string recordforward;   // address that receives a copy of each reply
  std::string replyfrom;       // From of a reply, and its envelope sender
  std::string replyto;         // recipient of replies instead of the sender
  std::string forwardfrom;     // envelope sender of forwards ("", "*", " " or an address)
  std::string forwardto;       // one address, or "file:" and a file of addresses
  int deliver = 1;             // "discard=yes" clears it
  int recordreplies = 0;
  int recorddate = 0;
  int copyreplies = 0;
  int echosubject = 0;
  int echomessage = 0;
  int deleteheader = 0;
  int datadiscard = 0;
  int datasize_set = 0;
  long datasize = 0;
  int autoprocess = 0;
  std::string module;   // plug-in module and its option text
  std::string charset;  // charset of replies; also set by a module's answer
};

// Where a forward's failure reports go, as both administration programs
// offer the choice: ForwardFrom empty (the postmaster), "*" (the message's
// own sender), a single blank (nowhere: the null sender) or another address.
enum class ForwardReport : unsigned { kPostmaster = 0, kDeliveryOrigin = 1, kDiscard = 2, kSendTo = 3 };
ForwardReport ReportOfForwardFrom(std::string_view forwardfrom);
// The ForwardFrom value of a choice; `send_to` counts for kSendTo only.
std::string ForwardFromOfReport(ForwardReport report, std::string_view send_to);

// SplitModuleText: the module name (double quotes taken off) and the
// option text of a module setting ("Module=" of the file, a list's
// AutoModule).
void SplitModuleText(std::string_view text, std::string& name, std::string& option);

// The control file of a mailbox folder ("ZEB.CTL", found whatever its case).
std::filesystem::path ControlFilePath(std::string_view mailbox_folder);

// ReadMailboxControl: clears the record, then fills it from the file. 1
// when the file holds a forward, reply or autoprocess line, else 0 (also
// when the file is missing).
int ReadMailboxControl(MailboxControl& mc, const std::filesystem::path& path);

// FormatMailboxControl: the file's text for a record, CR LF line ends. The
// action's section: "[autoforward]" with ForwardTo, ForwardFrom (always),
// "DataDiscard=yes" when set and then DataSize when set too; or
// "[autoreply]" with ReplyFrom, ReplyTo and Subject when not empty,
// "EchoMessage=yes", "DeleteHeader=yes" (only with EchoMessage),
// "RecordReplies=yes" and "CopyReplies=yes" when set. Then an empty line,
// "[Delivery]" and Discard; and, when a module is named, an empty line,
// "[AutoProcess]" and Module. ReadMailboxControl gives back the values
// written. False, with `text` empty, when a value holds CR, LF or NUL, or
// makes a line longer than the reader takes whole: it would begin a line,
// or a section, of its own.
bool FormatMailboxControl(const MailboxControl& mc, std::string& text);
// Publishes the formatted record whole as `path`; false (the old file
// kept) when a value is refused or the file cannot be written.
[[nodiscard]] bool WriteMailboxControl(const MailboxControl& mc, const std::filesystem::path& path);
// Removes the mailbox's control file; true when none is left.
[[nodiscard]] bool RemoveMailboxControl(std::string_view mailbox_folder);

// The forward address list (send.txt) that a "ForwardTo=file:" line names:
// one address a line.
std::filesystem::path ForwardListPath(std::string_view mailbox_folder);
// Up to `most` addresses of the list (lines of at most 255 characters, line
// ends cut off). False (nothing read) when the file cannot be opened.
bool ReadForwardList(std::string_view mailbox_folder, std::size_t most, std::vector<std::string>& addresses);
// Publishes the non-empty addresses, one per line with CR LF. False, with
// the old list kept, when an address holds CR, LF or NUL or is longer than
// a line the reader takes whole, or the file cannot be written.
[[nodiscard]] bool WriteForwardList(std::string_view mailbox_folder,
                                    const std::vector<std::string>& addresses);

}  // namespace orvel::common
