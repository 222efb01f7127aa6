// The receiver's network side: the common session listener with the SMTP
// greeting, refusal and connection checks, and CloseClient.
#pragma once

#include <memory>

#include "common/net/session_listener.h"
#include "receiver/client_context.h"

namespace orvel::receiver {

// Listener: the receiver's common::SessionListener::Listener (0 when it
// cannot bind or listen and when it stopped; 1 after its wait failed).
int Listener();

// The receiver's listener: its own host name (mdomain) and the count of
// open sessions (nAcceptCount).
common::SessionListener& SmtpListener();

// CloseClient: ends a session that reached the command loop: the
// connection (gracefully, so the last reply reaches the client), the
// unfinished work files, the acceptlog session line, the session count.
void CloseClient(std::unique_ptr<ClientContext> ctx);

}  // namespace orvel::receiver
