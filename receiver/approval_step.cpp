/*
 * Decides at the end of data whether a message has to wait for approvers, and moves the files that
 * follow from that decision. RunApprovalStep evaluates the rule captured in the transaction: a
 * refusal sets the reply, a hold moves the temp pair away and writes the request mail under the
 * temp names, and everything else goes to the command handling. ApprovalOutcome records how far
 * this got, and the later functions act on it alone to clean up, queue the notice and settle the
 * held pair. QueueHoldNotice has to run before FinishApproval, which deletes the notice's work
 * files.
 */
#include "receiver/approval_step.h"

#include <algorithm>
#include <system_error>

#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/mime_header.h"
#include "common/mailtext/rfc822_date.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "platform/files/atomic_file.h"
#include "receiver/approval_claim.h"
#include "receiver/approval_commands.h"
#include "receiver/approval_identifier.h"
#include "receiver/approval_proxy.h"
#include "receiver/approval_request.h"
#include "receiver/approval_rule.h"
#include "receiver/queue_handoff.h"
#include "receiver/receiver_settings.h"
#include "receiver/sender_identity.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

// The limit handed to ReadHeaderField for each header value taken from the held message.
constexpr std::size_t kFieldSize = 1024;
// Keeps the notice's file and queue names apart from those of the request, which goes out under
// the message's own name.
constexpr std::string_view kHoldNoticeTag = "-S0001";

// Skips an empty path, so outcome fields that were never filled can be passed as they are. The
// error code is dropped: a file that is already gone is no failure, and nothing is thrown.
void Remove(const fs::path& path) {
  if (path.empty()) return;
  std::error_code ec;
  fs::remove(path, ec);
}

// The text is passed as an argument of "%s", so a percent sign in an address or path is not taken
// for a format.
void Trace(const ClientContext& ctx, const std::string& text) {
  common::WriteReceiveLog(ctx.tag, text);
  common::DebugPrint("%s\n", text.c_str());
}

// The result of the read is not looked at: a field that the call does not fill in comes back as
// the empty string that value starts as.
std::string ReadField(std::string_view name, const fs::path& message) {
  std::string value;
  common::ReadHeaderField(name, message, value, kFieldSize);
  return value;
}

// An approver of a rule or a proxy file that can stand as a recipient.
bool UsableApprover(std::string_view address) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would fail the
  // test as if they were control characters. 0x7F lies above the space and needs its own test.
  return !address.empty() && std::none_of(address.begin(), address.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '<' || c == '>';
  });
}

// The approvers of a held message: each replaced by its proxy, at most
// MailApprovalNum of them when it is 2 or more.
std::vector<std::string> FinalApprovers(const ClientContext& ctx, const std::string& list) {
  const ReceiverSettings& s = Settings();
  ProxyLookup lookup;
  lookup.mailbox = &s.mailbox;
  lookup.local_address = ctx.local_address_text;
  lookup.depth = s.mail_approval_depath;
  std::vector<std::string> approvers;
  for (const std::string& entry : SplitAddressList(list)) {
    if (!UsableApprover(entry)) continue;
    // The proxy's answer is tested again below, because it can be a different text from the entry
    // that has just passed.
    const std::string approver = ResolveProxyApprover(lookup, entry);
    if (UsableApprover(approver)) approvers.push_back(approver);
  }
  // The limit counts what is left after the proxies are resolved and unusable entries are dropped.
  // With a setting of 2 and three usable approvers the first two stay; 0 and 1 set no limit. Two
  // approvers with the same proxy take two places.
  if (s.mail_approval_num >= 2 && approvers.size() > s.mail_approval_num) {
    approvers.resize(s.mail_approval_num);
  }
  return approvers;
}

// True only with MailApprovalRevers on. An empty envelope sender has no domain to look up and
// counts as coming from outside.
bool IncomingMail(std::string_view sender) {
  const ReceiverSettings& s = Settings();
  return s.mail_approval_revers != 0 && (sender.empty() || common::IsLocalDomain(s.mailbox, sender) == 0);
}

