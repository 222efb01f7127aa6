// Delivery reports. When a recipient cannot be served, ReturnMail queues a
// report to the failed message's sender, and with LocalFailuresToPostmaster
// a copy to the postmaster, as new messages beside the failed one
// ("<name>-E001", "<name>-EP001"); the queue delivers them like any other
// mail. The report comes in one of three forms (ReturnMailForm): plain text
// quoting the start of the failed message, multipart/mixed, or
// multipart/report with a message/delivery-status part (RFC 3464) and the
// start of the failed message as message/rfc822.
//
// Loops are cut two ways: a report about a report is never sent (with
// SaveDead it is kept in the spool's dead folder), and a report from a
// list's request address to a request address goes to the postmaster.
// Nothing is sent to the null sender; the postmaster's copy still goes.
//
// A report never waits for a route: it is queued at once and the queue's
// route choice and retry schedule carry it like any other message.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/delivery_steps.h"
#include "delivery/rcp_info.h"

namespace orvel::delivery {

// ReturnMailForm.
enum class ReportForm { kPlain = 0, kMixed = 1, kDeliveryStatus = 2 };

// The report's quotation of the failed message: at most kQuotedLines lines
// from its start, where a line longer than kQuotedPiece characters counts
// once for every piece of that size it spans (so the quotation stays
// small whatever the message holds). Lines are kept whole and as stored
// (already dot-stuffed), but for a CR inside a line, which becomes a blank;
// quoting stops at the lone "." that ends a stored message.
inline constexpr int kQuotedLines = 151;
inline constexpr std::size_t kQuotedPiece = 511;
struct QuotedMessage {
  std::vector<std::string> lines;  // without their line ends
  bool ended = false;              // the message's lone "." line was reached
};
QuotedMessage QuoteMessage(std::string_view text);
// The same on the first bytes of the message file, waiting while it
// cannot be opened for a passing reason. A missing file quotes nothing.
// False only when the service stopped before the file could be read.
bool QuoteMessageFile(const std::string& path, QuotedMessage& out);

// What the report says; ReturnMail gathers it, ReportText lays it out.
struct ReportContent {
  ReportForm form = ReportForm::kDeliveryStatus;
  bool list_refusal = false;
  std::string list_name;         // the list's local part (list refusal)
  std::string from;              // the From field
  std::string to;                // the To field; left out when empty
  std::string date;              // the Date field
  std::string message_id;        // the report's own, without angle brackets
  std::string boundary;          // for the MIME forms (see UnusedBoundary)
  std::string failed_recipient;  // as the explanation names it
  std::string answer;            // why it failed (a server's reply or a text)
  // The delivery-status part.
  std::string reporting_mta;
  std::string queue_id;  // the failed message's name
  std::string original_sender;
  std::string arrival_date;  // left out when empty
  std::string final_recipient;
  std::string remote_mta;  // left out when empty
};

// The report's message file: header, parts, the quotation and the "." line
// that ends a stored message; every line ends with CR LF, and a generated
// line that begins with "." carries one more in front.
std::string ReportText(const ReportContent& content, const QuotedMessage& quoted);

// The Status field for a reason text: the whole enhanced code of a reply
// such as "550 5.7.26 ..." (also after "550-"); "5.0.0" for another reply;
// for a text that is no reply "5.2.4" for a list refusal, else "5.4.4".
std::string ReportStatus(std::string_view answer, bool list_refusal);

// MakeBoundary: "----" and the Base64 text of the current mail date
// followed by `domain`. MakeBoundaryAt takes the date text.
void MakeBoundary(std::string_view domain, std::string& out);
std::string MakeBoundaryAt(std::string_view date, std::string_view domain);

// `boundary`, lengthened until no line of the quotation or of the other
// texts could be taken for it. ReportText writes the boundary this gives
// for its content.
std::string UnusedBoundary(std::string boundary, const QuotedMessage& quoted,
                           std::initializer_list<std::string_view> texts);

// The report step of the queue engine.
std::shared_ptr<ReportStep> MakeReportStep();

// ReturnMail as the step does it (tests call it directly): false when the
// report to the sender could not be queued.
bool ReturnMail(const std::string& name_servers, const RcpInfo& rcp, int index, ReportReason reason);

}  // namespace orvel::delivery
