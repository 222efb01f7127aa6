// What one mail transaction of a session carries from MAIL through RCPT and
// DATA to the end of data: the sender and its check results, the outcome of
// the relay rules, the approval rule captured at RCPT and the header lines
// that the trace-header template keeps for the end of data. The session
// record holds one; MAIL starts it afresh.
#pragma once

#include <string>

namespace orvel::receiver {

// The outcome of an evaluation of effect.dat, as the transaction keeps it.
struct RelayOutcome {
  int allow = 1;
  int only = 0;
  int default_flag = 1;
  int norelay = 0;
  int strict = 0;
  int result = 0;
  // The matching line of the global file named the client's address and
  // let it relay ("true", no kind, "norelay,2" or "only"). Only such a rule
  // or an authenticated session opens relaying to a foreign recipient; the
  // envelope sender alone never does.
  bool relay_by_client = false;
};

// The first approval rule met by the permit files at RCPT: its type (the
// rule's number), the extension-list file after "=" in its number field,
// its key and its approver list.
struct ApprovalRule {
  bool captured = false;
  int number = 0;
  std::string extension_list;
  std::string key;
  std::string rest;
};

struct MailTransaction {
  std::string sender;        // the Return-path value (at most 259 characters)
  std::string given_sender;  // the address as the client wrote it
  std::string address_copy;  // working copy that the address check may rewrite
  bool null_sender = false;  // MAIL's argument began with "<>"
  bool colon_flag = false;   // "<" came right after the colon
  bool sender_ok = false;
  bool sender_domain = false;
  bool accept_anyway = false;
  RelayOutcome relay;  // MAIL's evaluation of the global rules
  ApprovalRule approval;
  // A check of the end of data refused the message with a reply of its
  // own; a refusal without one gets the content filter's.
  bool refusal_written = false;

  // Lines of header.dat kept for the end of data (each with its CR LF).
  std::string kept_reply_to;
  std::string kept_sender;
  std::string kept_return_path;
};

}  // namespace orvel::receiver