ApprovalFacts FactsOf(const ClientContext& ctx, const HeaderScan& scan) {
  ApprovalFacts facts;
  facts.sender = ctx.transaction.sender;
  facts.subject = SubjectForMatching(scan.subject);
  facts.from = scan.from;
  facts.date = scan.date;
  common::EnvelopeFile envelope;
  // Reads the temp envelope, so it has to run before MoveToApprovalFolder takes that file away. If
  // the read fails, the recipients stay empty and the rule is tested without them.
  if (common::ReadEnvelopeFile(ctx.temp_rcp_path, envelope, common::EnvelopeReading::kAsWritten)) {
    facts.recipients = std::move(envelope.recipients);
  }
  return facts;
}

// Collects what the request and the hold notice are written from. It runs after the move, so the
// header fields and recipients are read from the held pair; the temp names no longer hold the
// message at this point.
HeldMessageMail RequestOf(const ClientContext& ctx, const HeaderScan& scan,
                          const std::vector<std::string>& approvers, const std::string& encoded,
                          const std::string& identifier, const HeldFiles& held) {
  const ReceiverSettings& s = Settings();
  HeldMessageMail m;
  m.host = ctx.local_name;
  m.message_name = common::MessageName(ctx.msg_number);
  m.identifier = identifier;
  m.encoded = encoded;
  m.sender = ctx.transaction.sender;
  m.approvers = approvers;
  m.raw_subject = scan.raw_subject;
  m.date_text = common::MakeRfc822Date();
  m.html = s.mail_approval_html != 0;
  m.incoming = IncomingMail(m.sender);
  m.code_page = s.mail_approval_codepage;
  // Just the first character of the setting counts; an empty setting gives '?'.
  m.mailto_separator = s.mail_approval_mail_to.empty() ? '?' : s.mail_approval_mail_to[0];
  m.link_address = RequestLinkAddress(m.sender, s.mail_approval_domain, s.mail_approval_revers != 0,
                                      JoinAddressList(approvers));
  m.held_message_id = ReadField("message-id:", held.message);
  m.held_date = ReadField("date:", held.message);
  m.held_from = ReadField("from:", held.message);
  m.held_subject = ReadField("subject:", held.message);
  common::EnvelopeFile envelope;
  common::ReadEnvelopeFile(held.envelope, envelope, common::EnvelopeReading::kAsWritten);
  m.held_recipients = std::move(envelope.recipients);
  return m;
}

// MailToBoss: the request over the temp message, its envelope over the
// temp envelope.
bool MailToBoss(const ClientContext& ctx, const HeldMessageMail& m, const HeldFiles& held) {
  const ReceiverSettings& s = Settings();
  Trace(ctx, "MailToBoss() Start: mMSGID=" + m.message_name + ", pContext->mFnData=" + ctx.temp_msg_path +
                 " ,pContext->mUIDFROM =" + m.sender);
  // The temp names are free because the original pair has been moved away. The envelope is
  // published only after the message text is complete, so a failure here leaves no request
  // envelope behind.
  if (!WriteMailAround(ctx.temp_msg_path, RequestMailText(m), held.message)) return false;
  RequestEnvelopeSettings envelope;
  envelope.web_only = s.mail_approval_web_only != 0;
  envelope.revers = s.mail_approval_revers != 0;
  envelope.revers_type = s.mail_approval_revers_type;
  envelope.revers_from = s.mail_approval_revers_from;
  for (const std::string& a : m.approvers) {
    Trace(ctx, "MailToBoss() RCP File Set: pMSGID=" + m.message_name + ", To Boss=" + a);
  }
  return common::PublishRcpLines(ctx.temp_rcp_path, RequestEnvelopeLines(m, envelope));
}

// The hold notice next to the temp envelope: "<name>-S0001.MSG" and ".RC$".
void WriteHoldNotice(const ClientContext& ctx, const HeldMessageMail& m, const HeldFiles& held,
                     ApprovalOutcome& outcome) {
  const std::string base = Settings().temp_folder + m.message_name + std::string(kHoldNoticeTag);
  const fs::path msg = common::SpoolFileName(base, common::kMessageExtension);
  const fs::path rcp = base + ".RC$";
  std::vector<std::string> lines = {common::MessageIdLine(m.message_name + "@" + m.host),
                                    common::ReturnPathLine(m.approvers.front())};
  for (const std::string& a : SplitAddressList(m.sender)) lines.push_back(common::RecipientLine(a));
  // A notice that cannot be written is dropped with both its files, and the outcome fields stay
  // empty. The hold itself goes on, as the request is already written.
  if (!WriteMailAround(msg, HoldNoticeText(m), held.message) || !common::PublishRcpLines(rcp, lines)) {
    Trace(ctx, "hold notice of " + m.message_name + " not written");
    Remove(msg);
    Remove(rcp);
    return;
  }
  // Filled in only once both files exist: QueueHoldNotice takes a non-empty name as the sign that
  // there is a notice to send.
  outcome.hold_notice_msg = msg;
  outcome.hold_notice_rcp = rcp;
  outcome.hold_notice_name = m.message_name + std::string(kHoldNoticeTag);
}

