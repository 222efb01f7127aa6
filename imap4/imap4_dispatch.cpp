// The command dispatcher: one constant table of command words, the states
// in which each is a command, and its handler; the reply forms every
// handler shares; the access log of each command.
#include <ctime>
#include <utility>

#include "common/accounts/secret_text.h"
#include "common/mailtext/client_text.h"
#include "common/service/service_state.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/session_updates.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace {

using Handler = int (*)(ClientContext&);

// What the dispatcher does once the reply is sent.
enum class AfterReply {
  kNone,
  kStartTls,  // the TLS handshake, when the handler accepted STARTTLS
};

constexpr unsigned kAnyState = ~0u;
constexpr unsigned kAuthenticatedOrSelected = (1u << kStateAuthenticated) | (1u << kStateSelected);
constexpr unsigned kSelectedOnly = 1u << kStateSelected;

struct Imap4Command {
  std::string_view word;
  bool needs_arguments;                       // without arguments: the unknown reply
  bool (*offered)(const ClientContext& ctx);  // nullptr: always; false: an unknown word
  unsigned states;  // bit per state in which it is a command; other states: "Command unrecognized"
  Handler handler;
  AfterReply after;
};

bool StartTlsCommandOffered(const ClientContext& ctx) {
  return Settings().used_starttls != 0 || ctx.cert_by_address != 0;
}

bool IdleCommandOffered(const ClientContext&) { return Settings().idle_cmd != 0; }

// In the order the words are tested. STARTTLS, LOGIN, AUTHENTICATE and IDLE judge
// their states themselves, with replies of their own.
constexpr Imap4Command kImap4Commands[] = {
    {"STARTTLS", false, StartTlsCommandOffered, kAnyState, Imap4StartTls, AfterReply::kStartTls},
    {"CAPABILITY", false, nullptr, kAnyState, Imap4Capability, AfterReply::kNone},
    {"NOOP", false, nullptr, kAnyState, Imap4Noop, AfterReply::kNone},
    {"LOGOUT", false, nullptr, kAnyState, Imap4Logout, AfterReply::kNone},
    {"AUTHENTICATE", false, nullptr, kAnyState, Imap4Authenticate, AfterReply::kNone},
    {"LOGIN", true, nullptr, kAnyState, Imap4Login, AfterReply::kNone},
    {"NAMESPACE", false, nullptr, kAuthenticatedOrSelected, Imap4Namespace, AfterReply::kNone},
    {"IDLE", false, IdleCommandOffered, kAnyState, Imap4Idle, AfterReply::kNone},
    {"CHECK", false, nullptr, kSelectedOnly, Imap4Check, AfterReply::kNone},
    {"SELECT", true, nullptr, kAuthenticatedOrSelected, Imap4Select, AfterReply::kNone},
    {"EXAMINE", true, nullptr, kAuthenticatedOrSelected, Imap4Examine, AfterReply::kNone},
    {"STATUS", true, nullptr, kAuthenticatedOrSelected, Imap4Status, AfterReply::kNone},
    {"CLOSE", false, nullptr, kSelectedOnly, Imap4Close, AfterReply::kNone},
    {"EXPUNGE", false, nullptr, kSelectedOnly, Imap4Expunge, AfterReply::kNone},
    {"CREATE", true, nullptr, kAuthenticatedOrSelected, Imap4Create, AfterReply::kNone},
    {"DELETE", true, nullptr, kAuthenticatedOrSelected, Imap4Delete, AfterReply::kNone},
    {"RENAME", true, nullptr, kAuthenticatedOrSelected, Imap4Rename, AfterReply::kNone},
    {"LIST", true, nullptr, kAuthenticatedOrSelected, Imap4List, AfterReply::kNone},
    {"LSUB", true, nullptr, kAuthenticatedOrSelected, Imap4List, AfterReply::kNone},
    {"SUBSCRIBE", true, nullptr, kAuthenticatedOrSelected, Imap4Subscribe, AfterReply::kNone},
    {"UNSUBSCRIBE", true, nullptr, kAuthenticatedOrSelected, Imap4Unsubscribe, AfterReply::kNone},
    {"FETCH", false, nullptr, kAnyState, Imap4Fetch, AfterReply::kNone},
    {"STORE", false, nullptr, kSelectedOnly, Imap4Store, AfterReply::kNone},
    {"SEARCH", true, nullptr, kSelectedOnly, Imap4Search, AfterReply::kNone},
    {"UID", false, nullptr, kSelectedOnly, Imap4Uid, AfterReply::kNone},
    {"APPEND", true, nullptr, kAuthenticatedOrSelected, Imap4Append, AfterReply::kNone},
    {"COPY", true, nullptr, kSelectedOnly, Imap4Copy, AfterReply::kNone},
};

