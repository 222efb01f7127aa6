// The IMAP4 server's network side: the common session listener with the
// IMAP4 greeting and refusal, the command loop of each session, and the
// process-wide counts of open sessions and logins.
#pragma once

#include <cstdint>

#include "common/net/session_listener.h"

namespace orvel::imap4 {

// Listener: the IMAP4 server's common::SessionListener::Listener (0 when it
// cannot bind or listen and when it stopped; 1 after its wait failed).
int Listener();

// The IMAP4 server's listener: its own "host.domain" name and the count of
// open sessions.
common::SessionListener& Imap4Listener();

// The service's login counter raised by one; the new value.
std::uint32_t CountLogin();

}  // namespace orvel::imap4
