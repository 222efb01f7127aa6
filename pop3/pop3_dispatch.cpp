// The command dispatcher and the small commands: CAPA, NOOP, QUIT, STLS and
// the reply to an unknown command.
#include <cstdio>

#include "common/mailtext/client_text.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "platform/files/folder_lookup.h"
#include "pop3/command_parse.h"
#include "pop3/pop3_log.h"
#include "pop3/pop3_session.h"
#include "pop3/pop3_settings.h"
#include "pop3/session_tls.h"

namespace orvel::pop3 {

namespace {

using Handler = int (*)(ClientContext&);

// Which text the unknown-command reply quotes when a verb comes in a state
// where it is not taken.
enum class Echo { kVerb, kLine };

// What the dispatcher does once the reply is sent.
enum class AfterReply {
  kNone,
  kStartTls,  // the TLS handshake, when the handler accepted STLS
};

constexpr unsigned kAnyState = ~0u;
constexpr unsigned kTransactionOnly = 1u << kStateTransaction;

struct Pop3Command {
  std::string_view verb;
  bool (*offered)(const ClientContext& ctx);  // nullptr: always; else an unknown verb when false
  unsigned states;                            // bit per session state in which the handler runs
  Echo echo;                                  // what the refusal quotes in the other states
  Handler handler;
  AfterReply after;
};

bool StlsCommandOffered(const ClientContext& ctx) {
  return Settings().used_starttls != 0 || ctx.cert_by_address != 0;
}
bool AuthOffered(const ClientContext&) { return Settings().auth != 0; }
bool ApopOffered(const ClientContext&) { return Settings().apop_enable != 0; }

// In the order the verbs are tested. The login commands judge their states
// themselves.
constexpr Pop3Command kPop3Commands[] = {
    {"STLS", StlsCommandOffered, kAnyState, Echo::kVerb, Pop3Stls, AfterReply::kStartTls},
    {"CAPA", nullptr, kAnyState, Echo::kVerb, Pop3Capa, AfterReply::kNone},
    {"USER", nullptr, kAnyState, Echo::kVerb, Pop3User, AfterReply::kNone},
    {"PASS", nullptr, kAnyState, Echo::kVerb, Pop3Pass, AfterReply::kNone},
    {"AUTH", AuthOffered, kAnyState, Echo::kVerb, Pop3Auth, AfterReply::kNone},
    {"APOP", ApopOffered, kAnyState, Echo::kVerb, Pop3Apop, AfterReply::kNone},
    {"STAT", nullptr, kTransactionOnly, Echo::kVerb, Pop3Stat, AfterReply::kNone},
    {"LIST", nullptr, kTransactionOnly, Echo::kLine, Pop3List, AfterReply::kNone},
    {"RETR", nullptr, kTransactionOnly, Echo::kLine, Pop3Retr, AfterReply::kNone},
    {"DELE", nullptr, kTransactionOnly, Echo::kLine, Pop3Dele, AfterReply::kNone},
    {"NOOP", nullptr, kTransactionOnly, Echo::kLine, Pop3Noop, AfterReply::kNone},
    {"LAST", nullptr, kTransactionOnly, Echo::kVerb, Pop3Last, AfterReply::kNone},
    {"RSET", nullptr, kTransactionOnly, Echo::kLine, Pop3Rset, AfterReply::kNone},
    {"TOP", nullptr, kTransactionOnly, Echo::kLine, Pop3Top, AfterReply::kNone},
    {"UIDL", nullptr, kTransactionOnly, Echo::kVerb, Pop3Uidl, AfterReply::kNone},
    {"QUIT", nullptr, kAnyState, Echo::kVerb, Pop3Quit, AfterReply::kNone},
};

bool VerbIs(std::string_view verb, std::string_view name) { return platform::NameEqualNoCase(verb, name); }

const Pop3Command* FindCommand(const ClientContext& ctx, std::string_view verb) {
  if (verb.empty()) return nullptr;
  for (const Pop3Command& command : kPop3Commands) {
    if (!VerbIs(verb, command.verb)) continue;
    if (command.offered != nullptr && !command.offered(ctx)) return nullptr;
    return &command;
  }
  return nullptr;
}

bool TakenInState(const Pop3Command& command, int state) {
  return state >= 0 && state < 32 && (command.states & (1u << state)) != 0;
}

std::string Hex8(const void* p) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFFFFFFu));
  return text;
}

