// The end of data: decides the fate of a received message (queued,
// discarded or refused), makes one queue entry for the ordinary recipients
// and one per mailing-list recipient, and hands them to the queue.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/event_source.h"
#include "common/list_archive.h"
#include "common/mailing_list.h"
#include "common/receive_log.h"
#include "common/service_frame.h"
#include "common/service_state.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/process/child_process.h"
#include "receiver/accept_log.h"
#include "receiver/discard_list.h"
#include "receiver/header_scan.h"
#include "receiver/lgwan.h"
#include "receiver/message_checks.h"
#include "receiver/message_copy.h"
#include "receiver/queue_handoff.h"
#include "receiver/rcp_file.h"
#include "receiver/receiver_settings.h"
#include "receiver/smtp_handlers.h"
#include "receiver/smtp_session.h"
#include "receiver/smtp_transaction.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLocalError =
    "451 4.3.0 Requested action aborted: local error in processing.\r\n";

void Remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A copy that never replaces an existing file.
bool CopyNoReplace(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  return fs::copy_file(from, to, fs::copy_options::none, ec);
}

std::string PieceName(std::uint32_t number, std::size_t piece) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "-%03lu", static_cast<unsigned long>(piece));
  return MessageName(number) + suffix;
}

// One mailing-list recipient's queue entry.
struct Piece {
  std::string address;
  fs::path rcp;
  fs::path tmp;
  std::string queue_name;
};

bool IsListRecipient(const std::string& address) {
  int request = 0;
  std::string full = address;
  if (common::FindList(full, &request) != 0) return request == 0;
  const std::size_t at = address.find('@');
  if (at == std::string::npos) return false;
  request = 0;
  return common::FindList(address.substr(0, at), &request) != 0 && request == 0;
}

void RunDkim(const ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  if (s.values.Dword("OnDKIM") == 0 || s.values.String("DomainAUTHDKIM").empty()) return;
  platform::SpawnOptions options;
  options.argv = {s.values.String("DomainAUTHDKIM"), ctx.client_address_text,
                  ctx.transaction.sender, ctx.temp_msg_path, ctx.local_name};
  platform::RunProcess(options);
}

// "<B%010lu@host> [stamp] client helo" and the envelope's lines after the
// first, each from its first blank on.
std::string InlogLine(const ClientContext& ctx, const std::vector<std::string>& envelope) {
  std::string line = "<" + MessageName(ctx.msg_number) + "@" + ctx.local_name + "> [" +
                     common::LogTimeStamp(LocalTimeNow()) + "] " + ctx.client_address_text + " " +
                     ctx.helo_name;
  for (std::size_t i = 1; i < envelope.size(); ++i) {
    const std::size_t blank = envelope[i].find(' ');
    if (blank != std::string::npos) line += envelope[i].substr(blank);
  }
  return line;
}

void WriteInlog(const ClientContext& ctx, const std::vector<std::string>& envelope) {
  const ReceiverSettings& s = Settings();
  if (s.values.Dword("MailInlogEnabled") == 0) return;
  fs::path folder = fs::path(s.spool_root) / "inlog";
  if (s.clustering != 0) folder /= s.computer_name;
  const fs::path file = folder / (common::LogDayName(LocalTimeNow()) + ".log");
  if (!platform::AppendLogLine(file, InlogLine(ctx, envelope)) && s.vlog != 0) {
    common::ReportEventLog("inlog write fail.", 102, kServiceName, platform::EventType::kWarning);
  }
}

}  // namespace