// Moves the temp pair to the held names, message first. False (with the
// pair back in place) when a move fails.
bool MoveToApprovalFolder(const ClientContext& ctx, const HeldFiles& held) {
  const ReceiverSettings& s = Settings();
  const int tries = static_cast<int>(s.movefile_retry);
  const auto* stop = &common::ServiceStopFlag();
  if (!MoveWorkFile(ctx.temp_msg_path, held.message, tries, stop)) return false;
  if (!MoveWorkFile(ctx.temp_rcp_path, held.envelope, tries, stop)) {
    // The envelope is still under its temp name, so bringing the message back makes the pair whole
    // again.
    MoveWorkFile(held.message, ctx.temp_msg_path, tries, stop);
    return false;
  }
  // The held pair is the only copy of the message from here on.
  return platform::SyncFile(held.message) && platform::SyncFile(held.envelope) &&
         platform::SyncFolder(held.message.parent_path());
}

// Holds the message for its approvers; false when none is left to hold it
// for.
bool HoldMessage(ClientContext& ctx, const HeaderScan& scan, const std::string& list,
                 ApprovalOutcome& outcome) {
  // True means the message is dealt with here, also when outcome.failed is set, and
  // RunApprovalStep then skips the command handling. False comes only before any file was touched,
  // so the message can go on as one that is not held.
  const ReceiverSettings& s = Settings();
  const std::vector<std::string> approvers = FinalApprovers(ctx, list);
  if (approvers.empty()) return false;
  const std::string joined = JoinAddressList(approvers);
  const std::string encoded = EncodeApproverList(joined);
  // The encoded list becomes part of the identifier and so of the held file names. Its length is
  // tested before the move, while giving up still costs nothing.
  if (encoded.size() > kMaxEncodedList) {
    Trace(ctx, "approver list too long to hold " + common::MessageName(ctx.msg_number) + ": " + joined);
    outcome.failed = true;
    return true;
  }
  const std::string identifier =
      ApprovalIdentifier(ctx.msg_number, IdentifierSeparator(s.mail_approval_mid), encoded);
  const HeldFiles held = HeldFilesOf(ApprovalFolder(), identifier);
  if (!MoveToApprovalFolder(ctx, held)) {
    Trace(ctx, "MoveFileEx(" + ctx.temp_msg_path + ", " + held.message.string() + ") fail.");
    outcome.failed = true;
    return true;
  }
  // Set before the request is written. If MailToBoss then fails, FinishApproval still knows the
  // held pair and removes it, so no message stays held that no approver was asked about.
  outcome.held = true;
  outcome.identifier = identifier;
  outcome.held_message = held.message;
  outcome.held_envelope = held.envelope;
  outcome.approver_list = joined;

  const HeldMessageMail request = RequestOf(ctx, scan, approvers, encoded, identifier, held);
  if (!MailToBoss(ctx, request, held)) {
    outcome.failed = true;
    return true;
  }
  // With MailApprovalRevers on, senders outside the local domains get no notice; with it off, the
  // sender's domain is not looked at.
  if (s.mail_approval_res != 0 &&
      (s.mail_approval_revers == 0 || common::IsLocalDomain(s.mailbox, request.sender) != 0)) {
    WriteHoldNotice(ctx, request, held, outcome);
  }
  return true;
}

