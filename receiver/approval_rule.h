// The approval rule of a message: its key tested against the message, the
// "file=" key files with their black and white word files, and the
// decision whether the message is held.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/mail_transaction.h"

namespace orvel::receiver {

// What the keys test.
struct ApprovalFacts {
  std::string sender;                   // the envelope sender
  std::string subject;                  // the first Subject line, decoded, in Shift-JIS
  std::string from;                     // the From value (empty when Date came first)
  std::string date;                     // the Date value
  std::vector<std::string> recipients;  // the envelope's recipients, in order
};

// The first Subject line as the keys and word files see it: encoded words
// decoded (into 1024 bytes), then the whole converted to Shift-JIS (left as
// decoded when that fails).
std::string SubjectForMatching(std::string_view subject_line);

// One key of the forms "envf0=", "envf1=", "sub0=", "sub1=", "from0=",
// "from1=", "date0=", "date1=", "to0=", "to1=", "cc0=", "cc1=" followed by
// a pattern, or a text that the subject must contain (case counts). An
// empty key holds.
bool KeyHolds(std::string_view key, const ApprovalFacts& facts);

struct RuleEvaluation {
  bool condition = false;
  std::string approvers;  // the rule's list, or the one a key file line gave
  bool refused = false;   // a black word file matched (with MailApprovalRevers)
  std::string reply;      // then the blacklist reply
};

struct RuleFiles {
  std::filesystem::path program_folder;  // relative file names are taken there
  bool revers = false;                   // MailApprovalRevers: word files are read
};

// The condition of a rule key with the rule's approver list. A "file=" key
// (at least 7 bytes) reads its file: a black or white word file line
// decides when one of its patterns matches the subject; any other line is
// cut at its first "," or ":" into a key and an approver list, and the
// first key that holds decides. A file that cannot be read does not hold.
RuleEvaluation EvaluateApprovalKey(std::string_view key, std::string approvers, const ApprovalFacts& facts,
                                   const RuleFiles& files);

// Held or not: never without approvers; type 1 or 3 when the condition
// holds; type 2 when it holds and the message has an attachment; type 3
// also for an attachment alone. A read receipt has no attachment.
bool HoldsMessage(int type, const RuleEvaluation& evaluation, bool attachment, bool read_receipt);

}  // namespace orvel::receiver
