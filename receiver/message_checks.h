// The checks that a transaction passes through besides the envelope rules:
// the milter stages of the sender, a recipient and the end of message, the
// approval workflow, the content filter, the virus checks and the
// first-time-mail check. The callers depend only on these signatures and
// results. Each lives in a file of its own: the milter stages in
// milter_client.cpp, the approval step in approval_step.cpp, the content
// filter in content_filter.cpp, the virus checks in virus_check.cpp and the
// first-time-mail check in first_time_mail.cpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/client_context.h"

namespace orvel::receiver {

// What the header scan of the end of data found in the temp message.
struct HeaderScan {
  std::string message_id_domain;  // after the last "@" of the first Message-ID
  std::string date;               // the first Date value
  std::string from;               // the From value, only when it came before any Date
  std::string subject;            // the first Subject (below 256 bytes), continuations joined
  std::string raw_subject;        // each line of the Subject ending with a line feed
  bool read_receipt = false;      // a disposition-notification report
  bool attachment = false;        // the approval rule's attachment mark
  bool signed_message = false;    // a "multipart/signed" Content-Type was met
  std::string first_recipient;    // the envelope's third and fourth lines
  std::string second_recipient;
};

struct ApprovalClaim;  // approval_claim.h

// What the approval step decided.
struct ApprovalOutcome {
  bool refuse = false;                 // refuse mark (with the reply it left in ctx.reply, marked written)
  bool failed = false;                 // its files could not be written: 451, nothing is held
  bool held = false;                   // the message went to the approval folder
  std::string identifier;              // the held message's approval identifier
  std::filesystem::path held_message;  // the held message and its envelope
  std::filesystem::path held_envelope;
  std::string approver_list;      // the approvers, joined with commas
  bool command_handling = false;  // passed to the approval command mails
  bool command_replaced = false;  // a command replaced the temp message or envelope
  // The hold notice in the temp folder (with MailApprovalRes), queued
  // after the message.
  std::filesystem::path hold_notice_msg;
  std::filesystem::path hold_notice_rcp;
  std::string hold_notice_name;
  // A held pair that an approval or rejection claimed: removed once the
  // result is queued, given back to the approval folder otherwise.
  std::shared_ptr<ApprovalClaim> claim;
};

// Milter stages (milter_client.cpp), run only while MILTER is set: 1 goes
// on, 0 refuses with the filter's reply left in ctx.reply. At the end of
// the message, 0 also stands for a message a filter discarded: the reply is
// then the "250" of a taken message, and its work files are gone already.
int MilterMailFrom(ClientContext& ctx);
int MilterRcptTo(ClientContext& ctx, std::string_view recipient);
int MilterEndOfMessage(ClientContext& ctx);

// The approval step, run with MailApproval or MailApprovalRevers set.
void RunApprovalStep(ClientContext& ctx, const HeaderScan& scan, ApprovalOutcome& outcome);

// The content filter's part in the recipient pass: the recipient list the
// pass walks (the filter may change it), whose turn it is, what stays from
// turn to turn of one message, and what the filter decided for this
// recipient. The program folder's rule lists act on the whole message and
// run once, at the first turn; a redirect of theirs leaves the forward
// address the only recipient. A recipient's own lists (its mailbox folder)
// act on that recipient only: a refusal drops it, a redirect replaces it, a
// tag or warning goes into a copy of the message for it alone.
struct FilterTurn {
  std::vector<std::string>* recipients = nullptr;
  std::size_t index = 0;

  // The approval step chose approvers (the From check then reads the temp
  // message, which is the request to them).
  bool approvers_chosen = false;
  // Kept from turn to turn.
  bool program_lists_done = false;    // the program folder's lists have run
  bool program_rule_matched = false;  // one of their rules decided: no recipient's lists run

  // This turn's outcome (Filter clears them first).
  bool dropped = false;            // no copy goes to this recipient
  std::filesystem::path own_copy;  // the message as rewritten for this recipient alone
};

// The content filter for one recipient: 0 refuses the whole message (the
// AUTH From check, or a refusing rule of the program folder's lists).
int Filter(ClientContext& ctx, FilterTurn& turn, const HeaderScan& scan);

// The scanner plug-in and the virus heuristics: 0 refuses the message (a
// plug-in that could not be run leaves the reply "451 4.3.0" and marks it
// its own: MailTransaction::refusal_written).
int CheckVirusMail(ClientContext& ctx);

// The first-time-mail check (with FTM set): clients listed in passftm.dat
// skip it (1); FirstTimeMail answers 1 when the message must be refused.
int IsPassFtmAddress(std::string_view client_address);
int FirstTimeMail(ClientContext& ctx, const std::filesystem::path& message);

}  // namespace orvel::receiver
