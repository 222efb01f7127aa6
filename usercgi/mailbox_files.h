// The files of one account's mailbox folder that the web manager reads and
// writes for the request's account: the password files of the receiver and
// the POP3 server, size.ctl, the $offpop3 and $offimap4 markers, $Shared,
// usetime.dat, and the deletion of the folder. Each file has its owner in
// common/ (password_file, mailbox_size, mailbox_markers, use_time,
// mailbox_move); this file maps the request's fields to and from them.
//
// The account is the request's id, its mail domain the group field up to
// its first ","; both must be names the mailbox builder takes (one plain
// component) and the domain, when given, one of the local domains, so the
// folder always lies below the MailInBoxDir pattern.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/mailbox/mailbox_file_names.h"
#include "common/mailbox/mailbox_settings.h"
#include "usercgi/cgi_context.h"

namespace orvel::usercgi {

// The per-mailbox file names as the services spell them.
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

// What a page says when the account was changed but its mailbox files
// could not all be written (each file stays whole: the old or the new).
inline constexpr std::string_view kMailboxFilesNotWritten =
    "アカウントは変更しましたが、メールボックスのファイルを書き込めませんでした。";

// ReadMailboxFiles: fills auth, boxsize, usedpop3, usedimap4, sharedfolder
// and sharedwrite from the files; `password` (when given) receives the
// plain password of the password file, or the empty text. False when the
// request names no mailbox (the fields are then cleared).
bool ReadMailboxFiles(CgiContext& ctx, std::string* password);

// WriteMailboxFiles: the password files from auth (written with the
// scrambled `password`, or removed), and with `all_files` size.ctl, the two
// markers and $Shared. False when the request names no mailbox, the limit
// is no number of bytes, the shared folder is no single name, or a file
// could not be written (each file is whole: the old one or the new one).
// An account that has no mailbox folder (no home folder where the mailbox
// pattern begins with %HOME%) succeeds only while the form asks for no
// file: nothing then needs to be kept.
[[nodiscard]] bool WriteMailboxFiles(CgiContext& ctx, std::string_view password, bool all_files);

// DeleteMailboxFolder: removes a mailbox folder (named by
// RequestMailboxFolder while its account still existed) with everything in
// it, the IMAP folders too. Callers remove the account first. True when
// the folder is gone.
[[nodiscard]] bool DeleteMailboxFolder(const std::string& folder);

// CheckNewAccountInput: true when the add-user input is acceptable, else
// false with the message in ctx.results.error.
bool CheckNewAccountInput(CgiContext& ctx);

// ReadUseTime and WriteUseTime: usetime.dat to and from the usetime fields.
bool ReadUseTime(CgiContext& ctx);
[[nodiscard]] bool WriteUseTime(CgiContext& ctx);

}  // namespace orvel::usercgi
