// The IMAP4 session: reading commands and sending replies on a connection,
// the dispatcher with its command table, and the command handlers.
//
// A handler works on the command in ctx.input / ctx.line, composes its
// tagged reply in ctx.reply (untagged lines it sends itself with put_reply)
// and returns 1 to go on, 0 when the session must end (LOGOUT, a session
// idle too long, a login that locked the client address out). The
// dispatcher sends the tagged reply after the handler.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "imap4/client_context.h"
#include "imap4/folder_lock.h"

namespace orvel::imap4 {

// get_reply: `name` "DISPATCH" reads the next command into ctx.input (the
// client's pipelined commands one after the other, literals requested with
// "+ Ready for additional command text"); any other name (the command that
// asks: "AUTHENTICATE", "APPEND") reads one line into ctx.answer, which is
// never traced. 1 with a command or line; 0 when the connection ended,
// failed, timed out or the input passed its limit. With `trace` a command
// goes to the console and the session trace as the logs may show it.
int get_reply(ClientContext& ctx, bool trace, std::string_view name);

// get_literal_data: the `size` bytes of the literal that the command in
// ctx.input left announced (APPEND's message), handed to `sink` in bounded
// pieces; never traced. 1 when all came; 0 as get_reply.
int get_literal_data(ClientContext& ctx, std::uint64_t size,
                     const std::function<void(std::string_view)>& sink);

// put_reply: moves the reply line into the output queue (sending the queue
// first when both together would pass 0x61fff bytes); with `send_now` the
// queue is sent. 1, or SendReply's result.
int put_reply(ClientContext& ctx, bool send_now, bool trace = true);

// SendReply: sends the whole output queue in one write and empties it.
// 1 sent, 0 failed.
int SendReply(ClientContext& ctx, bool trace = true);

// TraceSent: `text` as sent to the client, to the console (console mode)
// and the session trace. Responses sent untraced because they hold message
// octets are traced through it without them.
void TraceSent(const ClientContext& ctx, const std::string& text);

// Sends `text` at once (greetings, untagged lines, challenges).
int SendText(ClientContext& ctx, std::string_view text, bool trace = true);

// True when the client has closed its connection (or it failed): work
// done for it now would answer nobody. Commands it sent ahead are dropped.
bool ClientGone(const ClientContext& ctx);

// AwaitCommand: waits for the client's next command (or text of one
// already read ahead). 1 when there is something to read; 0 when Timeout
// passed first (traced as the read's time-out); -1 when the service
// stops first.
int AwaitCommand(ClientContext& ctx);

// The session's last line when the service stops: "* BYE ..." sent, the
// connection then closed gracefully.
void SayStopBye(ClientContext& ctx);

// Imap4Dispatch: the command in ctx.input to its handler by the command
// table, the reply sent, and TLS started after an accepted STARTTLS.
int Imap4Dispatch(ClientContext& ctx);

// Handlers of the session commands.
int Imap4Capability(ClientContext& ctx);
int Imap4Noop(ClientContext& ctx);
int Imap4Logout(ClientContext& ctx);
int Imap4Check(ClientContext& ctx);
int Imap4StartTls(ClientContext& ctx);
int Imap4Namespace(ClientContext& ctx);
int Imap4Login(ClientContext& ctx);
int Imap4Authenticate(ClientContext& ctx);
int Imap4Idle(ClientContext& ctx);

// Handlers of the folder commands.
int Imap4Select(ClientContext& ctx);
int Imap4Examine(ClientContext& ctx);
int Imap4Status(ClientContext& ctx);
int Imap4Close(ClientContext& ctx);
int Imap4Expunge(ClientContext& ctx);
int Imap4Create(ClientContext& ctx);
int Imap4Delete(ClientContext& ctx);
int Imap4Rename(ClientContext& ctx);
int Imap4Subscribe(ClientContext& ctx);
int Imap4Unsubscribe(ClientContext& ctx);
int Imap4List(ClientContext& ctx);

// Handlers of the message commands. UID hands COPY, FETCH, STORE and
// SEARCH (those the command table holds) their command with UID mode set.
int Imap4Fetch(ClientContext& ctx);
int Imap4Store(ClientContext& ctx);
int Imap4Search(ClientContext& ctx);
int Imap4Uid(ClientContext& ctx);

// Handlers of the commands that add messages. COPY takes its message set
// in UIDs when ctx.uid_mode is set (UID COPY).
int Imap4Append(ClientContext& ctx);
int Imap4Copy(ClientContext& ctx);

// RemoveFolderTree: removes everything inside `folder` (links as links,
// never what they point at). false at the first removal that fails.
bool RemoveFolderTree(const std::filesystem::path& folder);

// ExpungeFolder: with the folder held alone, removes the selected folder's
// messages marked Deleted (with their ".RCP" twins unless IgnoreRCP) and
// brings the session's view up to date: `lines` gets an EXPUNGE line for
// each message removed (here or elsewhere) and EXISTS for new ones. Without
// the lock (the client left, another program kept the folder) nothing is
// removed.
FolderLockResult ExpungeFolder(ClientContext& ctx, std::string& lines);

// The end of every login (LOGIN and each AUTHENTICATE mechanism) for
// ctx.user: the mailbox root and INBOX, $Shared, state 1, the reply
// ("<tag> OK <command> completed", or "<tag> OK AUTHENTICATE completed"),
// the access-log line "Success" and the login count. A user without a
// mailbox root gets `refusal` instead, logged "failed", and stays in state 0.
void CompleteLogin(ClientContext& ctx, const std::string& refusal);

// Reply forms, with the session's tag and command word (as the client sent
// it).
std::string CompletedReply(const ClientContext& ctx);        // "<tag> OK <command> completed"
std::string WrongStateReply(const ClientContext& ctx);       // "<tag> NO Command unrecognized: <command>"
std::string IllegalArgumentReply(const ClientContext& ctx);  // "<tag> BAD <command> illegal argument"
// The reply to an unknown command: "unkown command.(<COMMAND>)" with
// arguments, "illegal argument.(<COMMAND>)" without, "NULL" for no command.
std::string UnknownReply(const ClientContext& ctx);

// The command word of the command being handled ("" for none).
const std::string& CommandWord(const ClientContext& ctx);

// Creates the session's TLS context (the certificate sslbyip.dat names for
// the local address, else the service's) and runs the handshake. true when
// the session now talks TLS.
bool StartSessionTls(ClientContext& ctx);

// True when STARTTLS is offered on this connection now.
bool StartTlsOffered(const ClientContext& ctx);

// Writes the access-log line of the command being handled with `result`.
void LogCommand(const ClientContext& ctx, std::string_view result);

// CloseClient: ends the session (gracefully when a handler ended it with a
// reply, so that the reply arrives) and gives the session's place in the
// count back.
void CloseClient(ClientContext& ctx);

}  // namespace orvel::imap4
