// The mails of a held message: the request to its approvers (MailToBoss),
// with a link that approves and one that rejects, and the hold notice to
// its sender. Both carry the held message as an attached part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/approval_text.h"

namespace orvel::receiver {

// What the request and the notice say.
struct HeldMessageMail {
  std::string host;          // own host name
  std::string message_name;  // "B%010lu"
  std::string identifier;    // the approval identifier
  std::string encoded;       // the encoded approver list
  std::string sender;        // the envelope sender
  std::vector<std::string> approvers;
  std::string raw_subject;   // the scan's raw subject (lines ending with LF)
  std::string date_text;     // the Date of the new mail
  bool html = false;         // MailApprovalHtml
  bool incoming = false;     // mail from outside held under MailApprovalRevers
  unsigned code_page = 932;  // MailApprovalCodepage
  char mailto_separator = '?';
  std::string link_address;
  // The held message's fields (ISO-2022-JP, as ReadHeaderField gives them)
  // and recipients.
  std::string held_message_id;
  std::string held_date;
  std::string held_from;
  std::string held_subject;
  std::vector<std::string> held_recipients;
};

// The link address: the sender, its local part at MailApprovalDomain and
// its own domain when that is set, or the approver list for an empty sender
// of received mail.
std::string RequestLinkAddress(std::string_view sender, std::string_view approval_domain, bool revers,
                               std::string_view approvers);

// The request mail's text around the held message: `head` up to and
// including the header of the attached part, `tail` after it.
struct MailAroundMessage {
  std::string head;
  std::string tail;
};
MailAroundMessage RequestMailText(const HeldMessageMail& mail);
MailAroundMessage HoldNoticeText(const HeldMessageMail& mail);

// The whole mail with the held message in its place (the message file ends
// with its "." line, which is left out). False when a file fails.
bool WriteMailAround(const std::filesystem::path& target, const MailAroundMessage& text,
                     const std::filesystem::path& held_message);

// The request's envelope lines: "Message-ID: <B%010lu@host>", the
// Return-path (empty with MailApprovalWebOnly; under MailApprovalRevers by
// MailApprovalReversType: 0 empty, 1 the sender, else MailApprovalReversFrom),
// one recipient line per approver (an empty one each with WebOnly).
struct RequestEnvelopeSettings {
  bool web_only = false;
  bool revers = false;
  std::uint32_t revers_type = 0;
  std::string revers_from;
};
std::vector<std::string> RequestEnvelopeLines(const HeldMessageMail& mail,
                                              const RequestEnvelopeSettings& settings);

}  // namespace orvel::receiver
