/*
 * Carries out approval commands that arrive as mail, with the command in the subject.
 * MailToApproval parses it and calls one handler, which usually overwrites the command mail's own
 * temp message and envelope with the answer, or with the released message, and sets
 * command_replaced; an error sets failed. A command that is malformed or not permitted mostly
 * returns with the outcome untouched. Approve and Reject first claim the held pair and leave the
 * claim in the outcome, so it outlives the handler and is settled afterwards.
 */
#include "receiver/approval_commands.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>

#include "common/accounts/accounts.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/address_text.h"
#include "common/mailtext/line_piece_reader.h"
#include "common/mailtext/match.h"
#include "common/mailtext/mime_header.h"
#include "common/mailtext/rfc822_date.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "common/spool/spool_envelope.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "platform/files/unique_fd.h"
#include "platform/text/ascii_case.h"
#include "receiver/approval_claim.h"
#include "receiver/approval_identifier.h"
#include "receiver/approval_log.h"
#include "receiver/approval_notice.h"
#include "receiver/approval_proxy.h"
#include "receiver/approval_rule.h"
#include "receiver/approval_step.h"
#include "receiver/header_scan.h"
#include "receiver/queue_handoff.h"
#include "receiver/receiver_accounts.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace {

namespace fs = std::filesystem;
using platform::EqualNoCase;

constexpr std::size_t kDecodedCommand = 512;

