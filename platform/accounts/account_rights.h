// The account routines the administration programs share when they choose
// the system's accounts as the account source: creating the mail group and
// giving it the right to log on for mail.
//
// There is no per-account logon right here: the services accept a system
// account's password only for members of the mail group (`MailGroup`), and
// that membership is the right. So granting or removing the right changes
// nothing; it reports whether the account or group exists. A domain names
// no other machine: its controller is this machine.
#pragma once

#include <string_view>

namespace orvel::platform {

inline constexpr int kRightFailed = 13;

// 0 when `account` names an existing group or account of this machine (the
// right it stands for is its mail-group membership), else kRightFailed.
// Nothing is changed, for `grant` true or false.
int SetBatchLogonRight(std::string_view account, std::string_view domain, bool grant);

// Creates the group on this machine (groupadd by argument vector); the
// comment has no place in a group entry. The status of the creation: 0, or
// kNerrGroupExists for a group that exists, or another account status.
int CreateLocalGroup(std::string_view domain, std::string_view group, std::string_view comment);

}  // namespace orvel::platform
