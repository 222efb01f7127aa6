// MAIL FROM: checks the sender (AUTH identity, the SPF program, the relay
// rules of effect.dat, the address check), takes the message number and
// creates the envelope file in the temp folder.
#include <algorithm>
#include <filesystem>
#include <string>

#include "common/accounts/password_file.h"
#include "common/lists/alias_lookup.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailtext/smtp_path.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "common/spool/spool_envelope.h"
#include "common/spool/spool_names.h"
#include "platform/text/ascii_case.h"
#include "receiver/accept_log.h"
#include "receiver/address_check.h"
#include "receiver/effect_rules.h"
#include "receiver/message_checks.h"
#include "receiver/message_number.h"
#include "receiver/receiver_settings.h"
#include "receiver/relay_rules.h"
#include "receiver/reply_text.h"
#include "receiver/sender_identity.h"
#include "receiver/smtp_handlers.h"
#include "receiver/smtp_session.h"
#include "receiver/smtp_transaction.h"
#include "receiver/spf_check.h"

namespace orvel::receiver {

using platform::EqualNoCase;

namespace {

constexpr std::size_t kMaxAddress = 259;

constexpr std::string_view kLocalError = kLocalErrorReply;
constexpr std::string_view kValidAddress = "550 5.1.7 Please, mail from a valid e-mail address.\r\n";
constexpr std::string_view kArgumentRequired = "501 5.5.2 Argument required\r\n";

int Reply(ClientContext& ctx, std::string_view text) {
  SetReply(ctx, std::string(text));
  ctx.command_line.clear();
  return 1;
}

// Leaves a refusal; false, for the check steps.
bool Refuse(ClientContext& ctx, std::string_view text) {
  Reply(ctx, text);
  return false;
}

// The address that the sender names for the AUTH identity check: its alias
// target, or the sender itself.
std::string IdentityAddress(const std::string& sender) {
  const std::size_t at = sender.find('@');
  std::string name = sender.substr(0, at);
  const std::string domain = at == std::string::npos ? std::string() : sender.substr(at + 1);
  if (common::GetAliases(name, domain) != 0) return name;
  return sender;
}

// Step 13: a sender without a domain takes the one the address check found.
void CompleteSender(MailTransaction& t) {
  if (t.sender.find('@') != std::string::npos) return;
  const std::size_t at = t.address_copy.rfind('@');
  if (at != std::string::npos) t.sender += t.address_copy.substr(at);
}

bool AuthModeOffered(const std::string& mode) { return !mode.empty() && !EqualNoCase(mode, "no"); }

void PrepareAcceptLogLine(ClientContext& ctx) {
  const std::tm local = LocalTimeNow();
  ctx.session_time = std::chrono::system_clock::now();
  ctx.acceptlog_file = AcceptLogPath(local).string();
  ctx.acceptlog_line = "[" + common::LogTimeStamp(local) + "], (" + ctx.local_name + "), " +
                       ctx.client_host_name + "[" + ctx.client_address_text + "], " + ctx.transaction.sender;
}

void RunSpf(ClientContext& ctx, bool& refused) {
  const ReceiverSettings& s = Settings();
  SpfRequest request;
  request.program = s.domain_auth_spf;
  request.debug = common::DebugMode();
  request.sender = ctx.transaction.sender;
  request.client_address = ctx.client_address_text;
  request.name_server = s.name_server;
  const std::string trace = "start _spawnl(" + SpfTraceText(request) + ")";
  common::DebugPrint("%s\n", trace.c_str());
  refused = SpfRefuses(request);
  if (refused) {
    common::WriteReceiveLog(ctx.tag, "_spawnl() 'Reject (SPF).'");
  } else {
    common::WriteReceiveLog(ctx.tag, trace + "_spawnl() 'Pass (SPF).'");
  }
}

// The refusals that the command line and the session state decide, in the
// order the client meets them. The transaction (and the acceptlog session
// line) starts before the length is judged, so that a refused long sender
// still shows in the session line. false when MAIL ends here (the reply is
// left).
bool CheckMail(ClientContext& ctx, const common::SmtpPath& path) {
  if (!ctx.disk_ok) return Refuse(ctx, DiskFullRefusal());
  if (path.status == common::SmtpPathStatus::kUnrecognized) {
    return Refuse(ctx, common::SmtpPathReply(path));
  }
  if (ctx.state >= kStateMail) return Refuse(ctx, "503 5.5.1 Sender already specified\r\n");
  if (!ctx.authenticated && (Settings().smtp_auth_only == 1 || ctx.auth_mechanism != -1)) {
    return Refuse(ctx, "503 5.0.0 Need AUTH before MAIL\r\n");
  }

  MailTransaction fresh;
  fresh.null_sender = path.null_path;
  fresh.colon_flag = path.colon_before_bracket;
  fresh.sender = path.address.substr(0, kMaxAddress);
  fresh.given_sender = fresh.sender;
  fresh.address_copy = fresh.sender;
  ctx.transaction = std::move(fresh);
  ctx.accepted = false;
  if (ctx.auth_mechanism == -1 && Settings().acceptlog_enabled != 0) PrepareAcceptLogLine(ctx);

  if (path.status == common::SmtpPathStatus::kTooLong) {
    return Refuse(ctx, common::SmtpPathReply(path));
  }
  return true;
}

// The sender check of a sender the rules permit (or accept only when it
// checks out): the first matching global rule tells whether relaying rests
// on the client's address.
void CheckPermittedSender(ClientContext& ctx, SenderPath path) {
  MailTransaction& t = ctx.transaction;
  EffectSubject subject;
  subject.client_address = ctx.client_address_text;
  subject.sender = t.sender;
  subject.null_sender = t.null_sender;
  subject.authenticated = ctx.authenticated;
  t.relay.relay_by_client = FirstMatchIsClientRule(GlobalEffectFile(Settings().program_folder), subject);
  int domain_flag = 0;
  const int ok = CheckAddress(t.address_copy, nullptr, ctx.local_address_text, &domain_flag, nullptr, nullptr,
                              nullptr, &ctx.full_name, ctx.tag);
  CompleteSender(t);
  if (path == SenderPath::kPermitted) {
    t.sender_ok = true;
    t.sender_domain = true;
  } else {
    t.sender_ok = ok != 0;
    t.sender_domain = domain_flag != 0;
    if (ok == 0 && domain_flag == 0) t.accept_anyway = true;
  }
}

// The sender check of a sender no rule decided. A local sender whose
// mailbox has a password must authenticate first. false when MAIL ends
// here.
bool CheckNeutralSender(ClientContext& ctx, const EffectOutcome& outcome) {
  const ReceiverSettings& s = Settings();
  MailTransaction& t = ctx.transaction;
  int domain_flag = 0;
  int alias_flag = 0;
  const int ok = CheckAddress(t.address_copy, nullptr, ctx.local_address_text, &domain_flag, nullptr, nullptr,
                              &alias_flag, &ctx.full_name, ctx.tag);
  CompleteSender(t);
  t.sender_ok = ok != 0;
  t.sender_domain = domain_flag != 0;
  if (s.smtp_auth_only == 2 && AuthModeOffered(s.smtp_auth_mode)) {
    std::string folder;
    common::GetBaseDirectory(s.mailbox, t.address_copy, ctx.local_address_text, folder);
    std::string password;
    std::uint32_t level = static_cast<std::uint32_t>(ctx.from_sec_level);
    const int has_password =
        folder.empty() ? 0
                       : common::GetAuthenticationFile(s.mailbox, folder, t.address_copy, password, level);
    ctx.from_sec_level = static_cast<int>(level);
    if (has_password != 0 && !password.empty() && !ctx.authenticated && ok != 0) {
      return Refuse(ctx, "503 5.0.0 Need EHLO before AUTH\r\n");
    }
  }
  if ((ok != 0 && outcome.only != 0) || (ok == 0 && domain_flag == 0)) {
    t.accept_anyway = true;
  }
  return true;
}

// The relay and acceptance rules and the address check of the sender.
// false when MAIL ends here.
bool CheckSender(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  MailTransaction& t = ctx.transaction;
  t.sender_ok = false;
  EffectOutcome outcome;
  const int result = CheckEffectRules(ctx, t.sender, t.null_sender, {}, outcome);
  t.relay = ToRelayOutcome(outcome);
  const SenderPath path = SenderPathOf(result, outcome);
  switch (path) {
    case SenderPath::kPermitted:
    case SenderPath::kOnly:
      CheckPermittedSender(ctx, path);
      break;
    case SenderPath::kNeutral:
      if (!CheckNeutralSender(ctx, outcome)) return false;
      break;
    case SenderPath::kRefused:
      break;
  }
  if (t.sender_ok || t.accept_anyway) return true;
  if (t.sender_domain && (s.have_domain != 0 || t.sender.find('@') != std::string::npos)) {
    return Refuse(ctx, kValidAddress);
  }
  if (t.relay.allow != 0) return Refuse(ctx, kArgumentRequired);
  return Refuse(ctx, "550 5.1.7 Please, mail from a valid IP or Domain address.\r\n");
}

// The message number and the transaction's work files; the envelope file
// starts with the sender.
int OpenTransaction(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  MailTransaction& t = ctx.transaction;
  if (!TakeMessageNumber(ctx, ReceiverClusterFiles())) return Reply(ctx, kLocalError);
  // What an earlier transaction of the session left (the envelope is made
  // anew below, truncated).
  RemoveSessionFile(ctx.work.msg, ctx.temp_msg_path);
  const std::string base = s.temp_folder + common::MessageName(ctx.msg_number);
  ctx.reset_file = common::SpoolFileName(base, common::kResetExtension);
  ctx.temp_rcp_path = common::EnvelopeFileName(base);
  ctx.temp_msg_path = common::MessageFileName(base);
  const common::RcpCreate made =
      common::CreateRcpFile(ctx.temp_rcp_path, ctx.msg_number, ctx.local_name, t.sender, ctx.work.rcp.fd);
  ctx.work.rcp.made = ctx.work.rcp.fd.valid();
  switch (made) {
    case common::RcpCreate::kCreateFailed:
      // A fault of this machine, not of the sender: the client tries again.
      WarnWorkFolderNotWritable();
      ctx.temp_rcp_path.clear();
      return Reply(ctx, kLocalError);
    case common::RcpCreate::kFlushFailed:
      ctx.disk_ok = false;
      return Reply(ctx, DiskFullRefusal());
    case common::RcpCreate::kOk:
      break;
  }
  ctx.state = kStateMail;
  ctx.recipient_count = 0;
  return Reply(ctx, "250 2.0.0 <" + common::SmtpQuoted(t.given_sender) + ">... Sender ok.\r\n");
}

// The sender's checks, the message number and the envelope file of a MAIL
// that passed CheckMail.
int ProceedMail(ClientContext& ctx) {
  const ReceiverSettings& s = Settings();
  MailTransaction& t = ctx.transaction;

  // The sender must be the authenticated account when its password file
  // asks for it.
  if (ctx.from_sec_level != 0 && !SameAccount(IdentityAddress(t.sender), ctx.auth_user)) {
    return Reply(ctx, kValidAddress);
  }

  if (s.on_spf != 0 && !s.domain_auth_spf.empty()) {
    bool refused = false;
    RunSpf(ctx, refused);
    if (refused) {
      return Reply(ctx, "450 4.7.1 Sorry. mail from a valid IP or Domain address.(SPF_GRAY)\r\n");
    }
  }

  if (!CheckSender(ctx)) return 1;

  if (s.milter != 0 && MilterMailFrom(ctx) == 0) {
    ctx.state = kStateHelo;
    ctx.command_line.clear();
    return 1;
  }
  return OpenTransaction(ctx);
}

}  // namespace

int HandleMail(ClientContext& ctx) {
  if (ctx.state == kStateData) {
    ctx.command_line.clear();
    return 1;
  }
  ctx.transaction.approval = ApprovalRule{};
  const common::SmtpPath path = common::ParseSmtpPath(ctx.command_line, common::SmtpPathCommand::kMailFrom);
  if (!CheckMail(ctx, path)) return 1;
  return ProceedMail(ctx);
}

}  // namespace orvel::receiver
