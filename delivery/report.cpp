/*
 * Builds and queues the failure reports that tell a sender, and on request the postmaster, why a
 * message was not delivered. ReturnMail leads: it quotes the start of the stored message, works
 * out the addresses, gathers a ReportContent and passes callbacks to QueueAnswerMessage that make
 * the text and the envelope for a given name. ReportText lays the content out as plain text, as a
 * mixed message or as a delivery-status report. A failed report never causes another report, which
 * keeps two hosts from answering each other without end.
 */
#include "delivery/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "common/mailtext/address_text.h"
#include "common/mailtext/base64.h"
#include "common/mailtext/match.h"
#include "common/mailtext/mime_header.h"
#include "common/mailtext/rfc822_date.h"
#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/alias_list_resolution.h"
#include "delivery/delivery_log.h"
#include "delivery/file_helpers.h"
#include "delivery/generated_message.h"
#include "delivery/lgwan_rewrite.h"
#include "platform/text/ascii_case.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCrLf = "\r\n";

using platform::ContainsNoCase;

// An address that is only blanks or line ends names nobody.
bool IsBlank(std::string_view address) {
  return address.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The lines of a reason text, line ends removed, without trailing empty
// lines.
std::vector<std::string> AnswerLines(std::string_view answer) {
  // For example, "550 No\r\nTry later\r\n\r\n" gives "550 No" and "Try later": the empty third
  // line is dropped at the end. Empty lines between others are kept.
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < answer.size()) {
    std::size_t end = answer.find('\n', pos);
    if (end == std::string_view::npos) end = answer.size();
    std::string_view line = answer.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    pos = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A line the report itself writes: a leading "." is doubled, as the data
// of an SMTP transaction carries it.
void TextLine(std::string& out, std::string_view text) {
  const std::string clean = common::CleanHeaderText(text);
  // The test looks at the cleaned text because that is what is written. A line left as a single
  // "." would otherwise end the message early.
  if (!clean.empty() && clean.front() == '.') out += '.';
  out += clean;
  out += kCrLf;
}

// A line written as it stands (fixed texts, lines already stored).
void RawLine(std::string& out, std::string_view text) {
  // No dot is doubled here. Quoted lines go out in their stored form, and the final "." of the
  // report must stay single.
  out += text;
  out += kCrLf;
}

void Field(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += common::CleanHeaderText(value);
  out += kCrLf;
}

// "Diagnostic-Code: <type>; <first line>", further lines folded.
void DiagnosticField(std::string& out, std::string_view type, const std::vector<std::string>& lines) {
  out += "Diagnostic-Code: ";
  out += type;
  out += ";";
  // The blank written before each line doubles as the fold mark: after a line end it makes the
  // next line a continuation of the field. "550 No" and "Try later" become "Diagnostic-Code: smtp;
  // 550 No" and " Try later".
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += kCrLf;
    out += ' ';
    out += common::CleanHeaderText(lines[i]);
  }
  out += kCrLf;
}

// "d.ddd.ddd" at the start of `text`, ended by its end or a blank.
std::string EnhancedCodeAt(std::string_view text) {
  // Each part after the first digit takes one to three digits, and a blank, a line end or the end
  // of the text must follow. "5.1.1 User unknown" gives "5.1.1"; "5.1" lacks its third part and
  // "5.1.1234" has a fourth digit, so both give an empty string.
  if (text.empty() || (text[0] != '4' && text[0] != '5')) return {};
  std::size_t i = 1;
  for (int part = 0; part < 2; ++part) {
    if (i >= text.size() || text[i] != '.') return {};
    ++i;
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i]) && i - start < 3) ++i;
    if (i == start) return {};
  }
  if (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '\n') return {};
  return std::string(text.substr(0, i));
}

