// Carbon copies (MailInCopy): each entry is a copy address alone, or a sender
// pattern, optionally "," and an option digit, then "|" and the copy
// address. The pattern is a "*" wildcard compared in lower case with the
// sender; options "0" and "2" copy when the sender does not match, the
// others when it does; an empty sender matches only "*". Options "2" and
// "3" also add the sender as a recipient, before the copy address (never
// the null sender: an empty address is no recipient).
//
// ccdisableip.dat in the program folder lists client address patterns
// (lines read in pieces of 127 characters; empty lines and lines beginning
// with a blank or "'" are skipped) for which no copies are made.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::receiver {

// The recipients one entry adds for `sender`, in order (none when it does
// not apply).
std::vector<std::string> CarbonCopyRecipients(std::string_view entry, std::string_view sender);

// IsCcDisabledAddress: 1 when a line of the file matches the client address.
int IsCcDisabledAddress(const std::filesystem::path& file, std::string_view client_address);

// AddCarbonCopies on an envelope: appends the copies of every entry in
// order, unless the client is listed in `cc_disable_file`. An entry whose
// lines cannot be appended is skipped.
void AddCarbonCopies(const std::filesystem::path& rcp_file, const std::vector<std::string>& mail_in_copy,
                     std::string_view sender, std::string_view client_address,
                     const std::filesystem::path& cc_disable_file);

}  // namespace orvel::receiver
