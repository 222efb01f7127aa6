#include "receiver/smtp_session.h"

#include <cerrno>
#include <cstdio>

#include "common/mailtext/client_text.h"
#include "common/mailtext/smtp_path.h"
#include "common/net/line_reader.h"
#include "common/net/socket_errors.h"
#include "common/service/receive_log.h"
#include "common/service/service_state.h"
#include "platform/text/ascii_case.h"
#include "receiver/delivery_wakeup.h"
#include "receiver/message_text.h"
#include "receiver/receiver_settings.h"
#include "receiver/session_tls.h"
#include "receiver/smtp_handlers.h"
#include "receiver/smtp_transaction.h"

namespace orvel::receiver {

using platform::EqualNoCase;

namespace {

constexpr std::string_view kControlCharacterReply = "501 5.5.2 Control character in command\r\n";

void LogReadError(const ClientContext& ctx, const char* other_format, int error) {
  char text[96];
  if (const char* name = common::SocketErrorName(error)) {
    std::snprintf(text, sizeof text, "read() SOCKET_ERROR %s=%d", name, error);
  } else {
    std::snprintf(text, sizeof text, other_format, error);
  }
  common::WriteReceiveLog(ctx.tag, text);
  common::DebugPrint("[%08x] RECV[%08x] ERROR<- [%s]\n", ctx.tag, static_cast<unsigned>(ctx.connection.fd()),
                     text);
}

// After a successful handshake nothing learnt in plain text counts any
// more: the client starts again with EHLO, unauthenticated, without a
// transaction.
void ForgetPlainTextSession(ClientContext& ctx) {
  ForgetTransaction(ctx);
  ctx.state = kStateGreeted;
  ctx.helo_name.clear();
  ctx.authenticated = false;
  ctx.auth_mechanism = -1;
  ctx.auth_user.clear();
  ctx.stored_password.clear();
  ctx.auth_challenge.clear();
  ctx.auth_challenge_base64.clear();
  ctx.from_sec_level = 0;
  ctx.full_name.clear();
}

}  // namespace

std::string CommandVerb(std::string_view line) {
  const std::size_t start = line.find_first_not_of(" \r\n");
  if (start == std::string_view::npos) return {};
  const std::size_t end = line.find_first_of(" \r\n", start);
  return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string LogText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string UnknownCommandReply(std::string_view line) { return common::SmtpUnrecognizedReply(line); }

std::string MaskCredentials(const ClientContext& ctx, std::string_view text) {
  if (ctx.state == kStateAuthPending) return "****";
  const std::string verb = CommandVerb(text);
  std::size_t keep = std::string_view::npos;
  if (EqualNoCase(verb, "AUTH")) {
    // The verb and the mechanism stay; any further text is hidden.
    const std::size_t verb_end = text.find(verb) + verb.size();
    const std::size_t mech = text.find_first_not_of(' ', verb_end);
    if (mech != std::string_view::npos && text[mech] != '\r' && text[mech] != '\n') {
      keep = text.find_first_of(" \r\n", mech);
    }
  } else if (EqualNoCase(verb, "PASS")) {
    keep = text.find(verb) + verb.size();
  }
  if (keep == std::string_view::npos || keep >= text.size()) return std::string(text);
  const std::size_t rest = text.find_first_not_of(" \r\n", keep);
  if (rest == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, keep)) + " ****";
}

int get_reply(ClientContext& ctx, int log_flag) {
  common::LineReaderLimits limits;
  limits.max_bytes = kMaxInput;
  limits.tls_chunk = 2048;
  limits.timeout_seconds = static_cast<int>(Settings().timeout);
  limits.min_data_rate = Settings().min_data_rate;
  limits.cap = ctx.login_deadline;
  int error = 0;
  const common::LineReadResult result = common::ReadCommandLine(ctx.connection, ctx.input, limits, &error);
  switch (result) {
    case common::LineReadResult::kLine:
      if (log_flag != 0) {
        const std::string shown = common::EscapeControlCharacters(LogText(MaskCredentials(ctx, ctx.input)));
        common::WriteReceiveLog(ctx.tag, shown);
        common::DebugPrint("[%08x] RECV[%08x] <- [%s]\n", ctx.tag, static_cast<unsigned>(ctx.connection.fd()),
                           shown.c_str());
      }
      return 1;
    case common::LineReadResult::kClosed:
      if (log_flag != 0 && !ctx.input.empty()) {
        common::WriteReceiveLog(ctx.tag,
                                common::EscapeControlCharacters(LogText(MaskCredentials(ctx, ctx.input))));
      }
      return 0;
    case common::LineReadResult::kOverflow:
      common::WriteReceiveLog(ctx.tag, "get_reply() ERROR = overflow of token.");
      common::DebugPrint("[%08x] %s\n", ctx.tag, "get_reply() ERROR = overflow of token.");
      return 0;
    case common::LineReadResult::kTimeout:
      LogReadError(ctx, "get_reply() SOCKET_ERROR OTHER CODE=%d", error);
      SendTimeoutReply(ctx);
      return 0;
    case common::LineReadResult::kFailed:
      LogReadError(ctx, "get_reply() SOCKET_ERROR OTHER CODE=%d", error);
      return 0;
  }
  return 0;
}

void SendTimeoutReply(ClientContext& ctx) {
  SetReply(ctx, "421 4.4.2 " + ctx.local_name + " Timeout, closing connection.\r\n");
  SendReply(ctx, 1);
}

int SendReply(ClientContext& ctx, int log_flag) {
  errno = 0;
  const bool sent = ctx.connection.Send(ctx.reply);
  if (!sent) {
    const int error = errno;
    char text[96];
    if (const char* name = common::SocketErrorName(error)) {
      std::snprintf(text, sizeof text, "send() SOCKET_ERROR %s=%d", name, error);
    } else {
      std::snprintf(text, sizeof text, "send() SOCKET_ERROR OTHER CODE=%d", error);
    }
    common::WriteReceiveLog(ctx.tag, text);
    common::DebugPrint("[%08x] SEND[%08x] ERROR -> [%s]\n", ctx.tag,
                       static_cast<unsigned>(ctx.connection.fd()), LogText(ctx.reply).c_str());
    return 0;
  }
  if (log_flag != 0) {
    const std::string shown = LogText(ctx.reply);
    common::DebugPrint("[%08x] SEND[%08x] -> [%s]\n", ctx.tag, static_cast<unsigned>(ctx.connection.fd()),
                       shown.c_str());
    common::WriteReceiveLog(ctx.tag, shown);
  }
  return 1;
}

namespace {

// What the dispatcher does once the reply is sent.
enum class AfterReply {
  kNone,
  kStartTls,    // the TLS handshake, when the handler accepted STARTTLS
  kEndSession,  // QUIT: the session ends
};

// A handler's result: 1 goes on, 0 ends the session after the reply,
// kEndWithoutReply ends it at once (the DATA phase broke off).
constexpr int kEndWithoutReply = 2;

constexpr unsigned kAnyState = ~0u;
constexpr unsigned kNotInAuthExchange = ~(1u << kStateAuthPending);

struct SmtpCommand {
  std::string_view verb;
  bool (*offered)(const ClientContext& ctx);  // nullptr: always; else an unknown verb when false
  // Bit per session state in which the verb is a command; in the others
  // (an AUTH answer awaited) the line is the answer.
  unsigned states;
  int (*handler)(ClientContext& ctx);
  AfterReply after;
};

// DATA: the 354 (sent by HandleData), the text, the end of data.
int DataPhase(ClientContext& ctx) {
  if (HandleData(ctx) == 0) return 1;
  if (ReceiveMessageText(ctx) == 0) return kEndWithoutReply;
  if (EndOfData(ctx) != 0) WakeDeliveryAgent("Quit");
  return 1;
}

// In the order the verbs are tested. While an AUTH answer is awaited
// (state 3) every line that is not a command of that state is the answer;
// otherwise an empty or unknown verb gets the unknown-command reply.
constexpr SmtpCommand kSmtpCommands[] = {
    {"STARTTLS", StartTlsOffered, kAnyState, HandleStartTls, AfterReply::kStartTls},
    {"HELO", nullptr, kAnyState, HandleHelo, AfterReply::kNone},
    {"EHLO", nullptr, kAnyState, HandleEhlo, AfterReply::kNone},
    {"AUTH", nullptr, kAnyState, HandleAuth, AfterReply::kNone},
    {"PASS", nullptr, kAnyState, HandleAuthResponse, AfterReply::kNone},
    {"MAIL", nullptr, kNotInAuthExchange, HandleMail, AfterReply::kNone},
    {"RCPT", nullptr, kNotInAuthExchange, HandleRcpt, AfterReply::kNone},
    {"DATA", nullptr, kNotInAuthExchange, DataPhase, AfterReply::kNone},
    {"RSET", nullptr, kNotInAuthExchange, HandleRset, AfterReply::kNone},
    {"VRFY", nullptr, kNotInAuthExchange, HandleVrfy, AfterReply::kNone},
    {"EXPN", nullptr, kNotInAuthExchange, HandleExpn, AfterReply::kNone},
    {"HELP", nullptr, kNotInAuthExchange, HandleHelp, AfterReply::kNone},
    {"NOOP", nullptr, kNotInAuthExchange, HandleNoop, AfterReply::kNone},
    {"QUIT", nullptr, kNotInAuthExchange, HandleQuit, AfterReply::kEndSession},
};

const SmtpCommand* FindCommand(const ClientContext& ctx, std::string_view verb) {
  for (const SmtpCommand& command : kSmtpCommands) {
    if (!EqualNoCase(verb, command.verb)) continue;
    if (command.offered != nullptr && !command.offered(ctx)) return nullptr;
    return &command;
  }
  return nullptr;
}

void StartTlsAfterReply(ClientContext& ctx) {
  if (!ctx.start_tls_after_reply) return;
  ctx.start_tls_after_reply = false;
  if (StartSessionTls(ctx)) {
    ctx.tls_active = true;
    ForgetPlainTextSession(ctx);
  }
}

}  // namespace

int SMTPDispatch(ClientContext& ctx) {
  // A line with a NUL or a control character in it is no command at all:
  // no handler sees it and nothing changes.
  if (common::HasControlCharacter(common::WithoutLineEnd(ctx.input))) {
    ctx.command_line.clear();
    ctx.verb.clear();
    ctx.reply = std::string(kControlCharacterReply);
    SendReply(ctx, 1);
    return 1;
  }
  // The command line is the input, at most 4095 bytes.
  ctx.command_line = ctx.input;
  if (ctx.command_line.size() > kMaxCommandLine) ctx.command_line.resize(kMaxCommandLine);
  ctx.verb = CommandVerb(ctx.command_line);

  const SmtpCommand* command = ctx.verb.empty() ? nullptr : FindCommand(ctx, ctx.verb);
  const bool taken =
      command != nullptr && ctx.state >= 0 && ctx.state < 32 && (command->states & (1u << ctx.state)) != 0;
  if (!taken) command = nullptr;
  int result;
  if (command != nullptr) {
    result = command->handler(ctx);
  } else if (!ctx.verb.empty() && ctx.state == kStateAuthPending) {
    // While an AUTH answer is awaited, a line that is no command then is
    // the answer.
    result = HandleAuthResponse(ctx);
  } else {
    result = HandleUnknown(ctx);
  }
  if (result == kEndWithoutReply) return 0;

  SendReply(ctx, 1);
  // A session that authenticated or began a transaction has logged in: the
  // login deadline no longer applies.
  if (ctx.authenticated ||
      (command != nullptr && command->handler == HandleMail && ctx.state == kStateMail)) {
    ctx.login_deadline.reset();
  }
  // A client that keeps trying recipients the server refuses is guessing
  // addresses: after the limit the session ends.
  if (command != nullptr && command->handler == HandleRcpt && !ctx.reply.starts_with('2')) {
    const std::uint32_t limit = Settings().rcpt_error_limit;
    if (limit != 0 && ++ctx.rcpt_errors >= limit) {
      SetReply(ctx, "421 4.7.0 " + ctx.local_name + " Too many errors, closing connection.\r\n");
      SendReply(ctx, 1);
      return 0;
    }
  }
  const AfterReply after = command != nullptr ? command->after : AfterReply::kNone;
  if (after == AfterReply::kStartTls) StartTlsAfterReply(ctx);
  if (after == AfterReply::kEndSession) return 0;
  return result;
}

}  // namespace orvel::receiver