// The local domain a report names as its own: the report recipient's
// domain when it is local, otherwise this host's name.
std::string OwnDomainFor(std::string_view recipient_domain) {
  const AgentSettings& s = Settings();
  if (!recipient_domain.empty()) {
    for (const std::string& local : s.domain_names_are_local) {
      // The match ignores letter case, and the result keeps the recipient's spelling, not the
      // setting's.
      if (platform::EqualNoCase(local, recipient_domain)) return std::string(recipient_domain);
    }
  }
  return s.own_host_name;
}

// The envelope recipient for an address: its alias target when the alias
// routes locally (no route digit, '0' or '1'), else the address.
std::string EnvelopeRecipient(const RcpInfo& r, const std::string& address) {
  std::string target, route;
  if (GetAddressAlias(address, target, &route) != 0 &&
      (route.empty() || route[0] == '0' || route[0] == '1')) {
    SenderTrace("[%s] GetRCPFile:GetAliases(%s -> %s)\n", r.mQueueId.c_str(), address.c_str(),
                target.c_str());
    return target;
  }
  // This trace also covers an alias whose route starts with some other character; the address is
  // then used unchanged.
  SenderTrace("[%s] GetRCPFile:GetAliases(%s -> isn't alias.)\n", r.mQueueId.c_str(), address.c_str());
  return address;
}

std::string ArrivalDate(const std::string& message_path) {
  struct stat st {};
  // The file's modification time stands for the arrival. When it cannot be read, the empty result
  // makes ReportText leave out the Arrival-Date field.
  if (::stat(message_path.c_str(), &st) != 0) return {};
  return common::FormatRfc822Date(st.st_mtim.tv_sec);
}

}  // namespace

// Keeps lines until the budget of kQuotedLines is used up, the stored message ends or the text
// runs out. Long lines cost more than one line of the budget, so a message made of one huge line
// cannot swell the report.
QuotedMessage QuoteMessage(std::string_view text) {
  QuotedMessage quoted;
  std::size_t budget = kQuotedLines;
  std::size_t pos = 0;
  while (budget > 0 && pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool has_end = end != std::string_view::npos;
    if (!has_end) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Only a CR directly before a line feed belongs to the line end. One at the very end of the
    // text, as when the read limit cuts a CR LF pair in two, is turned into a blank below.
    if (has_end && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The stored message ends at its lone "." line, with or without a line
    // end after it.
    if (line == ".") {
      quoted.ended = true;
      break;
    }
    // Rounds up, with at least 1 for an empty line: kQuotedPiece bytes cost 1 and one byte more
    // costs 2.
    const std::size_t pieces = std::max<std::size_t>(1, (line.size() + kQuotedPiece - 1) / kQuotedPiece);
    // A line that costs more than what is left is cut to fit. With a budget of 2 and a line of 5
    // pieces, two pieces are kept and the budget drops to 0.
    if (pieces > budget) line = line.substr(0, budget * kQuotedPiece);
    // A CR inside a line would end it on the way out: it becomes a blank.
    std::string& kept = quoted.lines.emplace_back(line);
    std::replace(kept.begin(), kept.end(), '\r', ' ');
    // The budget is unsigned, so subtracting more than is left would wrap to a huge number and the
    // loop would go on.
    budget -= std::min(pieces, budget);
  }
  return quoted;
}

// Returns false only when the agent is stopping while the file cannot be opened. A missing file
// counts as success with an empty quotation, so the report still goes out.
bool QuoteMessageFile(const std::string& path, QuotedMessage& out) {
  out = QuotedMessage{};
  int fd;
  while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
    // Waiting cannot bring back a file that is gone, so this ends the loop; other open errors are
    // tried again after a pause.
    if (errno == ENOENT || errno == ENOTDIR) return true;
    if (Stopping()) return false;
    SleepMs();
  }
  // Enough bytes for every line the quotation can hold.
  const std::size_t limit = static_cast<std::size_t>(kQuotedLines) * (kQuotedPiece + 2);
  std::string text(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, text.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop just as the end of the file does, and the bytes read so far are
    // quoted.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Cuts off the zero bytes that were never filled; they would otherwise be quoted as message
  // text.
  text.resize(got);
  out = QuoteMessage(text);
  return true;
}

// An answer without a leading digit is local text and gets a fixed code. For a server reply, "550
// 5.1.1 User unknown" gives "5.1.1", while "550 No such user" holds no enhanced code and gives
// "5.0.0". The hyphen of a multi-line reply, as in "550-5.1.1", is accepted too.
std::string ReportStatus(std::string_view answer, bool list_refusal) {
  if (answer.empty() || !IsDigit(answer[0])) return list_refusal ? "5.2.4" : "5.4.4";
  if (answer.size() > 4 && (answer[3] == ' ' || answer[3] == '-')) {
    std::string code = EnhancedCodeAt(answer.substr(4));
    if (!code.empty()) return code;
  }
  return "5.0.0";
}

// The same date and domain give the same boundary. Base64 may put "/", "+" or "=" in it, so the
// Content-Type field must carry it in quotes.
std::string MakeBoundaryAt(std::string_view date, std::string_view domain) {
  std::string text(date);
  text += domain;
  return "----" + common::Base64Encode(text);
}

void MakeBoundary(std::string_view domain, std::string& out) {
  out = MakeBoundaryAt(common::MakeRfc822Date(), domain);
}

// Returns a boundary whose delimiter starts no line of the quotation or of the given texts.
// Without this, a failed message that is itself a report could end a part of the new one too
// early.
std::string UnusedBoundary(std::string boundary, const QuotedMessage& quoted,
                           std::initializer_list<std::string_view> texts) {
  std::vector<std::string> lines = quoted.lines;
  for (std::string_view text : texts) {
    // The texts are split and cleaned just as ReportText does it, so the comparison sees the lines
    // as they will be written.
    for (std::string& line : AnswerLines(text)) lines.push_back(common::CleanHeaderText(line));
  }
  auto taken = [&](const std::string& b) {
    const std::string delimiter = "--" + b;
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(delimiter); });
  };
  const std::string base = boundary;
  // "." never occurs in Base64 text, so each try differs from the base.
  for (int n = 1; taken(boundary); ++n) boundary = base + "." + std::to_string(n);
  return boundary;
}