// The command handling for a message that is not held.
void HandleCommands(ClientContext& ctx, const HeaderScan& scan, ApprovalOutcome& outcome) {
  const ReceiverSettings& s = Settings();
  CommandMail mail;
  mail.actor = ctx.transaction.sender;
  // Being logged in is not enough: the envelope sender must also be a non-empty address in a local
  // domain and name the account that logged in. Otherwise a session could act under another user's
  // address.
  mail.authenticated = ctx.authenticated && !mail.actor.empty() &&
                       common::IsLocalDomain(s.mailbox, mail.actor) != 0 &&
                       SameAccount(mail.actor, ctx.auth_user);
  common::GetBaseDirectory(s.mailbox, mail.actor, ctx.local_address_text, mail.actor_folder);
  mail.client_address = ctx.client_address_text;
  mail.local_address = ctx.local_address_text;
  mail.msg = ctx.temp_msg_path;
  mail.rcp = ctx.temp_rcp_path;
  mail.first_recipient = scan.first_recipient;
  mail.second_recipient = scan.second_recipient;
  mail.subject = scan.subject;
  Trace(ctx, "MailToApproval() Start: pContext->mFnData=" + ctx.temp_msg_path +
                 ", pContext->mUIDFROM=" + mail.actor);
  // Set before the call, so that CleanAfterApprovalPass removes the "$" file however the handling
  // ends.
  outcome.command_handling = true;
  MailToApproval(mail, outcome);
}

}  // namespace

// The two settings are joined as plain strings with no separator added: "/spool/" and "held" give
// "/spool/held", while "/spool" and "held" would give "/spoolheld".
fs::path ApprovalFolder() {
  const ReceiverSettings& s = Settings();
  return fs::path(s.spool_root + s.mail_approval_dir);
}

void RunApprovalStep(ClientContext& ctx, const HeaderScan& scan, ApprovalOutcome& outcome) {
  // Starts from an empty outcome, so no path or flag of an earlier message can lead the cleanup
  // functions to the wrong files.
  outcome = ApprovalOutcome{};
  const ReceiverSettings& s = Settings();
  const ApprovalRule& rule = ctx.transaction.approval;
  if (rule.captured && rule.number >= 1) {
    RuleFiles files;
    files.program_folder = s.program_folder;
    files.revers = s.mail_approval_revers != 0;
    const RuleEvaluation evaluation = EvaluateApprovalKey(rule.key, rule.rest, FactsOf(ctx, scan), files);
    // A refusal ends the step before any file is moved; the temp pair stays as it was.
    if (evaluation.refused) {
      SetReply(ctx, evaluation.reply);
      ctx.transaction.refusal_written = true;
      outcome.refuse = true;
      return;
    }
    // The order matters: HoldMessage moves files and may run only once HoldsMessage has said yes.
    // If no usable approver is left, it returns false and the message falls through to the command
    // handling.
    if (HoldsMessage(rule.number, evaluation, scan.attachment, scan.read_receipt) &&
        HoldMessage(ctx, scan, evaluation.approvers, outcome)) {
      return;
    }
  }
  HandleCommands(ctx, scan, outcome);
}

void CleanAfterApprovalPass(const ClientContext& ctx, const ApprovalOutcome& outcome) {
  if (outcome.held) Remove(HeldFilesOf(ApprovalFolder(), outcome.identifier).copy);
  if (outcome.command_handling && !ctx.temp_msg_path.empty()) {
    std::string dollar = ctx.temp_msg_path;
    // Replaces the last character of the path: "A1.MSG" becomes "A1.MS$". The test for an empty
    // path above is needed because back() on an empty string is undefined.
    dollar.back() = '$';
    Remove(dollar);
  }
}

void QueueHoldNotice(const ApprovalOutcome& outcome) {
  if (outcome.hold_notice_name.empty()) return;
  const QueueEntry entry{outcome.hold_notice_msg, outcome.hold_notice_rcp, outcome.hold_notice_name};
  // A failure is only logged, since the message itself has been handled by now; FinishApproval
  // clears the notice's files.
  if (HandOffToQueue(ReceiverHandoffConfig(), {entry}) != HandoffResult::kQueued) {
    common::WriteReceiveLog(0, "hold notice " + outcome.hold_notice_name + " not queued");
  }
}

// Here queued tells whether the mail in the temp pair, for a held message its request, reached the
// queue. Without a queued request nobody could release the held pair, so it goes.
void FinishApproval(const ApprovalOutcome& outcome, bool queued) {
  if (outcome.held && !queued) {
    // Refused, or not taken: the client keeps the message, nothing stays held.
    Remove(outcome.held_message);
    Remove(outcome.held_envelope);
  }
  if (outcome.claim) SettleClaim(*outcome.claim, queued);
  // Runs for every outcome: without a notice the paths are empty and Remove skips them.
  Remove(outcome.hold_notice_msg);
  Remove(outcome.hold_notice_rcp);
}

}  // namespace orvel::receiver