void Remove(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

void Trace(const std::string& text) {
  common::WriteReceiveLog(0, text);
  common::DebugPrint("%s\n", text.c_str());
}

char Separator() { return IdentifierSeparator(Settings().mail_approval_mid); }

bool IsManager(std::string_view actor) { return ListHoldsAddress(Settings().mail_approval_manager, actor); }

bool IsLocal(std::string_view address) { return common::IsLocalDomain(Settings().mailbox, address) != 0; }

// The work file names of a command's result in the temp folder.
fs::path TempWorkFile(std::string_view name, std::string_view extension) {
  // The folder is joined as plain text, so the setting must end with its own path separator:
  // "/tmp/", "X" and ".RC$" give "/tmp/X.RC$".
  return fs::path(Settings().temp_folder + std::string(name) + std::string(extension));
}

// The command mail's envelope, rewritten for a notice that goes to the
// actor (and `others`) alone.
bool EnvelopeToActor(const CommandMail& mail, const std::vector<std::string>& others) {
  std::vector<std::string> lines;
  common::ReadRcpLines(mail.rcp, lines);
  // The first line of the old envelope is kept and everything after it is replaced, so the command
  // mail's original recipients drop out. An envelope that could not be read gives an empty first
  // line.
  std::vector<std::string> out = {lines.empty() ? std::string() : lines.front(),
                                  common::ReturnPathLine(mail.actor), common::RecipientLine(mail.actor)};
  for (const std::string& a : others) {
    if (!EqualNoCase(a, mail.actor)) out.push_back(common::RecipientLine(a));
  }
  return common::PublishRcpLines(mail.rcp, out);
}

CommandNotice NoticeOf(CommandNoticeKind kind, std::string proxy = {}) {
  CommandNotice notice;
  notice.kind = kind;
  notice.proxy = std::move(proxy);
  return notice;
}

// A short notice to the actor (and `others`) in place of the command mail.
void ShortNotice(const CommandMail& mail, CommandNotice notice, ApprovalOutcome& outcome,
                 const std::vector<std::string>& others = {}) {
  notice.command_mail = mail.msg;
  notice.subject = mail.subject;
  notice.date_text = common::MakeRfc822Date();
  // The notice takes the place of the message it answers, and the envelope is rewritten only once
  // that has worked. If either step fails, command_replaced stays unset and the outcome counts as
  // failed.
  if (!WriteCommandNotice(mail.msg, notice) || !EnvelopeToActor(mail, others)) {
    outcome.failed = true;
    return;
  }
  outcome.command_replaced = true;
}

// The released message: the held message with its first Date field kept
// as "X-Creation-Date" and a new Date at the end of its header.
bool RestampHeldMessage(const fs::path& held, const fs::path& target) {
  // Copies in pieces of at most 4095 characters, so a long line arrives in several. line_start is
  // true just after a newline, which keeps the middle of a long header line that happens to begin
  // with "date:" from being taken for a field.
  platform::UniqueFile in(std::fopen(held.c_str(), "rb"));
  if (!in) return false;
  platform::AtomicFile out;
  if (!out.Open(target)) return false;
  bool header = true;
  bool dated = false;
  bool line_start = true;
  bool ok = true;
  char buffer[4096];
  while (ok && std::fgets(buffer, sizeof buffer, in.get()) != nullptr) {
    const std::string_view piece(buffer);
    if (header && line_start) {
      // A blank line ends the header, and so does a line holding a single dot, which ends a
      // message without a body. The new Date has to be written before that line to fall inside the
      // header.
      const bool end = piece[0] == '\r' || piece[0] == '\n' || piece == ".\r\n" || piece == ".\n";
      if (end) {
        ok = out.Write("Date: " + common::MakeRfc822Date() + "\r\n");
        header = false;
      } else if (!dated && platform::StartsWithNoCase(piece, "date:")) {
        // Only the prefix is written here; the piece itself follows below, so "Date: Mon" comes
        // out as "X-Creation-Date: Mon". Later Date fields are copied unchanged.
        ok = out.Write("X-Creation-");
        dated = true;
      }
    }
    ok = ok && out.Write(piece);
    line_start = piece.back() == '\n';
  }
  // fgets returns null for a read error as well as at the end of the file, so ferror must be asked
  // before the copy is committed; otherwise a cut-off message could be released.
  return ok && !std::ferror(in.get()) && out.Commit();
}

// What the held files of an approval or a rejection say.
struct HeldPair {
  ParsedIdentifier id;
  std::string identifier;
  HeldFiles files;
};

// The identifier of an approval or a rejection, when the actor may give
// that command for it: one of its approvers, or a manager.
bool PermittedIdentifier(const CommandMail& mail, std::string_view argument, HeldPair& pair) {
  // The approvers are read from the identifier itself, so the right to decide needs no look-up of
  // the held message. On false the callers return without a notice and without a claim.
  if (!ParseApprovalIdentifier(argument, Separator(), pair.id)) return false;
  if (!ListHoldsAddress(pair.id.approvers, mail.actor) && !IsManager(mail.actor)) return false;
  pair.identifier = std::string(argument);
  pair.files = HeldFilesOf(ApprovalFolder(), pair.identifier);
  return true;
}

// Claims the held pair; on a missing message the "already completed"
// notice answers. False when the command ends here.
bool Claim(const CommandMail& mail, const HeldPair& pair, ApprovalOutcome& outcome) {
  std::shared_ptr<ApprovalClaim> claim;
  switch (ClaimHeldMessage(pair.files, claim)) {
    case ClaimResult::kClaimed:
      // The outcome now owns the claim. A handler that fails later just returns: unless the claim
      // is settled as done, destroying its last owner gives the message back.
      outcome.claim = std::move(claim);
      return true;
    case ClaimResult::kMissing:
      ShortNotice(mail, NoticeOf(CommandNoticeKind::kAlreadyDone), outcome);
      return false;
    case ClaimResult::kFailed:
      Trace("approval claim of " + pair.identifier + " failed");
      outcome.failed = true;
      return false;
  }
  return false;
}

// With MailApprovalRevers: the verdict is learnt and, with
// MailApprovalRejectRes, the command mail's own recipients get no notice.
void ReversSteps(const CommandMail& mail, const HeldPair& pair, bool approved) {
  const ReceiverSettings& s = Settings();
  if (s.mail_approval_revers == 0) return;
  // The claimed name is used because the rename has already happened and the held name no longer
  // exists.
  LearnApprovalVerdict(mail.first_recipient, pair.files.claimed, approved);
  if (s.mail_approval_reject_res != 0) {
    // Two lines and no recipient remain. This must come before Approve reads the envelope for its
    // notice, which then goes to the other approvers alone.
    common::PublishRcpLines(mail.rcp, {common::MessageIdLine(pair.identifier), common::ReturnPathLine("")});
  }
}

// Queues a notice under the identifier's name for the recipients of
// `head` (an envelope's lines) and the approvers other than the actor.
void QueueNotice(const CommandMail& mail, const HeldPair& pair, const fs::path& notice,
                 const std::vector<std::string>& head) {
  std::vector<std::string> lines = head;
  for (const std::string& a : SplitAddressList(pair.id.approvers)) {
    if (!EqualNoCase(a, mail.actor)) lines.push_back(common::RecipientLine(a));
  }
  const fs::path rcp = TempWorkFile(pair.identifier, ".RC$");
  // An envelope starts with the message ID and return path lines, so two lines or fewer mean
  // nobody to write to. If the actor is the sole approver and the head has no recipients, the size
  // is 2 and both files are removed. A notice that cannot be queued is dropped without failing the
  // command.
  if (lines.size() <= 2 || !common::PublishRcpLines(rcp, lines) ||
      HandOffToQueue(ReceiverHandoffConfig(), {{notice, rcp, pair.identifier}}) != HandoffResult::kQueued) {
    Remove(notice);
    Remove(rcp);
  }
}

void WriteLog(const CommandMail& mail, const HeldPair& pair, bool approved) {
  const ReceiverSettings& s = Settings();
  if (s.mail_approval_log == 0) return;
  ApprovalLogEntry entry;
  entry.approval = approved;
  entry.revers = s.mail_approval_revers != 0;
  entry.detailed = s.mail_approval_log_level != 0;
  entry.actor = mail.actor;
  entry.client_address = mail.client_address;
  entry.identifier = pair.identifier;
  common::EnvelopeFile held;
  // The recipients come from the held envelope, so the log has to be written before the claim is
  // settled as done, which deletes that file.
  common::ReadEnvelopeFile(pair.files.envelope, held, common::EnvelopeReading::kAsWritten);
  entry.recipients = held.recipients;
  WriteApprovalLog(ApprovalFolder(), entry);
}

ApprovalNotice NoticeOf(const CommandMail& mail, NoticeKind kind) {
  ApprovalNotice notice;
  notice.kind = kind;
  notice.actor = mail.actor;
  notice.html = Settings().mail_approval_html != 0;
  notice.date_text = common::MakeRfc822Date();
  notice.command_mail = mail.msg;
  return notice;
}

void Approve(const CommandMail& mail, const std::string& argument, ApprovalOutcome& outcome) {
  HeldPair pair;
  if (!PermittedIdentifier(mail, argument, pair) || !Claim(mail, pair, outcome)) return;
  std::vector<std::string> held_lines;
  // Checked before anything is learnt or sent: without these two lines the released message would
  // have no usable envelope.
  if (!common::ReadRcpLines(pair.files.envelope, held_lines) || held_lines.size() < 2) {
    outcome.failed = true;
    return;
  }
  ReversSteps(mail, pair, /*approved=*/true);

  // The notice goes to the command mail's recipients and the other
  // approvers, queued at once under the identifier's name.
  ApprovalNotice notice = NoticeOf(mail, NoticeKind::kApproved);
  notice.held_message = pair.files.claimed;
  const fs::path notice_file = TempWorkFile(pair.identifier, ".MS$");
  std::vector<std::string> notice_head;
  common::ReadRcpLines(mail.rcp, notice_head);
  // The notice is built from the command mail, so it must be written before the released message
  // overwrites mail.msg below.
  if (WriteApprovalNotice(notice_file, notice)) {
    QueueNotice(mail, pair, notice_file, notice_head);
  }

  // The temp pair becomes the released message for the held recipients.
  if (!RestampHeldMessage(pair.files.claimed, mail.msg) || !common::PublishRcpLines(mail.rcp, held_lines)) {
    outcome.failed = true;
    return;
  }
  WriteLog(mail, pair, /*approved=*/true);
  outcome.command_replaced = true;
}

void Reject(const CommandMail& mail, const std::string& argument, ApprovalOutcome& outcome) {
  HeldPair pair;
  if (!PermittedIdentifier(mail, argument, pair) || !Claim(mail, pair, outcome)) return;
  ReversSteps(mail, pair, /*approved=*/false);
  ApprovalNotice notice = NoticeOf(mail, NoticeKind::kRejected);
  notice.held_message = pair.files.claimed;
  // Unlike an approval, the command mail itself becomes the notice here and keeps its envelope, so
  // its recipients learn of the rejection unless ReversSteps has removed them.
  if (!WriteApprovalNotice(mail.msg, notice)) {
    outcome.failed = true;
    return;
  }
  if (SplitAddressList(pair.id.approvers).size() > 1) {
    const fs::path copy = TempWorkFile(pair.identifier, ".MS$");
    std::vector<std::string> lines;
    common::ReadRcpLines(mail.rcp, lines);
    std::error_code ec;
    if (fs::copy_file(mail.msg, copy, fs::copy_options::overwrite_existing, ec)) {
      // The head carries no recipients, because those of the command mail already get the notice
      // through mail.msg; QueueNotice adds the approvers other than the actor.
      QueueNotice(mail, pair, copy,
                  {lines.empty() ? std::string() : lines.front(), common::ReturnPathLine(mail.actor)});
    }
  }
  WriteLog(mail, pair, /*approved=*/false);
  outcome.command_replaced = true;
}

// The held messages a list command names: every one, or the one its
// identifier names.
std::vector<WaitListItem> HeldItems(std::string_view argument,
                                    bool (*wanted)(const CommandMail&, const ParsedIdentifier&,
                                                   const WaitListItem&),
                                    const CommandMail& mail) {
  std::vector<std::string> identifiers;
  if (argument.empty()) {
    identifiers = ListHeldIdentifiers(ApprovalFolder());
  } else {
    identifiers.emplace_back(argument);
  }
  std::vector<WaitListItem> items;
  for (const std::string& identifier : identifiers) {
    ParsedIdentifier id;
    if (!ParseApprovalIdentifier(identifier, Separator(), id)) continue;
    const HeldFiles files = HeldFilesOf(ApprovalFolder(), identifier);
    common::EnvelopeFile envelope;
    // A message claimed or settled since the listing has lost its held name and is passed over, as
    // is one whose envelope cannot be read. A single identifier named by the actor goes through
    // the same checks, so the result may be empty.
    if (!fs::exists(files.message) ||
        !common::ReadEnvelopeFile(files.envelope, envelope, common::EnvelopeReading::kAsWritten)) {
      continue;
    }
    WaitListItem item;
    item.identifier = identifier;
    item.message = files.message;
    item.sender = common::SenderOf(envelope.return_path_line);
    item.recipients = std::move(envelope.recipients);
    if (wanted(mail, id, item)) items.push_back(std::move(item));
  }
  return items;
}

bool AwaitsActor(const CommandMail& mail, const ParsedIdentifier& id, const WaitListItem&) {
  // Being a manager does not count here: managers may decide on any message, but the wait list
  // shows just those that name the actor as approver.
  return ListHoldsAddress(id.approvers, mail.actor);
}

bool SentByActor(const CommandMail& mail, const ParsedIdentifier&, const WaitListItem& item) {
  return EqualNoCase(item.sender, mail.actor);
}

void ListHeld(const CommandMail& mail, const std::string& argument, NoticeKind kind,
              ApprovalOutcome& outcome) {
  ParsedIdentifier id;
  // The parsed identifier is not used further; this check makes a malformed argument leave the
  // command mail as it is, instead of answering with an empty list.
  if (!argument.empty() && !ParseApprovalIdentifier(argument, Separator(), id)) return;
  const ReceiverSettings& s = Settings();
  ApprovalNotice notice = NoticeOf(mail, kind);
  if (kind == NoticeKind::kWaitList) {
    const std::vector<WaitListItem> items = HeldItems(argument, AwaitsActor, mail);
    WaitListSettings list;
    list.html = notice.html;
    list.code_page = s.mail_approval_codepage;
    list.mailto_separator = s.mail_approval_mail_to.empty() ? '?' : s.mail_approval_mail_to[0];
    list.approval_domain = s.mail_approval_domain;
    list.revers = s.mail_approval_revers != 0;
    list.is_local = IsLocal;
    notice.list = WaitListText(items, list);
    // When the actor asked for one message by name and may see it, the notice also gets the
    // message itself; a general list does not, even if it has a single entry.
    if (!argument.empty() && items.size() == 1) notice.held_message = items.front().message;
  } else {
    for (const WaitListItem& item : HeldItems(argument, SentByActor, mail)) {
      notice.attached.push_back(item.message);
    }
  }
  if (!WriteApprovalNotice(mail.msg, notice) || !EnvelopeToActor(mail, {})) {
    outcome.failed = true;
    return;
  }
  outcome.command_replaced = true;
}

void LogCommand(const CommandMail& mail, const std::string& argument, bool send, ApprovalOutcome& outcome) {
  // An empty argument is let through to ApprovalLogFiles as it is. Anything else that is no log
  // date ends the command before the manager check, so it gets no answer.
  if (!argument.empty() && !IsLogDate(argument)) return;
  if (!IsManager(mail.actor)) {
    ShortNotice(mail, NoticeOf(CommandNoticeKind::kManagersOnly), outcome);
    return;
  }
  CommandNotice notice;
  notice.log_files = ApprovalLogFiles(ApprovalFolder(), argument);
  if (send) {
    notice.kind = CommandNoticeKind::kLogSent;
  } else {
    notice.kind = CommandNoticeKind::kLogDeleted;
    std::vector<fs::path> deleted;
    for (const fs::path& file : notice.log_files) {
      std::error_code ec;
      // remove returns false both for an error and for a file already gone, so the notice lists
      // just the files this command deleted itself.
      if (fs::remove(file, ec)) deleted.push_back(file);
    }
    notice.log_files = std::move(deleted);
  }
  ShortNotice(mail, notice, outcome);
}

ProxyLookup Lookup(const CommandMail& mail) {
  const ReceiverSettings& s = Settings();
  ProxyLookup lookup;
  lookup.mailbox = &s.mailbox;
  lookup.local_address = mail.local_address;
  lookup.depth = s.mail_approval_depath;
  return lookup;
}

void SetProxy(const CommandMail& mail, const std::string& argument, ApprovalOutcome& outcome) {
  if (mail.actor_folder.empty()) return;
  std::string proxy = argument;
  // An argument in the subject takes precedence over the recipients. If the first recipient is the
  // actor, `proxy` stays empty, which means clearing it.
  if (Settings().set_proxy_user_type != 0 && argument.empty()) {
    // The command mail's recipients choose: another first recipient
    // becomes the proxy; the actor first with a second one clears it.
    const std::string first = common::AddressInAngles(common::CutAtLineEnd(mail.first_recipient));
    if (!first.empty() && !EqualNoCase(first, mail.actor)) proxy = first;
  }
  const ProxyLookup lookup = Lookup(mail);
  // An empty proxy skips these checks, as it is a request to clear. Naming oneself is refused, so
  // a proxy cannot point straight back at its owner.
  if (!proxy.empty() && (EqualNoCase(proxy, mail.actor) || !IsLocalAccount(proxy, mail.local_address))) {
    // No such proxy: the actor is told what stands.
    Trace("setproxyuser_ of " + mail.actor + ": '" + proxy + "' is no local account");
    ShortNotice(mail, NoticeOf(CommandNoticeKind::kProxyReport, ReadProxyUser(mail.actor_folder)), outcome);
    return;
  }
  std::vector<std::string> former;
  if (!SetProxyApprover(lookup, mail.actor_folder, proxy, former)) {
    outcome.failed = true;
    return;
  }
  // Whoever is affected hears of it along with the actor: setting b writes to the actor and b,
  // clearing writes to the actor and those former proxies that are still local accounts.
  std::vector<std::string> others;
  if (!proxy.empty()) {
    others.push_back(proxy);
  } else {
    for (const std::string& f : former) {
      if (IsLocalAccount(f, mail.local_address)) others.push_back(f);
    }
  }
  ShortNotice(mail, NoticeOf(CommandNoticeKind::kProxySet, proxy), outcome, others);
}

void GetProxy(const CommandMail& mail, ApprovalOutcome& outcome) {
  std::string proxy = ResolveProxyApprover(Lookup(mail), mail.actor);
  // A result equal to the actor means that nobody stands in, and it is reported as an empty proxy.
  if (EqualNoCase(proxy, mail.actor)) proxy.clear();
  ShortNotice(mail, NoticeOf(CommandNoticeKind::kProxyReport, proxy), outcome);
}

// A learnt address must stand in a rule file as itself: no wildcard, no
// field separator, nothing a line could break on.
bool LearnableAddress(std::string_view address) {
  return !address.empty() && std::none_of(address.begin(), address.end(), [](char c) {
    // The cast keeps bytes above 0x7F from turning negative where char is signed, which would make
    // them look like control characters. The comparison itself covers space, tab, CR and LF.
    return static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '*' || c == ',' || c == ':';
  });
}

fs::path ProgramFile(const std::string& name) {
  const fs::path path(name);
  return path.is_absolute() ? path : fs::path(Settings().program_folder) / path;
}

// Rule files end their lines with CR LF; one write appends a line whole.
void AppendRuleLine(const fs::path& file, const std::string& line) {
  platform::AppendLogLine(file, line + "\r");
}

}  // namespace

