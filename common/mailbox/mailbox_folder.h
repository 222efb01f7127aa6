// Mailbox folders: where a user's mailbox lies, built from the MailInBoxDir
// pattern, and the small per-mailbox questions answered from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/mailbox/mailbox_settings.h"

namespace orvel::common {

// Longest folder, up to and including the user name, that the builder makes.
inline constexpr std::size_t kMaxMailboxFolder = 250;
// Longest "user@domain" that GetBaseDirectory accepts.
inline constexpr std::size_t kMaxBaseAddress = 254;

// The start routine's completion of the MailInBoxDir setting: an empty value
// takes the default, a value without "%" gets "%USERNAME%" appended.
std::string NormalizeMailInBoxDir(std::string_view value);

// GetMailBoxFolder: the mailbox folder of "user" or "user@domain", ending
// with "/". The user name is lower-cased; a reserved device name gets the
// ReservedWords prefix; "%home%" takes the account's home folder and
// "%USERNAME%" the domain's Folder value and the user name.
// Returns 1 with the folder, or 0 with an empty folder when the address has
// no mailbox: a refused user or domain name, an account without a home
// folder under a "%home%" pattern, or a folder longer than the limit.
int GetMailBoxFolder(const MailboxSettings& s, std::string_view address, std::string& folder);

// Where the domains' folders lie: the completed pattern up to "%USERNAME%"
// (a domain's folder is this text followed by its Folder value, as
// GetMailBoxFolder builds it). Empty for a pattern that begins with
// "%home%" (each account's mailbox lies in its home) or with the user mark.
std::string MailboxRootFolder(std::string_view mail_in_box_dir);

// The domain's Folder value (empty when none); the ReservedWords rule is
// applied to the domain name and to the value.
std::string GetDomainFolder(std::string_view domain);

// GetBaseDirectory: the mailbox folder of a user name that a client gave on
// the local address `local_ip`: a name without a domain gets the domain that
// is served on that address (GetDomainByIP). Returns as GetMailBoxFolder.
int GetBaseDirectory(const MailboxSettings& s, std::string_view user, std::string_view local_ip,
                     std::string& folder);

// IsLocalDomain: 1 when the address has no domain or its domain is one of
// DomainNamesAreLocal (without regard to case).
int IsLocalDomain(const MailboxSettings& s, std::string_view address);

// "user@domain" when the user has no "@" and a domain is given.
std::string JoinUserDomain(std::string_view user, std::string_view domain);

// A per-mailbox file: `name` in `folder`, found whatever its case.
std::filesystem::path MailboxFile(std::string_view folder, std::string_view name);

// CheckUserSmtpFile: 1 when the UseSMTPFile marker lies in the mailbox.
int CheckUserSmtpFile(const MailboxSettings& s, std::string_view user, std::string_view domain);

}  // namespace orvel::common
