// What the delivery agent does with a mailbox's control file (zeb.ctl,
// read through common/mailbox/mailbox_control.h): run a plug-in module on each
// message, and answer the small questions of the forward and the reply
// (permitted forward senders, cleared senders, no-reply senders, reply
// records); the forward and the reply themselves are in auto_forward.h and
// auto_reply.h.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/mailbox/mailbox_control.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

using common::ControlFilePath;
using common::ControlState;
using common::MailboxControl;
using common::ReadMailboxControl;
using common::SplitModuleText;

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