// The parts must keep this order: header, explanation, status part (delivery-status form only),
// quotation. The plain form writes the same explanation and quotation without delimiters or part
// headers.
std::string ReportText(const ReportContent& c, const QuotedMessage& quoted) {
  const bool mime = c.form != ReportForm::kPlain;
  const bool dsn = c.form == ReportForm::kDeliveryStatus;
  const std::vector<std::string> answer = AnswerLines(c.answer);
  const std::string boundary = UnusedBoundary(c.boundary, quoted, {c.answer, c.failed_recipient});
  const std::string delimiter = "--" + boundary;
  std::string out;

  Field(out, "Subject",
        c.list_refusal ? "Your message to the " + c.list_name + " mailing list"
                       : std::string("Delivery failure"));
  Field(out, "From", c.from);
  // A message with the null sender has no one to name here; its report can still go out as the
  // postmaster's copy.
  if (!IsBlank(c.to)) Field(out, "To", c.to);
  Field(out, "Date", c.date);
  Field(out, "Message-Id", "<" + c.message_id + ">");
  if (mime) {
    RawLine(out, dsn ? "Content-Type: multipart/report; report-type=delivery-status;"
                     : "Content-Type: multipart/mixed;");
    // The leading tab makes this line a continuation of the Content-Type field above.
    RawLine(out, "\tboundary=\"" + boundary + "\"");
  }
  RawLine(out, "");

  // What happened, in words.
  if (mime) {
    RawLine(out, "");
    RawLine(out, delimiter);
    RawLine(out, "Content-Type: text/plain");
    RawLine(out, "");
  }
  if (c.list_refusal) {
    for (const std::string& line : answer) TextLine(out, line);
  } else {
    TextLine(out, "Your message has encountered delivery problems to the following recipients:");
    TextLine(out, c.failed_recipient);
    RawLine(out, "");
    // Only the first line is marked with "> ". That mark also means it cannot start with a dot,
    // whereas TextLine may have to double one on later lines.
    for (std::size_t i = 0; i < answer.size(); ++i) TextLine(out, i == 0 ? "> " + answer[i] : answer[i]);
    if (answer.empty()) TextLine(out, "> ");
  }
  RawLine(out, "");

  if (dsn) {
    RawLine(out, "");
    RawLine(out, delimiter);
    RawLine(out, "Content-Description: Delivery report");
    RawLine(out, "Content-type: message/delivery-status");
    RawLine(out, "");
    Field(out, "Reporting-MTA", "dns; " + c.reporting_mta);
    Field(out, "X-Orvel-Queue-ID", c.queue_id);
    Field(out, "X-Orvel-Sender", "rfc822; " + c.original_sender);
    if (!c.arrival_date.empty()) Field(out, "Arrival-Date", c.arrival_date);
    // This empty line is part of the format: it separates the fields about the message from those
    // about the recipient.
    RawLine(out, "");
    Field(out, "Final-Recipient", "rfc822; " + c.final_recipient);
    Field(out, "Original-Recipient", "rfc822; " + c.final_recipient);
    RawLine(out, "Action: failed");
    Field(out, "Status", ReportStatus(c.answer, c.list_refusal));
    if (!c.remote_mta.empty()) Field(out, "Remote-MTA", "dns; " + c.remote_mta);
    // An answer that starts with a digit from 0 to 5 is labelled as an SMTP reply; other text,
    // such as a list refusal, gets the agent's own type.
    const bool reply = !c.answer.empty() && c.answer[0] >= '0' && c.answer[0] <= '5';
    DiagnosticField(out, reply ? "smtp" : "X-Orvel", answer);
  }

  // The start of the failed message, as stored.
  if (mime) {
    RawLine(out, "");
    RawLine(out, delimiter);
    RawLine(out, "Content-Type: message/rfc822");
  } else {
    RawLine(out, "Your message reads (in part):");
  }
  RawLine(out, "");
  for (const std::string& line : quoted.lines) RawLine(out, line);
  if (mime) {
    RawLine(out, "");
    RawLine(out, delimiter + "--");
  }
  // The end of the stored message: the plain form ends with the failed
  // message's own "." line when the quotation reached it.
  if (mime || !quoted.ended) RawLine(out, "");
  // The stored form of a message ends with this lone dot, the same line at which QuoteMessage
  // stops reading.
  RawLine(out, ".");
  return out;
}