// Runs the command's handler, or leaves the refusal of a command given in a
// state where it is not taken.
int RunCommand(ClientContext& ctx, const Pop3Command* command) {
  if (command == nullptr) return SendUnknownCommand(ctx);
  if (!TakenInState(*command, ctx.state)) {
    ctx.reply =
        UnknownReply(command->echo == Echo::kVerb ? command->verb : std::string_view(ctx.command_line));
    return 1;
  }
  return command->handler(ctx);
}

int RefuseControlCharacters(ClientContext& ctx) {
  ctx.reply = UnknownReply(UnknownEcho(MaskCommandForLog(ctx.input)));
  return 1;
}

}  // namespace

bool StlsOffered(const ClientContext& ctx) { return !ctx.tls_active && StlsCommandOffered(ctx); }

int Pop3Dispatch(ClientContext& ctx) {
  // The command's trace lines go out together, before each send.
  common::ReceiveLogBatch trace_lines;
  ctx.command_line = std::string(CutAtLineEnd(ctx.input).substr(0, kReceiveBuffer - 1));
  ctx.verb = std::string(CommandVerb(ctx.input));
  ctx.reply.clear();
  ctx.logged = false;
  ctx.accepted_pass = false;
  Pop3Trace(ctx.tag, "(gut_reply) pDirectory=" + Hex8(ctx.directory.get()) +
                         " / pCmd=" + Hex8(ctx.input.data()) + " [" +
                         common::EscapeControlCharacters(MaskCommandForLog(ctx.verb)) + "]");

  // A line with a NUL or a control character in it is no command at all:
  // no handler sees it and nothing changes.
  const bool refused = common::HasControlCharacter(common::WithoutLineEnd(ctx.input));
  const Pop3Command* command = refused ? nullptr : FindCommand(ctx, ctx.verb);
  // The log shows the command as it came, masked.
  const std::string line = ctx.command_line;
  const int result = refused ? RefuseControlCharacters(ctx) : RunCommand(ctx, command);
  if (!ctx.logged) {
    LogCommand(ctx, line, ctx.accepted_pass);
  }
  ctx.command_line.clear();

  Pop3Trace(ctx.tag, "(put_reply) pDirectory=" + Hex8(ctx.directory.get()) +
                         " / pMessages=" + Hex8(ctx.reply.empty() ? nullptr : ctx.reply.data()));
  if (!ctx.reply.empty()) {
    Pop3Trace(ctx.tag,
              "(put_reply) pDirectory=" + Hex8(ctx.directory.get()) + " / pMessages=[" + ctx.reply + "]");
    SendReply(ctx, ctx.reply);
  }

  if (command != nullptr && command->after == AfterReply::kStartTls && ctx.start_tls_after_reply) {
    // A failed handshake leaves the session plain, in state 1.
    ctx.start_tls_after_reply = false;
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
  ctx.reply = "+OK\r\n";
  RefreshMailLock(ctx);
  return 1;
}

int Pop3Stls(ClientContext& ctx) {
  // STLS takes no argument (RFC 2595).
  if (HasArgument(ctx.command_line)) {
    ctx.reply = "-ERR too many arguments for the STLS command\r\n";
    return 1;
  }
  if (ctx.state == kStateGreeted && !ctx.tls_active) {
    ctx.state = kStateAuthorization;
    ctx.start_tls_after_reply = true;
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
      reply = "+OK " + host + " POP3 server signing off (" + std::to_string(ctx.directory->remaining_count) +
              " messages left)\r\n";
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
