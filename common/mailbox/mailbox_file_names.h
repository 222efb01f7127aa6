// The names of the small files in a mailbox folder that the services read
// and the administration programs write, in lower case. Existing files are
// found whatever the case of their names (common::MailboxFile and
// platform::PathNoCase); new ones get these names.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvel::common {

// The longest line the services take from a mailbox's text files; a longer
// one is read as several lines.
inline constexpr std::size_t kMailboxLineLength = 255;

inline constexpr std::string_view kDefaultPasswordFileName = "apop.dat";  // PasswordFile
inline constexpr std::string_view kSizeFileName = "size.ctl";
inline constexpr std::string_view kOffPop3Name = "$offpop3";
inline constexpr std::string_view kOffImap4Name = "$offimap4";
inline constexpr std::string_view kSharedName = "$shared";
inline constexpr std::string_view kSharePop3Name = "$sharepop3";
inline constexpr std::string_view kControlName = "zeb.ctl";
inline constexpr std::string_view kUseTimeName = "usetime.dat";
inline constexpr std::string_view kSendListName = "send.txt";
// Beside zeb.ctl: the automatic reply's body, the senders that get no
// reply, the senders replied to, and the senders whose mail is forwarded.
inline constexpr std::string_view kAutoReplyTextName = "autorply.txt";
inline constexpr std::string_view kNoReplyName = "noreply.txt";
inline constexpr std::string_view kRepliedName = "replied.txt";
inline constexpr std::string_view kPermitFromName = "permitfrom.txt";
// The other texts of the automatic reply: the text of the reply's copy, the
// notice for a sender that the yes-list does not clear and its copy's
// text, the yes-list and the marker before a sender's key.
inline constexpr std::string_view kReplyCopyTextName = "rplyuser.txt";
inline constexpr std::string_view kReplyFailTextName = "autofail.txt";
inline constexpr std::string_view kReplyFailCopyTextName = "rplyfail.txt";
inline constexpr std::string_view kYesReplyName = "yesreply.txt";
inline constexpr std::string_view kReplyKeyName = "key.txt";
// The mailbox's own rules: allowed destinations of its mail, and its
// content filter.
inline constexpr std::string_view kSenderPermitName = "sender.dat";
inline constexpr std::string_view kMailFilterName = "mail.dat";

}  // namespace orvel::common