namespace {

// "postmaster" completed with a domain when the setting has none.
std::string PostmasterAt(const std::string& domain) {
  const std::string& postmaster = Settings().post_master;
  return postmaster.find('@') != std::string::npos ? postmaster : postmaster + "@" + domain;
}

// A failed report is told to nobody; it is kept in the dead folder when
// SaveDead asks for it.
void KeepDeadReport(const RcpInfo& r, int index, const std::string& failed_name) {
  if (Settings().save_dead == 0) return;
  const std::string dead = SpoolPath("dead") + fs::path(r.mMSG).filename().string();
  X_CopyFile(r.mMSG, dead, /*keep=*/true);
  SenderTrace("[%s] [%03d]:ReturnMail kept in %s\n", failed_name.c_str(), index, dead.c_str());
}

// Who a report goes to and who sends it.
struct ReportAddresses {
  std::string to;          // empty: the failed message had no sender
  std::string from;        // the envelope sender (and a list refusal's From)
  std::string own_domain;  // the domain that completes bare names
};

// `c` is the failed record after the LGWAN rewrite.
ReportAddresses ReportAddressesFor(const RcpInfo& r, const RcpInfo& c, bool list_refusal) {
  // The order matters: own_domain comes from the sender's domain and completes a bare postmaster
  // name, so it is set before `from`, and both are settled before `to` may be redirected to the
  // postmaster.
  ReportAddresses a;
  a.to = IsBlank(c.mFrom) ? std::string() : c.mFrom;
  a.own_domain = OwnDomainFor(common::DomainOf(a.to));
  if (list_refusal) {
    // A refusal by the list "news" is sent from "news-request" at the list's domain, so an answer
    // reaches the list's request address.
    a.from = std::string(common::LocalPartOf(c.mTo)) + "-request@" + std::string(common::DomainOf(c.mTo));
  } else {
    a.from = PostmasterAt(a.own_domain);
  }
  // A request address answering a request address would answer itself.
  if (!a.to.empty() && ContainsNoCase(a.from, "-request@") && ContainsNoCase(a.to, "-request@"))
    a.to = PostmasterAt(r.mHost);
  return a;
}

// Takes from both records on purpose. The To field and the failed recipient shown to the reader
// come from the rewritten `c`, while the sender, recipient and server in the status part come from
// `r`, the record as the queue holds it.
ReportContent ReportContentFor(const RcpInfo& r, const RcpInfo& c, const ReportAddresses& a,
                               bool list_refusal, const std::string& failed_name) {
  const AgentSettings& s = Settings();
  ReportContent content;
  content.form = s.return_mail_form == 2   ? ReportForm::kDeliveryStatus
                 : s.return_mail_form == 1 ? ReportForm::kMixed
                                           : ReportForm::kPlain;
  content.list_refusal = list_refusal;
  content.list_name = std::string(common::LocalPartOf(c.mTo));
  if (list_refusal) {
    content.from = a.from;
  } else if (s.mail_daemon_name.find('@') != std::string::npos) {
    content.from = s.mail_daemon_name;
  } else {
    content.from = s.mail_daemon_name + "@" + a.own_domain;
  }
  content.to = c.mFrom;
  content.date = common::MakeRfc822Date();
  MakeBoundary(common::DomainOf(c.mFrom), content.boundary);
  content.failed_recipient = c.mTo;
  content.answer = r.mAnswer;
  content.reporting_mta = s.mtaip_on != 0 ? r.mHost : s.own_host_name;
  content.queue_id = failed_name;
  content.original_sender = r.mFrom;
  content.arrival_date = ArrivalDate(r.mMSG);
  content.final_recipient = r.mTo;
  content.remote_mta = r.mServer;
  return content;
}

common::EnvelopeFile ReportEnvelope(const std::string& name, const std::string& sender,
                                    const std::string& recipient) {
  common::EnvelopeFile e;
  // ReportText's caller builds the Message-Id field from the same name and host, so envelope and
  // header carry the same identifier; a change to one needs the other.
  e.message_id_line = common::MessageIdLine(name + "@" + Settings().own_host_name);
  e.return_path_line = common::ReturnPathLine(sender);
  e.recipients = {recipient};
  return e;
}

}  // namespace