bool IsLocalAccount(std::string_view address, std::string_view local_address) {
  const std::size_t at = address.find('@');
  // The cheap tests come first: an address without "@" or outside the local domains is refused
  // before the account source is asked.
  if (at == std::string_view::npos || !IsLocal(address)) return false;
  const AccountSources src = ReceiverAccounts();
  const std::string user(address.substr(0, at));
  const std::string domain = platform::LowerCopy(address.substr(at + 1));
  // The name comes from mail text, so it is checked before it reaches the account look-up.
  if (common::UsableAccountName(user) == 0) return false;
  const common::MailUser u = common::LookUpMailUser(src, user, domain, local_address);
  return u.rc == common::kAccountFound && u.mail_group &&
         common::MailUserServesDomain(src, u, user, domain, local_address, nullptr);
}

void LearnApprovalVerdict(std::string_view address, const fs::path& held_message, bool approved) {
  const ReceiverSettings& s = Settings();
  const std::string sender = common::AddressInAngles(common::CutAtLineEnd(address));
  if (!sender.empty() && !IsLocal(sender)) {
    if (LearnableAddress(sender)) {
      AppendRuleLine(ProgramFile(approved ? s.reciver_permit_white_file : s.reciver_permit_black_file),
                     sender + (approved ? ":0" : ":-1"));
    } else {
      Trace("approval learning: '" + sender + "' cannot stand in a rule file");
    }
  }
  HeaderScan scan;
  ScanMessageHeader(held_message, false, scan);
  const std::string subject = SubjectForMatching(scan.subject);
  if (subject.empty()) return;
  // Escaping comes before the leading "*" is added, so that star stays a wildcard while one in the
  // subject stands for itself.
  AppendRuleLine(ProgramFile(approved ? s.reciver_permit_white_word_file : s.reciver_permit_black_word_file),
                 "*" + common::EscapeWildcard(subject));
}

