// The end of data: decides the fate of a received message (queued,
// discarded or refused), makes one queue entry for the ordinary recipients
// and one per mailing-list recipient, and hands them to the queue. The
// steps and their order are end_of_data_steps.h.
#include <filesystem>
#include <string>
#include <system_error>

#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "platform/process/child_process.h"
#include "receiver/approval_step.h"
#include "receiver/end_of_data_steps.h"
#include "receiver/header_scan.h"
#include "receiver/lgwan.h"
#include "receiver/message_checks.h"
#include "receiver/receiver_settings.h"
#include "receiver/smtp_handlers.h"
#include "receiver/smtp_session.h"
#include "receiver/smtp_transaction.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

void Remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Whether the session's open work files still are the files of their
// names through the whole end of data: steps that may put another file in
// their place (a rewrite renamed over one, a program or plug-in given its
// name) are all off. Otherwise every step reads and flushes them by name.
bool KeptFilesUsable(const ReceiverSettings& s) {
  return s.milter == 0 && s.lgwan == 0 && s.on_dkim == 0 && s.mail_approval == 0 &&
         s.mail_approval_revers == 0 && s.virus_check == 0 && s.third_party_modeule.empty();
}

// The envelope as it stands: through the session's descriptor, or by name.
bool ReadWorkEnvelope(const MessageWorkFiles& files, std::vector<std::string>& lines) {
  return files.kept_rcp >= 0 ? common::ReadRcpLines(files.kept_rcp, lines)
                             : common::ReadRcpLines(files.rcp, lines);
}

// The header scan of the temp message and the envelope the checks and the
// recipient pass read. An approval rule makes the scan read the body too,
// for its attachment mark.
void ReadMessageForChecks(const ClientContext& ctx, const MessageWorkFiles& files, HeaderScan& scan,
                          RecipientPass& pass) {
  const ReceiverSettings& s = Settings();
  const ApprovalRule& rule = ctx.transaction.approval;
  HeaderScanOptions options;
  options.read_receipt_wanted = s.mail_approval_notification != 0;
  options.attachment_wanted =
      (s.mail_approval != 0 || s.mail_approval_revers != 0) && rule.captured && rule.number >= 1;
  options.extension_list = rule.extension_list;
  scan = HeaderScan{};
  if (files.kept_msg >= 0) {
    ScanMessageFd(files.kept_msg, options, scan);
  } else {
    ScanMessageFile(files.msg, options, scan);
  }
  pass.envelope = common::EnvelopeFile{};
  pass.envelope_lines.clear();
  if (ReadWorkEnvelope(files, pass.envelope_lines)) {
    pass.envelope = common::ParseEnvelopeLines(pass.envelope_lines, common::EnvelopeReading::kAsWritten);
  }
  const std::vector<std::string>& recipients = pass.envelope.recipients;
  if (!recipients.empty()) scan.first_recipient = recipients[0];
  if (recipients.size() > 1) scan.second_recipient = recipients[1];
}

// What the approval step left: false when the end of data ends with it
// (its files could not be written: 451; or a command's result goes to
// nobody: taken, nothing queued).
bool ApprovalLeavesAMessage(ClientContext& ctx, const MessageWorkFiles& files,
                            const ApprovalOutcome& approval) {
  bool ends = approval.failed;
  if (!ends && approval.command_replaced) {
    common::EnvelopeFile result;
    common::ReadEnvelopeFile(files.rcp, result, common::EnvelopeReading::kAsWritten);
    ends = result.recipients.empty();
  }
  if (!ends) return true;
  files.DeleteAll();
  if (approval.failed) {
    SetReply(ctx, "451 4.3.0 Requested action aborted: local error in processing.\r\n");
  } else {
    SetReply(ctx, "250 2.0.0 Message received ok.\r\n");
    ctx.accepted = true;
  }
  FinishApproval(approval, !approval.failed);
  return false;
}

}  // namespace

void MessageWorkFiles::DeleteAll() const {
  Remove(msg);
  Remove(rcp);
  // A copy made in the queue folder goes with its descriptor.
  if (main_copy == nullptr) Remove(main_tmp);
  for (const ListPiece& p : pieces) {
    Remove(p.rcp);
    Remove(p.tmp);
  }
  if (Settings().mail_backup != 0) {
    Remove(backup_msg);
    Remove(backup_rcp);
  }
}

