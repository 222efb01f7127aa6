// The SMTP dialogue of one connection: the command reader, the reply
// sender, and the dispatcher that chooses a handler by the verb and the
// session state.
#pragma once

#include <string>
#include <string_view>

#include "receiver/client_context.h"

namespace orvel::receiver {

// get_reply: reads one command line into ctx.input (the first line only:
// text behind its line feed is dropped). 1 when a line arrived; 0 when the
// client closed the connection, a read failed or timed out (the line's
// record deadline or the login deadline; the time-out reply is sent), or
// 16383 bytes came without a line feed. With log_flag the line goes to the
// receive log (credentials masked).
int get_reply(ClientContext& ctx, int log_flag);

// SendReply: sends ctx.reply. 1, or 0 when the send failed.
int SendReply(ClientContext& ctx, int log_flag);

// The reply of a session that ran out of time (a command line or the
// message text not complete in time, or no login by LoginTimeout); the
// session then ends.
void SendTimeoutReply(ClientContext& ctx);

// SMTPDispatch: handles the line in ctx.input by the command table (verb,
// condition, states, handler, what follows the reply) and sends the reply;
// an accepted STARTTLS is followed by the handshake. 0 when the session is
// to end (QUIT, a failed DATA phase, a handler that ends the session), else
// 1.
int SMTPDispatch(ClientContext& ctx);

// Received text as the logs may show it: in state 3 every line is "****";
// an AUTH line keeps its verb and mechanism, a PASS line its verb, and the
// rest becomes " ****".
std::string MaskCredentials(const ClientContext& ctx, std::string_view text);

// A received or sent text as one receive-log entry: log files end their
// lines with a line feed alone, so CR LF becomes LF and the final line end
// is left to the log.
std::string LogText(std::string_view text);

// The unknown-command reply quoting `line` (cut at its first CR or LF, at
// most 80 characters).
std::string UnknownCommandReply(std::string_view line);

// The verb of a command line: its first token, delimited by blanks, CR and
// LF.
std::string CommandVerb(std::string_view line);

}  // namespace orvel::receiver
