// The mailbox message file: the copy of a spool message that local
// delivery leaves in a mailbox folder (the POP3 drop), named after the
// envelope with the extension ".MSG".
//
// The copy is the spool message byte for byte, optionally headed by an
// "X-UIDL: <file name>" line, or, with InboxData, its scrambled form. It is
// written without a name inside the mailbox folder (platform/files
// unnamed_file.h), flushed, and linked in under its name without ever
// replacing a file of that name, so the POP3 and IMAP4 servers see the
// whole message or none. The spool message
// itself is never touched. Nothing in the mailbox folder is reached through
// a symbolic link: neither the folder itself nor the files written in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::delivery {

enum class MailboxCopyResult {
  kWritten,       // the copy is in place
  kAlreadyThere,  // the same message lies there already (a repeated delivery)
  kFailed,        // nothing was written; *why says what stood in the way
};

struct MailboxCopyOptions {
  bool xuidl = false;     // head the copy with its X-UIDL line
  bool scramble = false;  // write the scrambled form (InboxData)
  // Flush the folder once the copy is linked in. Off only for a caller that
  // flushes the folder itself before anything depends on the copy.
  bool flush_folder = true;
  // The spool message already open for reading (-1: opened by its name);
  // read from its start, its offset left alone.
  int source_fd = -1;
};

// The X-UIDL line of a mailbox file: "X-UIDL: <name>" and CR LF.
std::string XuidlLine(std::string_view mailbox_file_name);

// The mailbox file name of an envelope: everything from its last "." is
// replaced by ".MSG" (B0000000123.rcp gives B0000000123.MSG).
std::string MailboxFileName(std::string_view envelope_name);

// Writes the copy of `spool_message` as `file_name` in `folder`.
MailboxCopyResult WriteMailboxCopy(const std::filesystem::path& spool_message, const std::string& folder,
                                   const std::string& file_name, const MailboxCopyOptions& options,
                                   std::string* why);

// True when `folder` is a folder of its own (not a symbolic link).
bool MailboxFolderUsable(const std::string& folder);

// Creates the folder chain of a mailbox folder (AutoCreateInboxDir);
// errors are left for the copy to find.
void CreateMailboxFolders(const std::string& folder);

}  // namespace orvel::delivery