// The commands the UID prefix hands on, each once it is in the table
// (EXPUNGE: UID EXPUNGE of UIDPLUS).
constexpr std::string_view kUidCommands[] = {"COPY", "FETCH", "STORE", "SEARCH", "EXPUNGE"};

const Imap4Command* FindCommand(const ClientContext& ctx) {
  if (!ctx.line.command) return nullptr;
  for (const Imap4Command& command : kImap4Commands) {
    if (!CommandIs(*ctx.line.command, command.word)) continue;
    if (command.offered != nullptr && !command.offered(ctx)) return nullptr;
    if (command.needs_arguments && !ctx.line.arguments) return nullptr;
    return &command;
  }
  return nullptr;
}

bool TakenInState(const Imap4Command& command, int state) {
  return state >= 0 && state < 32 && (command.states & (1u << state)) != 0;
}

int RunCommand(ClientContext& ctx, const Imap4Command* command) {
  if (command == nullptr) {
    ctx.reply = UnknownReply(ctx);
    return 1;
  }
  if (ctx.input.bad_literal) {
    // The announcement's size was no number: nothing was asked for, and
    // the command goes no further.
    ctx.reply = IllegalArgumentReply(ctx);
    return 1;
  }
  if (!TakenInState(*command, ctx.state)) {
    ctx.reply = WrongStateReply(ctx);
    return 1;
  }
  return command->handler(ctx);
}

// A tag that is itself unusable cannot tag the reply: tags are 7-bit text.
bool UsableTag(const std::string& tag) {
  return !tag.empty() && !common::HasControlCharacter(tag) && !common::HasEightBitByte(tag);
}

int RefuseControlCharacters(ClientContext& ctx) {
  const std::string tag = UsableTag(ctx.line.tag) ? ctx.line.tag : std::string("*");
  ctx.reply = tag + " BAD Control character in command\r\n";
  return 1;
}

int RefuseTag(ClientContext& ctx) {
  ctx.reply = "* BAD Invalid tag\r\n";
  return 1;
}

}  // namespace

int Imap4Uid(ClientContext& ctx) {
  // The first word of the arguments becomes the command; the replies name it.
  const std::string arguments = ctx.line.arguments.value_or("");
  const std::size_t blank = arguments.find(' ');
  const std::string word = arguments.substr(0, blank);
  const Imap4Command* found = nullptr;
  for (const std::string_view uid_command : kUidCommands) {
    if (!CommandIs(word, uid_command)) continue;
    for (const Imap4Command& command : kImap4Commands) {
      if (command.word == uid_command) found = &command;
    }
  }
  if (found == nullptr) {
    ctx.reply = ctx.line.tag + " BAD illegal argument.(" +
                (word.empty() ? std::string("NULL") : common::EscapeForReply(platform::UpperCopy(word))) +
                ")\r\n";
    return 1;
  }
  if (found->needs_arguments && blank == std::string::npos) {
    ctx.reply = ctx.line.tag + " BAD illegal argument.(" + platform::UpperCopy(word) + ")\r\n";
    return 1;
  }
  ctx.line.command = word;
  if (blank == std::string::npos) {
    ctx.line.arguments.reset();
    ctx.line.arguments_begin = ctx.line.arguments_end;
  } else {
    ctx.line.arguments = arguments.substr(blank + 1);
    ctx.line.arguments_begin += blank + 1;
  }
  ctx.uid_mode = true;
  return found->handler(ctx);
}

const std::string& CommandWord(const ClientContext& ctx) {
  static const std::string kNone;
  return ctx.line.command ? *ctx.line.command : kNone;
}