void MailToApproval(const CommandMail& mail, ApprovalOutcome& outcome) {
  // Permission checks in the handlers compare mail.actor with approvers and managers, which means
  // something only for an authenticated sender.
  if (!mail.authenticated || mail.actor.empty()) return;
  std::string decoded;
  std::string prefix;
  // The subject may be MIME-encoded, so it is decoded before the command is looked for.
  common::DecodeMimeHeader(decoded, kDecodedCommand, mail.subject, prefix);
  const ParsedCommand command = ParseApprovalCommand(decoded, Settings().mail_approval_log != 0);
  switch (command.command) {
    case ApprovalCommand::kNone:
      return;
    case ApprovalCommand::kApproval:
      return Approve(mail, command.argument, outcome);
    case ApprovalCommand::kReject:
      return Reject(mail, command.argument, outcome);
    case ApprovalCommand::kWaitList:
      return ListHeld(mail, command.argument, NoticeKind::kWaitList, outcome);
    case ApprovalCommand::kWaitMail:
      return ListHeld(mail, command.argument, NoticeKind::kHeldMail, outcome);
    case ApprovalCommand::kGetLog:
      return LogCommand(mail, command.argument, true, outcome);
    case ApprovalCommand::kDelLog:
      return LogCommand(mail, command.argument, false, outcome);
    case ApprovalCommand::kSetProxy:
      return SetProxy(mail, command.argument, outcome);
    case ApprovalCommand::kGetProxy:
      return GetProxy(mail, outcome);
  }
}

}  // namespace orvel::receiver
