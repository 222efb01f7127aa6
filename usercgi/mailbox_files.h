// The files of one account's mailbox folder that the web manager reads and
// writes for the request's account: the password files of the receiver and
// the POP3 server, size.ctl, the $offpop3 and $offimap4 markers, $Shared,
// usetime.dat, and the deletion of the folder.
//
// The account is the request's id, its mail domain the group field up to
// its first ","; both must be names the mailbox builder takes (one plain
// component) and the domain, when given, one of the local domains, so the
// folder always lies below the MailInBoxDir pattern. Files are published
// whole (temporary, flush, rename); password files are readable by their
// owner only. No value holding CR, LF or NUL is ever written: the write is
// refused and the file stays as it was. Existing files are found whatever
// the case of their names; new ones get the names the services spell.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/mailbox_file_names.h"
#include "common/mailbox_settings.h"
#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

// The per-mailbox file names as the services spell them.
using common::kControlName;
using common::kOffImap4Name;
using common::kOffPop3Name;
using common::kSendListName;
using common::kSharedName;
using common::kSizeFileName;
using common::kUseTimeName;

// The request's mail domain: group up to its first ",".
std::string RequestDomain(const Request& request);

// The mailbox settings the web manager builds folders with: MailInBoxDir,
// the local domains, and the home folder of the run's account source (the
// request's homedir for the own account database).
common::MailboxSettings WebMailboxSettings(const CgiContext& ctx);

// GetMailBoxFolder for `account` of the request's domain (ending "/").
// False, with `folder` empty, when the account or domain is refused or has
// no mailbox.
bool AccountMailboxFolder(const CgiContext& ctx, std::string_view account, std::string& folder);
// The same for the request's id.
bool RequestMailboxFolder(const CgiContext& ctx, std::string& folder);

// A file of the mailbox folder: the existing entry whatever its case, else
// the name as given.
std::filesystem::path MailboxEntry(const std::string& folder, std::string_view name);

// True when a value may go into a one-line file or record.
bool IsOneLineValue(std::string_view value);

// ReadMailboxFiles: fills auth, boxsize, usedpop3, usedimap4, sharedfolder
// and sharedwrite from the files; `password` (when given) receives the
// plain password of the password file, or the empty text. False when the
// request names no mailbox (the fields are then cleared).
bool ReadMailboxFiles(CgiContext& ctx, std::string* password);

// WriteMailboxFiles: the password files from auth (written with the
// scrambled `password`, or removed), and with `all_files` size.ctl, the two
// markers and $Shared. False when nothing could be written: no mailbox, a
// value with a line end, or a file that could not be written.
bool WriteMailboxFiles(CgiContext& ctx, std::string_view password, bool all_files);

// DeleteMailboxFolder: removes a mailbox folder (named by
// RequestMailboxFolder while its account still existed) with everything in
// it, the IMAP folders too. Callers remove the account first. True when
// the folder is gone.
bool DeleteMailboxFolder(const std::string& folder);

// CheckNewAccountInput: true when the add-user input is acceptable, else
// false with the message in ctx.results.error.
bool CheckNewAccountInput(CgiContext& ctx);

// ReadUseTime and WriteUseTime: usetime.dat to and from the usetime fields.
bool ReadUseTime(CgiContext& ctx);
[[nodiscard]] bool WriteUseTime(CgiContext& ctx);

}  // namespace orvel::usercgi
