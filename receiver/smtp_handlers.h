// The command handlers the dispatcher calls. Each works on the session part
// of the context, leaves its reply in ctx.reply, empties the command line
// and returns 1, unless its comment says otherwise.
#pragma once

#include "receiver/client_context.h"

namespace orvel::receiver {

// smtp_hello.cpp: HELO and EHLO abandon any transaction.
int HandleHelo(ClientContext& ctx);
int HandleEhlo(ClientContext& ctx);
// smtp_starttls.cpp: "220 2.0.0 Ready to start TLS" in state 1 of a plain
// session, with start_tls_after_reply set: the dispatcher then runs the
// handshake.
int HandleStartTls(ClientContext& ctx);
// smtp_basic_commands.cpp
int HandleRset(ClientContext& ctx);
int HandleHelp(ClientContext& ctx);
int HandleNoop(ClientContext& ctx);
int HandleQuit(ClientContext& ctx);
int HandleUnknown(ClientContext& ctx);
// smtp_verify.cpp
int HandleVrfy(ClientContext& ctx);
int HandleExpn(ClientContext& ctx);

// smtp_auth.cpp: AUTH, and the answer lines of an AUTH exchange (state 3)
// and PASS. 0 ends the session (the client address was locked out).
int HandleAuth(ClientContext& ctx);
int HandleAuthResponse(ClientContext& ctx);
// smtp_mail.cpp: MAIL FROM.
int HandleMail(ClientContext& ctx);
// smtp_rcpt.cpp: RCPT TO.
int HandleRcpt(ClientContext& ctx);
// smtp_data.cpp: DATA. Non-zero when it has sent "354" itself, set state 8
// and opened the message text (the still-writing flag set); the dispatcher
// then reads the text. 0 leaves a refusal in the reply.
int HandleData(ClientContext& ctx);
// end_of_data.cpp: after the terminating line. Leaves the reply; non-zero
// when a message was queued (the delivery agent is then woken).
int EndOfData(ClientContext& ctx);

}  // namespace orvel::receiver
