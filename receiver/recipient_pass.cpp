// The recipient pass of the end of data: the content filter for every
// recipient, a copy of the message for each mailing-list recipient (with
// its own envelope, a list piece), for each recipient whose own filter
// rule rewrote the message (a piece too), and one for all ordinary
// recipients together, the list archive, and the final work files of the
// main entry.
#include <filesystem>
#include <string>
#include <system_error>

#include "common/lists/list_archive.h"
#include "common/lists/mailing_list.h"
#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "platform/files/unnamed_file.h"
#include "receiver/approval_identifier.h"
#include "receiver/end_of_data_steps.h"
#include "receiver/message_checks.h"
#include "receiver/message_copy.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

// A copy that never replaces an existing file.
bool CopyNoReplace(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  return fs::copy_file(from, to, fs::copy_options::none, ec);
}

void Remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool Rename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

bool IsListRecipient(const std::string& address) {
  int request = 0;
  if (common::FindList(address, &request) != 0) return request == 0;
  const std::size_t at = address.find('@');
  if (at == std::string::npos) return false;
  request = 0;
  return common::FindList(address.substr(0, at), &request) != 0 && request == 0;
}

// An envelope with the message's identity lines and these recipients.
common::EnvelopeFile EnvelopeFor(const RecipientPass& pass, std::vector<std::string> recipients) {
  common::EnvelopeFile envelope;
  envelope.message_id_line = pass.envelope.message_id_line;
  envelope.return_path_line = pass.envelope.return_path_line;
  envelope.recipients = std::move(recipients);
  return envelope;
}

CopySettings CopySettingsOf(const ClientContext& ctx) {
  CopySettings copy;
  copy.msg_number = ctx.msg_number;
  copy.local_name = ctx.local_name;
  copy.sender = ctx.transaction.sender;
  copy.date_text = ctx.date_text;
  copy.kept_reply_to = ctx.transaction.kept_reply_to;
  copy.kept_sender = ctx.transaction.kept_sender;
  copy.kept_return_path = ctx.transaction.kept_return_path;
  return copy;
}

// Where the copy for `who` goes: a new piece (its envelope written now)
// for a list recipient or for a recipient with a copy of its own, or the
// main copy for the first ordinary recipient. Empty for a later ordinary
// recipient, who shares the first one's copy.
fs::path CopyTargetFor(const ClientContext& ctx, CopyRecipient& who, bool own_copy, MessageWorkFiles& files,
                       RecipientPass& pass) {
  if (!who.is_list && !own_copy) {
    pass.ordinary.push_back(who.address);
    return pass.ordinary.size() > 1 ? fs::path() : files.main_tmp;
  }
  const std::string& folder = Settings().temp_folder;
  ListPiece piece;
  piece.address = who.address;
  piece.queue_name = common::ListPieceName(ctx.msg_number, files.pieces.size() + 1);
  piece.rcp = folder + common::EnvelopeFileName(piece.queue_name);
  piece.tmp = folder + common::SpoolFileName(piece.queue_name, common::kCopyExtension);
  // A held message's list piece names its approvers, one line each.
  const std::vector<std::string> recipients =
      pass.held() ? SplitAddressList(pass.approval->approver_list) : std::vector<std::string>{who.address};
  // Work envelopes: the hand-off to the queue flushes them.
  if (!common::PublishEnvelope(piece.rcp, EnvelopeFor(pass, recipients), platform::Flush::kByCaller)) {
    pass.copy_failed = true;
  }
  files.pieces.push_back(piece);
  who.strip_attachments =
      who.is_list && !pass.stripped_before && common::GetListDeletesAttachment(who.address) != 0;
  return piece.tmp;
}

// The list archive of a list copy whose Subject the list took.
void ArchiveListCopy(const ClientContext& ctx, const std::string& list, const fs::path& source,
                     const fs::path& copy, const CopyOutcome& outcome, RecipientPass& pass) {
  std::string archive;
  if (common::SaveListArchive(list, outcome.archive_subject, outcome.list_number, ctx.msg_number,
                              common::ArticleLockPath(Settings().spool_root), archive) == 0 ||
      archive.empty()) {
    return;
  }
  if (!(outcome.stripped && outcome.list_save_orign)) {
    CopyNoReplace(copy, archive);
    return;
  }
  // The archive keeps the message with its attachments; from here on every
  // copy is made from the stripped text (a held message is stripped in the
  // approval folder).
  CopyNoReplace(source, archive);
  std::error_code ec;
  if (!pass.held() || outcome.boundary_noted) {
    fs::copy_file(copy, source, fs::copy_options::overwrite_existing, ec);
  }
  pass.stripped_before = true;
}

