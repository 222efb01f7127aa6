// RCPT TO: one recipient into the transaction: the recipient's own relay
// rules, the permit files, the address check and the relay decision, then
// the envelope line.
#include <string>

#include "common/lists/mailing_list.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/mailbox_size.h"
#include "common/mailbox/permit_file.h"
#include "common/mailtext/address_text.h"
#include "common/mailtext/match.h"
#include "common/mailtext/smtp_path.h"
#include "common/service/service_state.h"
#include "common/spool/spool_envelope.h"
#include "platform/text/ascii_case.h"
#include "receiver/address_check.h"
#include "receiver/effect_rules.h"
#include "receiver/message_checks.h"
#include "receiver/receiver_settings.h"
#include "receiver/relay_rules.h"
#include "receiver/smtp_handlers.h"
#include "receiver/smtp_session.h"
#include "receiver/smtp_transaction.h"

namespace orvel::receiver {

using platform::EqualNoCase;

namespace {

constexpr std::size_t kMaxAddress = 259;
constexpr std::string_view kValidRecipient = "550 5.1.1 Please mail to a valid e-mail address.\r\n";

int Reply(ClientContext& ctx, std::string_view text) {
  SetReply(ctx, std::string(text));
  ctx.command_line.clear();
  return 1;
}

// Which address the envelope records: the one the client gave, or the
// address check's rewrite (an alias target) as the alias's route says.
std::string RecordedAddress(const std::string& given, const std::string& working, const std::string& route,
                            bool lgwan, std::string_view client_address) {
  if (working.find('@') == std::string::npos) return given;
  const auto pattern_holds = [&]() {
    return route.size() <= 1 || common::MatchAddressPattern(route.substr(2), client_address) != 0;
  };
  const char digit = route.empty() ? '\0' : route[0];
  if (digit == '1' || (digit == '3' && lgwan)) return pattern_holds() ? working : given;
  if (digit == '0' || (digit == '2' && lgwan)) return given;
  if (given.find('@') != std::string::npos && common::DomainOf(given) != common::DomainOf(working) &&
      pattern_holds()) {
    return working;
  }
  return given;
}

// Leaves a refusal; false, for the check step.
bool Refuse(ClientContext& ctx, std::string_view text) {
  Reply(ctx, text);
  return false;
}

// The refusals that the command line and the session state decide, in the
// order the client meets them. false when RCPT ends here (the reply is
// left).
bool CheckRcpt(ClientContext& ctx, const common::SmtpPath& path) {
  if (!ctx.disk_ok) return Refuse(ctx, DiskFullRefusal());
  if (path.status == common::SmtpPathStatus::kUnrecognized) {
    return Refuse(ctx, common::SmtpPathReply(path));
  }
  if (ctx.state < kStateMail) return Refuse(ctx, "503 5.0.0 Need MAIL before RCPT\r\n");
  if (path.status == common::SmtpPathStatus::kTooLong) {
    return Refuse(ctx, common::SmtpPathReply(path));
  }
  return true;
}

// This recipient's own rules (its mailbox's effect file); the next one
// starts again from the outcome of MAIL. false when RCPT ends here.
bool ApplyRecipientRules(ClientContext& ctx, const std::string& argument, RelayOutcome& relay) {
  MailTransaction& t = ctx.transaction;
  relay = t.relay;
  if (argument.empty()) return Refuse(ctx, kValidRecipient);
  EffectOutcome outcome = ToEffectOutcome(t.relay);
  const int result = CheckEffectRules(ctx, t.sender, t.null_sender, argument, outcome);
  if (result == 0 && outcome.allow == 0) {
    return Refuse(ctx, "550 5.1.7 Please, mail from a valid IP or Domain address.\r\n");
  }
  relay = ToRelayOutcome(outcome);
  relay.relay_by_client = t.relay.relay_by_client;
  return true;
}

// The permit files of the sender's and the recipient's mailboxes; the
// first rule that matched a recipient is the message's approval rule.
// false when RCPT ends here.
bool CheckPermits(ClientContext& ctx, const std::string& argument) {
  const ReceiverSettings& s = Settings();
  MailTransaction& t = ctx.transaction;
  common::PermitMatch match;
  int permitted = 1;
  if (t.sender.find('@') == std::string::npos || common::IsLocalDomain(s.mailbox, t.sender) != 0) {
    permitted = common::CheckPermitFile(s.mailbox, t.sender, argument, common::PermitKind::kSender, match);
  }
  if (permitted != 0 && s.mail_approval_revers != 0 &&
      (t.sender.empty() || common::IsLocalDomain(s.mailbox, t.sender) == 0)) {
    permitted = common::CheckPermitFile(s.mailbox, t.sender, argument, common::PermitKind::kReceiver, match);
  }
  if (permitted == 0) {
    return Refuse(ctx, "550 5.1.1 Please mail to a valid e-mail address. approval filter. '" +
                           common::SmtpQuoted(t.sender) + "' is entry in the blacklist.\r\n");
  }
  // Only a rule that matched this recipient is captured (the fields of a
  // file's last line when nothing matched are no rule of the message).
  if (!t.approval.captured && match.matched && match.number >= 1) {
    t.approval.captured = true;
    t.approval.number = match.number;
    t.approval.extension_list = match.text;
    t.approval.key = match.key;
    t.approval.rest = match.rest;
  }
  return true;
}

// What the address check found for one recipient.
struct RecipientCheck {
  std::string given;     // the address as the client gave it (cut to the longest checked)
  std::string working;   // the check's rewrite (an alias target)
  std::string recorded;  // the address the envelope records
  int found = 0;
  int domain_flag = 0;
  int other_host = 0;
};

// The address check, and a list that wants authentication. false when
// RCPT ends here.
bool CheckRecipientAddress(ClientContext& ctx, const std::string& argument, RecipientCheck& c) {
  c.working = argument.substr(0, kMaxAddress);
  c.given = c.working;
  std::string route;
  int list_flag = 0;
  c.found = CheckAddress(c.working, &route, ctx.local_address_text, &c.domain_flag, &c.other_host, &list_flag,
                         nullptr, &ctx.full_name, ctx.tag);
  c.recorded = RecordedAddress(c.given, c.working, route, Settings().lgwan != 0, ctx.client_address_text);
  ctx.list_flag = list_flag != 0;
  if (ctx.list_flag && !ctx.authenticated) {
    std::string password;
    common::GetListPassword(c.given, password);
    if (!password.empty()) {
      ctx.list_flag = false;
      common::DebugPrint("List Group (%s) is Non-authentication.\n", c.given.c_str());
      return Refuse(ctx, "550 5.7.0 Please, mail after SMTP-authentication.\r\n");
    }
  }
  return true;
}

// The relay decision for this recipient. false when RCPT ends here.
bool CheckRelay(ClientContext& ctx, const RelayOutcome& relay, const RecipientCheck& c) {
  const MailTransaction& t = ctx.transaction;
  RelayFacts facts;
  facts.sender_ok = t.sender_ok;
  facts.sender_domain = t.sender_domain;
  facts.recipient_ok = c.found != 0;
  facts.recipient_domain = c.domain_flag != 0;
  facts.authenticated = ctx.authenticated;
  if (RelayAllowed(facts, relay)) return true;
  if (facts.recipient_domain && !facts.recipient_ok) {
    return Refuse(ctx, "550 5.1.1 <" + common::SmtpQuoted(c.given) + "> ... User unknown.\r\n");
  }
  if (relay.only == 0 && facts.recipient_ok && facts.recipient_domain && facts.sender_domain) {
    return Refuse(ctx, kValidRecipient);
  }
  return Refuse(
      ctx, "550 5.7.1 Sorry " + common::SmtpQuoted(c.given) + ", I don't allow unauthorized relaying.\r\n");
}

// The recipient limit and the mailbox's room, then the milter's word and
// the envelope line of a recipient that passed every check.
int TakeRecipient(ClientContext& ctx, const std::string& argument, const RecipientCheck& c) {
  const ReceiverSettings& s = Settings();
  if (ctx.temp_rcp_path.empty()) return Reply(ctx, kValidRecipient);
  const DWORD maximum = s.rcpt_maximum;
  if (maximum != 0 && static_cast<DWORD>(ctx.recipient_count) >= maximum) {
    return Reply(ctx, "550 5.1.1 Address exceeds a maximum.\r\n");
  }
  if (common::GetMailBoxSize(s.mailbox, c.working, c.domain_flag != 0, c.other_host != 0) == 0) {
    return Reply(ctx, "450 4.2.2 Sorry. e-mail address box is full.\r\n");
  }
  const int prior_state = ctx.state;
  ctx.recipient_count += 1;
  ctx.state = kStateRcpt;
  SetReply(ctx, "250 2.0.0 <" + common::SmtpQuoted(argument) + ">... Recipient ok.\r\n");

  if (s.milter != 0 && MilterRcptTo(ctx, c.recorded) == 0) {
    // The refused recipient still counts against RCPTMaximum; recipients
    // taken before it stay in the transaction.
    ctx.state = prior_state == kStateRcpt ? kStateRcpt : kStateMail;
    ctx.command_line.clear();
    return 1;
  }
  const bool appended = ctx.work.rcp.fd.valid()
                            ? common::AppendRcpRecipients(ctx.work.rcp.fd.get(), {c.recorded})
                            : common::AppendRcpRecipient(ctx.temp_rcp_path, c.recorded);
  if (!appended) {
    ctx.disk_ok = false;
    ctx.recipient_count -= 1;
    ctx.state = prior_state;
    return Reply(ctx, DiskFullRefusal());
  }
  ctx.command_line.clear();
  return 1;
}

// The recipient's rules, permit files, address check and relay decision,
// and its envelope line, for a RCPT that passed CheckRcpt.
int ProceedRcpt(ClientContext& ctx, const std::string& argument) {
  RelayOutcome relay;
  if (!ApplyRecipientRules(ctx, argument, relay)) return 1;
  if (!CheckPermits(ctx, argument)) return 1;
  RecipientCheck check;
  if (!CheckRecipientAddress(ctx, argument, check)) return 1;
  if (!CheckRelay(ctx, relay, check)) return 1;
  return TakeRecipient(ctx, argument, check);
}

}  // namespace

int HandleRcpt(ClientContext& ctx) {
  if (ctx.state == kStateData) {
    ctx.command_line.clear();
    return 1;
  }
  const common::SmtpPath path = common::ParseSmtpPath(ctx.command_line, common::SmtpPathCommand::kRcptTo);
  if (!CheckRcpt(ctx, path)) return 1;
  return ProceedRcpt(ctx, path.address);
}

}  // namespace orvel::receiver