std::string CompletedReply(const ClientContext& ctx) {
  return ctx.line.tag + " OK " + CommandWord(ctx) + " completed\r\n";
}

std::string WrongStateReply(const ClientContext& ctx) {
  return ctx.line.tag + " NO Command unrecognized: " + CommandWord(ctx) + "\r\n";
}

std::string IllegalArgumentReply(const ClientContext& ctx) {
  return ctx.line.tag + " BAD " + CommandWord(ctx) + " illegal argument\r\n";
}

std::string UnknownReply(const ClientContext& ctx) {
  const std::string word =
      ctx.line.command ? common::EscapeForReply(platform::UpperCopy(*ctx.line.command)) : std::string("NULL");
  if (ctx.line.arguments) return ctx.line.tag + " BAD unkown command.(" + word + ")\r\n";
  return ctx.line.tag + " BAD illegal argument.(" + word + ")\r\n";
}

bool StartTlsOffered(const ClientContext& ctx) { return !ctx.tls_active && StartTlsCommandOffered(ctx); }

void LogCommand(const ClientContext& ctx, std::string_view result) {
  WriteImap4Log(ctx.user, ctx.client_address_text, CommandWord(ctx), LoggedArguments(ctx.input, ctx.line),
                result);
}

static int DispatchCommand(ClientContext& ctx) {
  ctx.reply.clear();
  ctx.uid_mode = false;
  // Commands sent ahead by a client that has gone since are work for
  // nobody.
  if (ctx.input.pipelined && ClientGone(ctx)) return 0;
  // A command with a NUL or a control character in it is no command at
  // all: no handler sees it and nothing changes.
  const bool refused = HoldsControlCharacter(ctx.input);
  // Nor is one whose tag could not be echoed as the client sent it.
  const bool bad_tag = !refused && !ctx.line.tag.empty() && !UsableTag(ctx.line.tag);
  const Imap4Command* command = refused || bad_tag ? nullptr : FindCommand(ctx);
  if (ctx.line.command) {
    const std::string& word = *ctx.line.command;
    if (!CommandIs(word, "NOOP")) ctx.last_activity = std::time(nullptr);
    // LOGIN and AUTHENTICATE log themselves, with their outcome.
    const bool logs_itself = CommandIs(word, "LOGIN") || CommandIs(word, "AUTHENTICATE");
    if (!logs_itself) {
      LogCommand(ctx, "");
    } else if (refused || bad_tag) {
      LogCommand(ctx, kLogFailed);
      // Its text may hold a password that no handler will forget.
      common::WipeSecret(ctx.input.text);
      if (ctx.line.arguments) common::WipeSecret(*ctx.line.arguments);
    }
  }
  const int result = refused   ? RefuseControlCharacters(ctx)
                     : bad_tag ? RefuseTag(ctx)
                               : RunCommand(ctx, command);
  // What other sessions handed over goes out before the tagged reply.
  if (result != 0 && !ctx.end_session) ctx.reply.insert(0, TakeUpdates(ctx));

  // A reply that cannot reach the client ends the session.
  if (!ctx.reply.empty() && put_reply(ctx, true, true) == 0) ctx.end_session = true;

  if (command != nullptr && command->after == AfterReply::kStartTls && ctx.start_tls_after_reply) {
    ctx.start_tls_after_reply = false;
    // What the client sent behind STARTTLS came before the handshake.
    ctx.reader.DiscardPending();
    // A failed handshake leaves the stream in no known state: the session
    // ends.
    if (!StartSessionTls(ctx)) return 0;
    // What was learnt before the handshake is forgotten.
    ctx.user.clear();
  }
  if (ctx.end_session) return 0;
  // The handler's last reply (LOGOUT's OK, the lock-out's NO) must not be
  // lost to an abortive close.
  if (result == 0) ctx.close_gracefully = true;
  return result;
}

int Imap4Dispatch(ClientContext& ctx) {
  int result = DispatchCommand(ctx);
  // A handler that read the next command itself (the one that ended an
  // IDLE) leaves it to be handled here, as if just read.
  while (result != 0 && std::exchange(ctx.dispatch_again, false)) result = DispatchCommand(ctx);
  return result;
}

}  // namespace orvel::imap4