MessageWorkFiles WorkFilesOf(const ClientContext& ctx) {
  const std::string base = Settings().temp_folder + common::MessageName(ctx.msg_number);
  MessageWorkFiles files;
  files.msg = ctx.temp_msg_path;
  files.rcp = ctx.temp_rcp_path;
  files.main_tmp = common::SpoolFileName(base, common::kCopyExtension);
  files.backup_msg = common::SpoolFileName(base, common::kBackupMessageExtension);
  files.backup_rcp = common::SpoolFileName(base, common::kBackupEnvelopeExtension);
  return files;
}

bool ReadyForEndOfData(ClientContext& ctx) {
  if (ctx.state != kStateData) {
    SetReply(ctx, UnknownCommandReply("."));
    return false;
  }
  ctx.state = kStateHelo;
  if (!ctx.disk_ok) {
    SetReply(ctx, DiskFullRefusal());
    return false;
  }
  // A refusing milter leaves its reply, and the files to the session's close.
  return Settings().milter == 0 || MilterEndOfMessage(ctx) != 0;
}

void RefuseOversizedText(ClientContext& ctx, const MessageWorkFiles& files) {
  // The text was not stored whole: it is refused without being read again.
  const int received = CountReceivedFields(files.msg);
  files.DeleteAll();
  SetReply(ctx, received > static_cast<int>(Settings().received)
                    ? "554 5.4.6 too many Received: headers.\r\n"
                    : "552 5.3.1 Requested mail action aborted: exceeded storage allocation.\r\n");
}

void RunDkim(const ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  if (s.on_dkim == 0 || s.domain_auth_dkim.empty()) return;
  platform::SpawnOptions options;
  options.argv = {s.domain_auth_dkim, ctx.client_address_text, ctx.transaction.sender, ctx.temp_msg_path,
                  ctx.local_name};
  platform::RunProcess(options);
}

int EndOfData(ClientContext& ctx) {
  if (!ReadyForEndOfData(ctx)) return 0;
  // From here on every outcome moves or removes the work files.
  struct LetGo {
    SessionWorkFiles& work;
    ~LetGo() { LetGoSessionFiles(work); }
  } let_go{ctx.work};
  MessageWorkFiles files = WorkFilesOf(ctx);
  if (KeptFilesUsable(Settings())) {
    files.kept_msg = ctx.work.msg.fd.get();
    files.kept_rcp = ctx.work.rcp.fd.get();
  }
  if (ctx.size_exceeded) {
    RefuseOversizedText(ctx, files);
    return 0;
  }

  ConvertLgwanAddresses(ctx);
  RunDkim(ctx);
  HeaderScan scan;
  RecipientPass pass;
  ReadMessageForChecks(ctx, files, scan, pass);
  KeepBackupCopies(files);

  const ReceiverSettings& s = Settings();
  ApprovalOutcome approval;
  if (s.mail_approval != 0 || s.mail_approval_revers != 0) {
    RunApprovalStep(ctx, scan, approval);
    if (!ApprovalLeavesAMessage(ctx, files, approval)) {
      MoveBackupCopies(ctx, files);
      return approval.failed ? 0 : 1;
    }
    // A command put its result (a released message, a notice) in place of
    // the command mail: the checks look at that.
    if (approval.command_replaced) ReadMessageForChecks(ctx, files, scan, pass);
  }
  pass.refuse = approval.refuse;
  pass.approval = &approval;

  RunRecipientPass(ctx, scan, files, pass);
  CleanAfterApprovalPass(ctx, approval);
  BuildMainEntry(files, pass);

  int result = 0;
  if (!RefuseAfterPass(ctx, files, pass) && !DiscardMessage(ctx, files)) {
    result = QueueMessage(ctx, files, pass);
  }
  if (result == 1) QueueHoldNotice(approval);
  FinishApproval(approval, result == 1);
  MoveBackupCopies(ctx, files);
  return result;
}

}  // namespace orvel::receiver
