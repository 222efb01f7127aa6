// The POP3 session: reading command lines and sending replies on a
// connection, the dispatcher and its command handlers, and the mailbox
// steps the handlers share (lock, listing, login completion).
//
// Handlers work on the session's command line and leave their reply in
// ctx.reply; each returns 1 to go on, 0 when the session must end (QUIT,
// or a login failure that has locked the client address out).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pop3/client_context.h"
#include "pop3/message_text.h"

namespace orvel::pop3 {

// get_reply: reads one line into ctx.input (Timeout per wait, a line must
// end within 131071 bytes). 1 with a line; 0 when the connection ended,
// timed out, failed or overflowed. With `trace` the line goes to the
// console and the session trace, masked as the logs require; lines of an
// AUTH exchange are never traced.
int get_reply(ClientContext& ctx, bool trace);

// SendReply: sends `text` (TLS when active). 1 sent, 0 failed.
int SendReply(ClientContext& ctx, std::string_view text, bool trace = true);

// Pop3Dispatch: one received line (ctx.input) to its handler by the
// command table (verb, condition, states), the reply sent, and TLS started
// after an accepted STLS.
int Pop3Dispatch(ClientContext& ctx);

// Handlers. The TRANSACTION-state commands (STAT, LIST, UIDL, RETR, TOP,
// DELE, RSET, LAST, NOOP) run only in state 3: the dispatcher's table
// refuses them in the other states. Pop3Stls sets start_tls_after_reply
// when it accepts: the dispatcher runs the handshake after the reply.
int Pop3Capa(ClientContext& ctx);
int Pop3Noop(ClientContext& ctx);
int Pop3Quit(ClientContext& ctx);
int Pop3Stls(ClientContext& ctx);
int SendUnknownCommand(ClientContext& ctx);
int Pop3User(ClientContext& ctx);
int Pop3Pass(ClientContext& ctx);
int Pop3Apop(ClientContext& ctx);
int Pop3Auth(ClientContext& ctx);
int Pop3Stat(ClientContext& ctx);
int Pop3List(ClientContext& ctx);
int Pop3Uidl(ClientContext& ctx);
int Pop3Retr(ClientContext& ctx);
int Pop3Top(ClientContext& ctx);
int Pop3Dele(ClientContext& ctx);
int Pop3Rset(ClientContext& ctx);
int Pop3Last(ClientContext& ctx);

// The unknown-command reply with `what` in the brackets.
std::string UnknownReply(std::string_view what);

// True when STLS may be offered on this connection.
bool StlsOffered(const ClientContext& ctx);

// Writes the access-log line of the command just handled (`command` as the
// log shows it) with the reply in ctx.reply.
void LogCommand(ClientContext& ctx, std::string_view command, bool accepted_pass = false);

// LockMailDirectory: takes the lock of the user's POP3 folder (with `wait`:
// three attempts, five seconds apart) and, holding it, moves a shared drop
// into INBOX. kAcquired when this session holds the lock; kBusy when
// another session holds it (or PassOverlapCheck takes no lock); kError at
// once when the lock file cannot be made (the folder cannot be written),
// with a warning in the event log.
platform::LockResult LockMailDirectory(ClientContext& ctx, bool wait);
// The refresh of the TRANSACTION-state commands: renews the held lock.
void RefreshMailLock(ClientContext& ctx);

// The PASS step, shared by PASS and the AUTH mechanisms: CheckUser with the
// password, then the lock and the listing. `log` writes the access-log line
// (PASS only). Returns 0 when the client address has just been locked out.
int PassStep(ClientContext& ctx, const std::string& password, bool log);

// The login that follows an accepted password: lock, listing, reply,
// state 3. Without the mailbox (held by another session: "logon overlap";
// its folder cannot be written) the reply says so and the session stays in
// the authorization state (1). true when logged in.
bool CompleteLogin(ClientContext& ctx);

// "-ERR %s logon failed (%d) in PASS" with the user name as a client may
// have sent it (control characters escaped).
std::string LogonFailedReply(std::string_view user, int result);

// Counts one failed login of the client address (AuthLockOut); 0 when the
// address is now locked out.
int CountLoginFailure(ClientContext& ctx, std::string_view user);

// GetPasswordFile: the first line of the password file of the user's POP3
// mailbox folder, unscrambled. false when there is none.
bool GetPasswordFile(ClientContext& ctx, std::string_view user, std::string& password);

// TransFile: sends `first_line`, then the transmission form of what
// `reader` gives. true when all of it was sent.
bool TransFile(ClientContext& ctx, std::string_view first_line, MessageReader& reader);

// ReleaseMailbox: drops the TOP work file and the listing and unlocks the
// mailbox. QUIT runs it after the deletions are committed and before its
// reply goes out, so a client that reconnects at once finds the mailbox
// free; CloseClient runs it for every other ending.
void ReleaseMailbox(ClientContext& ctx);

// CloseClient: ends the session: TLS freed, the socket closed (gracefully
// after QUIT), the TOP work file removed, the listing dropped and the
// mailbox unlocked, and the session's place in the count given back.
void CloseClient(ClientContext& ctx);

}  // namespace orvel::pop3
