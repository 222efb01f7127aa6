// The command dispatcher and the small commands: CAPA, NOOP, QUIT, STLS and
// the reply to an unknown command.
#include <cstdio>

#include "common/service_state.h"
#include "platform/files/folder_lookup.h"
#include "pop3/command_parse.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"
#include "pop3/session_tls.h"

namespace orvel::pop3 {

namespace {

using Handler = int (*)(ClientContext&);

bool VerbIs(std::string_view verb, std::string_view name) {
  return platform::NameEqualNoCase(verb, name);
}

std::string Hex8(const void* p) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFFFFFFu));
  return text;
}

Handler ChooseHandler(const ClientContext& ctx, std::string_view verb) {
  const Pop3Settings& s = Settings();
  if (verb.empty()) return SendUnknownCommand;
  if (VerbIs(verb, "STLS") && (s.used_starttls != 0 || ctx.cert_by_address != 0)) return Pop3Stls;
  if (VerbIs(verb, "CAPA")) return Pop3Capa;
  if (VerbIs(verb, "USER")) return Pop3User;
  if (VerbIs(verb, "PASS")) return Pop3Pass;
  if (VerbIs(verb, "AUTH") && s.auth != 0) return Pop3Auth;
  if (VerbIs(verb, "APOP") && s.apop_enable != 0) return Pop3Apop;
  if (VerbIs(verb, "STAT")) return Pop3Stat;
  if (VerbIs(verb, "LIST")) return Pop3List;
  if (VerbIs(verb, "RETR")) return Pop3Retr;
  if (VerbIs(verb, "DELE")) return Pop3Dele;
  if (VerbIs(verb, "NOOP")) return Pop3Noop;
  if (VerbIs(verb, "LAST")) return Pop3Last;
  if (VerbIs(verb, "RSET")) return Pop3Rset;
  if (VerbIs(verb, "TOP")) return Pop3Top;
  if (VerbIs(verb, "UIDL")) return Pop3Uidl;
  if (VerbIs(verb, "QUIT")) return Pop3Quit;
  return SendUnknownCommand;
}

}  // namespace

bool StlsOffered(const ClientContext& ctx) {
  return !ctx.tls_active && (Settings().used_starttls != 0 || ctx.cert_by_address != 0);
}

int Pop3Dispatch(ClientContext& ctx) {
  ctx.command_line = std::string(CutAtLineEnd(ctx.input).substr(0, kReceiveBuffer - 1));
  ctx.verb = std::string(CommandVerb(ctx.input));
  ctx.reply.clear();
  ctx.logged = false;
  ctx.accepted_pass = false;
  Pop3Trace(ctx.tag, "(gut_reply) pDirectory=" + Hex8(ctx.directory.get()) + " / pCmd=" +
                         Hex8(ctx.input.data()) + " [" + MaskCommandForLog(ctx.verb) + "]");

  const Handler handler = ChooseHandler(ctx, ctx.verb);
  // The log shows the command as it came, masked.
  const std::string command = ctx.command_line;
  const int result = handler(ctx);
  if (!ctx.logged) {
    LogCommand(ctx, command, ctx.accepted_pass);
  }
  ctx.command_line.clear();

  Pop3Trace(ctx.tag, "(put_reply) pDirectory=" + Hex8(ctx.directory.get()) + " / pMessages=" +
                         Hex8(ctx.reply.empty() ? nullptr : ctx.reply.data()));
  if (!ctx.reply.empty()) {
    Pop3Trace(ctx.tag, "(put_reply) pDirectory=" + Hex8(ctx.directory.get()) +
                           " / pMessages=[" + ctx.reply + "]");
    SendReply(ctx, ctx.reply);
  }

  if (handler == Pop3Stls && ctx.reply.starts_with("+OK") && !ctx.tls_active &&
      (Settings().used_starttls != 0 || ctx.cert_by_address != 0)) {
    // A failed handshake leaves the session plain, in state 1.
    StartSessionTls(ctx);
  }
  return result;
}

int Pop3Capa(ClientContext& ctx) {
  const Pop3Settings& s = Settings();
  std::string reply = "+OK Capability list follows\r\nTOP\r\nUSER\r\n";
  if (s.auth != 0 && !s.auth_mode.empty()) reply += "SASL " + s.auth_mode + "\r\n";
  reply += StlsOffered(ctx) ? "STLS\r\nUIDL\r\n.\r\n" : "UIDL\r\n.\r\n";
  ctx.reply = std::move(reply);
  return 1;
}

int Pop3Noop(ClientContext& ctx) {
  if (ctx.state != kStateTransaction) {
    ctx.reply = UnknownReply(ctx.command_line);
    return 1;
  }
  ctx.reply = "+OK\r\n";
  RefreshMailLock(ctx);
  return 1;
}

int Pop3Stls(ClientContext& ctx) {
  if (ctx.state == kStateGreeted && !ctx.tls_active) {
    ctx.state = kStateAuthorization;
    ctx.reply = "+OK Begin TLS negotiation\r\n";
  } else {
    ctx.reply = "-ERR Command not permitted when TLS active\r\n";
  }
  return 1;
}

int SendUnknownCommand(ClientContext& ctx) {
  // The echo is the line as the logs show it: a credential sent with a
  // verb that is refused here goes back neither to the client nor the trace.
  ctx.reply = UnknownReply(UnknownEcho(MaskCommandForLog(ctx.command_line)));
  if (ctx.state == kStateTransaction && !ctx.user.empty()) RefreshMailLock(ctx);
  return 1;
}

int Pop3Quit(ClientContext& ctx) {
  const std::string& host = ctx.local_name;
  std::string reply;
  if (ctx.state == kStateTransaction && ctx.directory) {
    // The UPDATE state: the marked messages are deleted now, and only now.
    const int failures = CommitMailDirectory(
        *ctx.directory, [&ctx] { RefreshMailLock(ctx); },
        [&ctx](std::string_view text) { Pop3Trace(ctx.tag, text); });
    if (failures > 0) {
      reply = "-ERR some deleted messages not removed\r\n";
    } else if (ctx.directory->remaining_count != 0) {
      reply = "+OK " + host + " POP3 server signing off (" +
              std::to_string(ctx.directory->remaining_count) + " messages left)\r\n";
    }
  }
  // The deletions are on disk: free the mailbox before the client can see
  // the reply and come back.
  ReleaseMailbox(ctx);
  if (reply.empty()) reply = "+OK " + host + " POP3 server signing off (mailbox empty)\r\n";
  ctx.reply = std::move(reply);
  ctx.state = kStateQuit;
  ctx.quit_given = true;
  return 0;
}

}  // namespace orvel::pop3
