// MailToApproval: the approval commands that mails carry in their subjects
// ("approval_<id>", "reject_<id>", "waitlist_", "waitmail_",
// "approvalgetlog_", "approvaldellog_", "setproxyuser_", "getproxyuser_").
//
// A command acts only for a session that authenticated as the command
// mail's envelope sender (the actor); from anyone else, and from the empty
// sender, the mail is ordinary mail. An approval or rejection needs an
// identifier of the exact form, and an actor that is one of the approvers
// it names or a manager; only then is it told whether the message is still
// held. A command that ran replaces the temp message (and mostly the temp
// envelope) with its result: the released message, or a notice.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "receiver/message_checks.h"

namespace orvel::receiver {

struct CommandMail {
  std::string actor;           // the envelope sender
  bool authenticated = false;  // the session authenticated as the actor
  std::string actor_folder;    // the actor's mailbox folder
  std::string client_address;
  std::string local_address;  // the local address the client reached
  std::filesystem::path msg;  // the temp pair
  std::filesystem::path rcp;
  std::string first_recipient;  // of the envelope
  std::string second_recipient;
  std::string subject;  // the first Subject line
};

void MailToApproval(const CommandMail& mail, ApprovalOutcome& outcome);

// With MailApprovalRevers: learns the verdict on a held message from
// outside: its sender (`address`, when not local) goes to the white or black
// address file, its subject (as the word files match it, wildcards escaped)
// to the white or black word file.
void LearnApprovalVerdict(std::string_view address, const std::filesystem::path& held_message, bool approved);

// True when the address is an account of a local domain (a proxy must be).
bool IsLocalAccount(std::string_view address, std::string_view local_address);

}  // namespace orvel::receiver
