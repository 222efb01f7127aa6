// The per-mailbox control file zeb.ctl (MailboxControl): what the delivery
// agent does with each message delivered into a mailbox: run a plug-in
// module on it, forward it, answer it automatically, and whether a copy
// stays in the mailbox. This module reads the file and answers the small
// questions of the actions (permitted forward senders, cleared senders,
// no-reply senders, reply records); the forward and the reply themselves
// are in auto_forward.h and auto_reply.h.
//
// The file: lines of at most 255 characters; leading blanks skipped. A line
// beginning "[autoforward]" or "[autoreply]" (any case) chooses the action,
// the last one winning; "[autoprocess]" turns the module on; any other
// section line counts for nothing. A key line is a key, a blank or "=",
// then the value (blanks right after the separator skipped); keys are
// recognised by the beginning of the line without regard to case.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "delivery/rcp_info.h"

namespace orvel::delivery {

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

// The control file of a mailbox folder ("ZEB.CTL", found whatever its case).
std::filesystem::path ControlFilePath(std::string_view mailbox_folder);

// ReadMailboxControl: clears the record, then fills it from the file. 1
// when the file holds a forward, reply or autoprocess line, else 0 (also
// when the file is missing).
int ReadMailboxControl(MailboxControl& mc, const std::filesystem::path& path);

// FormatMailboxControl: the file's text for a record, as the administration
// programs write it, CR LF line ends. The action's section: "[autoforward]"
// with ForwardTo, ForwardFrom (always), "DataDiscard=yes" when set and then
// DataSize when set too; or "[autoreply]" with ReplyFrom, ReplyTo and
// Subject when not empty, "EchoMessage=yes", "DeleteHeader=yes" (only with
// EchoMessage), "RecordReplies=yes" and "CopyReplies=yes" when set. Then an
// empty line, "[Delivery]" and Discard; and, when a module is named, an
// empty line, "[AutoProcess]" and Module. ReadMailboxControl gives back the
// values written. False, with `text` empty, when a value holds CR, LF or
// NUL, or makes a line longer than the reader takes whole: it would begin
// a line, or a section, of its own.
bool FormatMailboxControl(const MailboxControl& mc, std::string& text);
// Publishes the formatted record whole as `path`; false (the old file
// kept) when a value is refused or the file cannot be written.
bool WriteMailboxControl(const MailboxControl& mc, const std::filesystem::path& path);

// SplitModuleText: the module name (double quotes taken off) and the
// option text of a module setting.
void SplitModuleText(std::string_view text, std::string& name, std::string& option);

// The event of a plug-in line that is not run (plugin/sluice_guard.h).
inline constexpr unsigned kEventModuleRefused = 106;

// CallMessageProc: runs a plug-in module named by `module_text` (a module
// name, optionally in double quotes, then a blank and the option text) on
// a message: the module is taken by its file name from the program folder
// only, loaded, its MessageProc called with the folder, the message and a
// 256-byte buffer holding the option text, and unloaded again. Returns the
// module's result, 0 when nothing was called. When the buffer afterwards
// begins "CharSet:" (any case), the text after it goes to *charset.
// A module file, or for the command plug-in its command, that
// plugin/sluice_guard.h refuses is not loaded: one warning event names the
// line and the folder, and the result is 0, as if the line were absent.
int CallMessageProc(std::string_view module_text, std::string_view folder, std::string_view message,
                    std::string* charset);
// The mailbox form: the record's module; a "CharSet:" answer becomes the
// record's charset.
int CallMessageProc(MailboxControl& mc, std::string_view folder, std::string_view message);

// QueryPermitFrom: 1 when `sender` may be forwarded: the permit file is
// missing or a line of it matches the sender as a "*" pattern; else 0.
int QueryPermitFrom(std::string_view sender, const std::filesystem::path& permit_file);

// CheckYesReply: 0 when the sender is cleared for the normal reply, 1 when
// the failure notice goes out instead (see the reply texts of the mailbox).
int CheckYesReply(const RcpInfo& rcp, const std::filesystem::path& yes_file,
                  const std::filesystem::path& key_file);

// IsNoReplySender: 1 when a line of the file matches the return path as a
// "*" pattern (0 also when the file is missing).
int IsNoReplySender(const RcpInfo& rcp, const std::filesystem::path& noreply_file);

// AppendReplyRecord: appends "address date" (with_date) or "address" as one
// line to the file; nothing when it cannot be opened.
void AppendReplyRecord(std::string_view address, const std::filesystem::path& file, bool with_date);

// A file that a line of a mailbox file names after "file:": taken by its
// file name in the mailbox folder only. Empty when the name is unusable.
std::filesystem::path MailboxNamedFile(std::string_view mailbox_folder, std::string_view named);

}  // namespace orvel::delivery