// The copy for the ordinary recipients, made unnamed in the queue folder,
// read from the session's open message when it has one. False when it could
// not be made or written there (then `files.main_copy` is gone again and
// the copy is made under its work name).
bool CopyIntoQueue(MessageWorkFiles& files, const CopySettings& copy, const CopyRecipient& who,
                   const ListAccess& lists, CopyOutcome& outcome) {
  if (files.kept_msg < 0) return false;
  auto target = std::make_unique<platform::UnnamedFile>();
  if (!target->Create(Settings().queue_folder)) return false;
  if (!CopyMessageForRecipient(files.kept_msg, target->fd(), copy, who, lists, outcome)) {
    outcome = CopyOutcome{};
    return false;
  }
  files.main_copy = std::move(target);
  return true;
}

}  // namespace

bool RefusedByMessageChecks(ClientContext& ctx, const fs::path& message) {
  if (CheckVirusMail(ctx) == 0) return true;
  return Settings().ftm != 0 && IsPassFtmAddress(ctx.client_address_text) == 0 &&
         FirstTimeMail(ctx, message) == 1;
}

void RunRecipientPass(ClientContext& ctx, const HeaderScan& scan, MessageWorkFiles& files,
                      RecipientPass& pass) {
  const ListAccess lists = RegistryListAccess();
  const CopySettings copy = CopySettingsOf(ctx);
  // A held message is read in the approval folder, and every copy of it
  // goes to its ".MS$" file.
  const fs::path source = pass.held() ? pass.approval->held_message : files.msg;
  const fs::path held_copy =
      pass.held() ? fs::path(common::WithExtension(source.string(), ".MS$")) : fs::path();
  // The content filter may change the list it walks (message_checks.h).
  std::vector<std::string>& recipients = pass.envelope.recipients;
  FilterTurn turn;
  turn.recipients = &recipients;
  turn.approvers_chosen = pass.approval != nullptr && !pass.approval->approver_list.empty();
  std::size_t dropped = 0;
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    turn.index = i;
    if (Filter(ctx, turn, scan) == 0) pass.refuse = true;
    i = turn.index;
    if (turn.dropped) {
      ++dropped;
      continue;
    }
    const std::string recipient = recipients[i];
    CopyRecipient who;
    who.address = recipient;
    who.is_list = IsListRecipient(recipient);
    who.reply_to_off = common::ListsReplyCheck(recipient) == 0;
    // A held message has one held copy for all: a rewritten copy for one
    // recipient has no place there.
    const bool own_copy = !turn.own_copy.empty() && !pass.held();
    fs::path target = CopyTargetFor(ctx, who, own_copy, files, pass);
    if (target.empty()) {
      if (!turn.own_copy.empty()) Remove(turn.own_copy);
      continue;
    }
    if (pass.held()) target = held_copy;
    if (!pass.refuse && RefusedByMessageChecks(ctx, source)) pass.refuse = true;
    CopyOutcome outcome;
    const bool into_queue = target == files.main_tmp && !own_copy && !pass.held() &&
                            CopyIntoQueue(files, copy, who, lists, outcome);
    if (!into_queue &&
        !CopyMessageForRecipient(own_copy ? turn.own_copy : source, target, copy, who, lists, outcome)) {
      pass.copy_failed = true;
    }
    if (!turn.own_copy.empty()) Remove(turn.own_copy);
    pass.copies_made = true;
    pass.received = outcome.received;
    if (who.is_list && outcome.subject_taken) {
      ArchiveListCopy(ctx, recipient, source, target, outcome, pass);
    }
  }
  // Each recipient's own rules refused it: nobody is left to take it.
  if (dropped > 0 && dropped == recipients.size()) pass.refuse = true;
}

void BuildMainEntry(MessageWorkFiles& files, RecipientPass& pass) {
  if (pass.held()) {
    // The queue gets the request to the approvers (the temp pair), once;
    // the message itself goes out when it is approved.
    common::ReadEnvelopeFile(files.rcp, pass.queued, common::EnvelopeReading::kAsWritten);
    for (const ListPiece& p : files.pieces) {
      std::error_code ec;
      fs::remove(p.rcp, ec);
      fs::remove(p.tmp, ec);
    }
    files.pieces.clear();
    return;
  }
  pass.queued = pass.envelope;
  if (!pass.copies_made || (pass.ordinary.empty() && files.pieces.size() != 1)) return;
  if (pass.ordinary.empty()) {
    const ListPiece& piece = files.pieces.front();
    if (!Rename(piece.rcp, files.rcp)) pass.copy_failed = true;
    if (!Rename(piece.tmp, files.msg)) pass.copy_failed = true;
    files.kept_msg = files.kept_rcp = -1;
    pass.queued = EnvelopeFor(pass, {piece.address});
    files.pieces.clear();
    return;
  }
  pass.queued = EnvelopeFor(pass, pass.ordinary);
  // An envelope that already says exactly this stays as it is.
  if (files.kept_rcp < 0 || common::EnvelopeLines(pass.queued) != pass.envelope_lines) {
    if (!common::PublishEnvelope(files.rcp, pass.queued, platform::Flush::kByCaller)) {
      pass.copy_failed = true;
    }
    files.kept_rcp = -1;
  }
  if (files.main_copy == nullptr && !Rename(files.main_tmp, files.msg)) pass.copy_failed = true;
}

}  // namespace orvel::receiver