int EndOfData(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  if (ctx.state != kStateData) {
    SetReply(ctx, UnknownCommandReply("."));
    return 0;
  }
  ctx.state = kStateHelo;
  if (!ctx.disk_ok) {
    SetReply(ctx, "450 4.3.1 Sorry. disk space not enough.\r\n");
    return 0;
  }
  if (s.milter != 0 && MilterEndOfMessage(ctx) == 0) return 0;

  const fs::path temp_msg = ctx.temp_msg_path;
  const fs::path temp_rcp = ctx.temp_rcp_path;
  const std::string base = s.temp_folder + MessageName(ctx.msg_number);
  const fs::path main_tmp = base + ".TMP";
  const fs::path backup_msg = base + ".MSB";
  const fs::path backup_rcp = base + ".RCB";
  const bool backup = s.values.Dword("MailBackup") != 0;
  std::vector<Piece> pieces;
  const auto delete_all = [&]() {
    Remove(temp_msg);
    Remove(temp_rcp);
    Remove(main_tmp);
    for (const Piece& p : pieces) {
      Remove(p.rcp);
      Remove(p.tmp);
    }
    Remove(backup_msg);
    Remove(backup_rcp);
  };
  const DWORD received_limit = s.values.Dword("Received");

  // A text that passed MailInMaxSize was not stored whole: it is refused
  // without being read again.
  if (ctx.size_exceeded) {
    const int received = CountReceivedFields(temp_msg);
    delete_all();
    SetReply(ctx, received > static_cast<int>(received_limit)
                      ? "554 5.4.6 too many Received: headers.\r\n"
                      : "552 5.3.1 Requested mail action aborted: exceeded storage allocation.\r\n");
    return 0;
  }

  ConvertLgwanAddresses(ctx);
  RunDkim(ctx);

  HeaderScan scan;
  ScanMessageHeader(temp_msg, s.values.Dword("MailApprovalNotification") != 0, scan);
  std::vector<std::string> envelope;
  ReadRcpLines(temp_rcp, envelope);
  if (envelope.size() > 2 && envelope[2].size() > 11) scan.first_recipient = envelope[2].substr(11);
  if (envelope.size() > 3 && envelope[3].size() > 11) scan.second_recipient = envelope[3].substr(11);

  if (backup) {
    CopyNoReplace(temp_msg, backup_msg);
    CopyNoReplace(temp_rcp, backup_rcp);
  }

  ApprovalOutcome approval;
  if (s.values.Dword("MailApproval") != 0 || s.values.Dword("MailApprovalRevers") != 0) {
    RunApprovalStep(ctx, scan, approval);
  }
  bool refuse = approval.refuse;

  // The recipient pass: a copy per list recipient, one for all ordinary
  // recipients together.
  const std::string message_id_line = envelope.empty() ? std::string() : envelope[0];
  const std::string return_path_line = envelope.size() > 1 ? envelope[1] : std::string();
  std::vector<std::string> ordinary;
  bool copies_made = false;
  bool copy_failed = false;
  bool stripped_before = false;
  int received = 0;
  const ListAccess lists = RegistryListAccess();
  CopySettings copy;
  copy.msg_number = ctx.msg_number;
  copy.local_name = ctx.local_name;
  copy.sender = ctx.transaction.sender;
  copy.date_text = ctx.date_text;
  copy.kept_reply_to = ctx.transaction.kept_reply_to;
  copy.kept_sender = ctx.transaction.kept_sender;
  copy.kept_return_path = ctx.transaction.kept_return_path;
  for (const std::string& recipient : RcpRecipients(envelope)) {
    if (Filter(ctx, recipient, scan) == 0) refuse = true;
    CopyRecipient who;
    who.address = recipient;
    who.is_list = IsListRecipient(recipient);
    who.reply_to_off = common::ListsReplyCheck(recipient) == 0;
    fs::path target;
    if (who.is_list) {
      Piece piece;
      piece.address = recipient;
      piece.queue_name = PieceName(ctx.msg_number, pieces.size() + 1);
      piece.rcp = s.temp_folder + piece.queue_name + ".RCP";
      piece.tmp = s.temp_folder + piece.queue_name + ".TMP";
      if (!platform::WriteTextFile(piece.rcp,
                                   {message_id_line, return_path_line, RecipientLine(recipient)},
                                   platform::LineEnd::kCrLf)) {
        copy_failed = true;
      }
      target = piece.tmp;
      pieces.push_back(piece);
      who.strip_attachments = !stripped_before && common::GetListDeletesAttachment(recipient) != 0;
    } else {
      ordinary.push_back(recipient);
      if (ordinary.size() > 1) continue;
      target = main_tmp;
    }
    if (!refuse) {
      if (CheckVirusMail(ctx) == 0) {
        refuse = true;
      } else if (s.values.Dword("FTM") != 0 && IsPassFtmAddress(ctx.client_address_text) == 0 &&
                 FirstTimeMail(ctx, temp_msg) == 1) {
        refuse = true;
      }
    }
    CopyOutcome outcome;
    if (!CopyMessageForRecipient(temp_msg, target, copy, who, lists, outcome)) copy_failed = true;
    copies_made = true;
    received = outcome.received;
    if (who.is_list && outcome.subject_taken) {
      std::string archive;
      if (common::SaveListArchive(recipient, outcome.archive_subject, outcome.list_number,
                                  ctx.msg_number, archive) != 0 &&
          !archive.empty()) {
        if (!(outcome.stripped && outcome.list_save_orign)) {
          CopyNoReplace(target, archive);
        } else {
          // The archive keeps the message with its attachments; from here
          // on every copy is made from the stripped text.
          CopyNoReplace(temp_msg, archive);
          std::error_code ec;
          fs::copy_file(target, temp_msg, fs::copy_options::overwrite_existing, ec);
          stripped_before = true;
        }
      }
    }
  }

  // The final work files: the main entry holds the ordinary recipients, or
  // the single list piece when there are no others.
  std::vector<std::string> queued_envelope = envelope;
  if (copies_made && (!ordinary.empty() || pieces.size() == 1)) {
    if (ordinary.empty()) {
      std::error_code ec;
      fs::rename(pieces.front().rcp, temp_rcp, ec);
      if (ec) copy_failed = true;
      fs::rename(pieces.front().tmp, temp_msg, ec);
      if (ec) copy_failed = true;
      queued_envelope = {message_id_line, return_path_line, RecipientLine(pieces.front().address)};
      pieces.clear();
    } else {
      queued_envelope = {message_id_line, return_path_line};
      for (const std::string& r : ordinary) queued_envelope.push_back(RecipientLine(r));
      if (!platform::WriteTextFile(temp_rcp, queued_envelope, platform::LineEnd::kCrLf)) {
        copy_failed = true;
      }
      std::error_code ec;
      fs::rename(main_tmp, temp_msg, ec);
      if (ec) copy_failed = true;
    }
  }

  // The verdict.
  int result = 0;
  if (received > static_cast<int>(received_limit)) {
    delete_all();
    SetReply(ctx, "554 5.4.6 too many Received: headers.\r\n");
  } else if (s.mail_in_max_size != 0 && [&] {
               std::error_code ec;
               const auto size = fs::file_size(temp_msg, ec);
               return !ec && size > s.mail_in_max_size;
             }()) {
    delete_all();
    SetReply(ctx, "552 5.3.1 Requested mail action aborted: exceeded storage allocation.\r\n");
  } else if (refuse) {
    delete_all();
    if (ctx.reply.starts_with("354 ")) {
      SetReply(ctx, "552 5.7.1 Requested mail action aborted: caught by the filter setting.\r\n");
    }
  } else if (copy_failed) {
    // A work file could not be written: the client keeps the message and
    // tries again.
    delete_all();
    SetReply(ctx, std::string(kLocalError));
  } else if (s.milter != 0 &&
             IsDiscardMail(platform::PathNoCase(s.program_folder, "discardmail.ini"),
                           s.values.Dword("DISCARDMAIL") != 0, ctx.client_address_text,
                           ctx.transaction.sender) != 0) {
    // Dropped without a word: the client is told it was taken.
    delete_all();
    SetReply(ctx, "250 2.0.0 Message received ok.\r\n");
    ctx.accepted = true;
  } else {
    std::vector<QueueEntry> entries;
    if (ordinary.empty() && pieces.size() > 1) {
      Remove(temp_msg);
      Remove(temp_rcp);
      Remove(main_tmp);
    } else {
      entries.push_back({temp_msg, temp_rcp, MessageName(ctx.msg_number)});
    }
    for (const Piece& p : pieces) entries.push_back({p.tmp, p.rcp, p.queue_name});
    if (HandOffToQueue(ReceiverHandoffConfig(), entries) == HandoffResult::kQueued) {
      SetReply(ctx, "250 2.0.0 Message received ok.\r\n");
      ctx.accepted = true;
      WriteInlog(ctx, queued_envelope);
      result = 1;
    } else {
      delete_all();
      SetReply(ctx, std::string(kLocalError));
    }
  }

  if (backup) {
    // A folder that is not absolute lies in the program folder.
    std::string folder = s.values.String("MailBackupDir");
    if (folder.empty() || folder[0] != '/') folder = s.program_folder + folder;
    char name[16];
    std::snprintf(name, sizeof name, "%010lu", static_cast<unsigned long>(ctx.msg_number));
    if (Exists(backup_msg)) {
      std::error_code ec;
      fs::rename(backup_msg, folder + name + "." + s.values.String("MailBackupExtension"), ec);
      if (ec && CopyNoReplace(backup_msg, folder + name + "." + s.values.String("MailBackupExtension"))) {
        Remove(backup_msg);
      }
    }
    if (Exists(backup_rcp)) {
      std::error_code ec;
      fs::rename(backup_rcp, folder + name + ".RCP", ec);
      if (ec && CopyNoReplace(backup_rcp, folder + name + ".RCP")) Remove(backup_rcp);
    }
  }
  return result;
}

}  // namespace orvel::receiver