// Returns true when the sender's report is queued or none is due, as for a null sender. False
// means that the agent stopped before the message could be read or that the report could not be
// queued.
bool ReturnMail(const std::string& name_servers, const RcpInfo& r, int index, ReportReason reason) {
  const AgentSettings& s = Settings();
  const std::string failed_name = common::SpoolBaseName(r.mMSG);
  SenderTrace("[%s] [%03d]:ReturnMail() start. mNS=%s\n", failed_name.c_str(), index, name_servers.c_str());
  VerboseTrace("[%s] [%03d]:ReturnMail() start. mNS=%s\n", failed_name.c_str(), index, name_servers.c_str());

  // Nobody is told about a report that failed.
  if (common::IsReportName(r.mMSG)) {
    KeepDeadReport(r, index, failed_name);
    return true;
  }

  // The report record: the caller's record stays as it is.
  RcpInfo c = r;
  LGWANRewrite(c.mTo, c.mFrom);
  const bool list_refusal = reason == ReportReason::kListRefusal;
  SenderTraceAny("[%s] [%03d]:ReturnMail Start:RCPT To=%s\n", failed_name.c_str(), index,
                 (IsBlank(c.mFrom) ? std::string() : c.mFrom).c_str());
  const ReportAddresses addresses = ReportAddressesFor(r, c, list_refusal);
  SenderTrace("[%s] [%03d]:ReturnMail Start:domain:[%s]\n", failed_name.c_str(), index,
              std::string(common::DomainOf(addresses.to)).c_str());

  SenderTrace("[%s] [%03d]:ReturnMail Start:fopen(mMSG[%s])\n", failed_name.c_str(), index, r.mMSG.c_str());
  QuotedMessage quoted;
  if (!QuoteMessageFile(r.mMSG, quoted)) return false;

  ReportContent content = ReportContentFor(r, c, addresses, list_refusal, failed_name);
  // Run with the name the report is to have, since the Message-Id contains it. It writes into the
  // shared `content`, so each report overwrites the identifier of the one before.
  const auto text_for = [&](const std::string& name) {
    content.message_id = name + "@" + s.own_host_name;
    return ReportText(content, quoted);
  };
  const std::string folder = fs::path(r.mMSG).parent_path().string() + "/";
  const std::string base = folder + failed_name + r.mSuffix;

  bool queued = true;
  if (!addresses.to.empty()) {
    // With the setting on, the report leaves with the null sender, so a host that cannot deliver
    // it has no address to send a further report to.
    const std::string sender = s.return_mail_envelope != 0 ? std::string() : addresses.from;
    const std::string recipient = EnvelopeRecipient(r, addresses.to);
    const std::string name = QueueAnswerMessage(
        base + common::ReportTag(index), text_for,
        [&](const std::string& n) { return ReportEnvelope(n, sender, recipient); }, "report-after-message");
    if (name.empty()) {
      queued = false;
      SenderTrace("[%s] [%03d]:ReturnMail could not queue the report.\n", failed_name.c_str(), index);
    } else {
      VerboseTrace("Queued %s%s\n", folder.c_str(), common::MessageFileName(name).c_str());
    }
  }
  // Does not depend on the block above: the postmaster gets a copy even when the message had no
  // sender. This copy keeps addresses.from as its return path whatever return_mail_envelope says.
  if (s.local_failures_to_postmaster != 0) {
    const std::string recipient = EnvelopeRecipient(r, s.post_master);
    const std::string name = QueueAnswerMessage(
        base + common::PostmasterReportTag(index), text_for,
        [&](const std::string& n) { return ReportEnvelope(n, addresses.from, recipient); },
        "report-after-message");
    if (name.empty()) {
      // Only the trace tells of this failure; the returned value speaks for the sender's report
      // alone.
      SenderTrace("[%s] [%03d]:ReturnMail could not queue the postmaster's copy.\n", failed_name.c_str(),
                  index);
    }
  }
  SenderTrace("[%s] [%03d]:ReturnMail Completed.\n", failed_name.c_str(), index);
  return queued;
}

namespace {

// Lets the queue engine call the free function through the ReportStep interface; it holds no state
// of its own.
class ReportWriter final : public ReportStep {
 public:
  bool ReturnMail(const std::string& name_servers, const RcpInfo& rcp, int index,
                  ReportReason reason) override {
    // The namespace is needed: the bare name would find this method and call it again without end.
    return delivery::ReturnMail(name_servers, rcp, index, reason);
  }
};

}  // namespace

std::shared_ptr<ReportStep> MakeReportStep() { return std::make_shared<ReportWriter>(); }

}  // namespace orvel::delivery
