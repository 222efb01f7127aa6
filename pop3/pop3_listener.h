// The POP3 server's network side: the common session listener with the
// POP3 greeting (and its APOP time stamp) and refusal.
#pragma once

#include <string>

#include "common/net/session_listener.h"

namespace orvel::pop3 {

// Listener: the POP3 server's common::SessionListener::Listener (0 when it
// cannot bind or listen and when it stopped; 1 after its wait failed).
int Listener();

// The POP3 server's listener: its own "host.domain" name and the count of
// open sessions (nAcceptCount).
common::SessionListener& Pop3Listener();

// The greeting's APOP time stamp: "<pid.filetime-low@host>".
std::string MakeTimeStamp(const std::string& host_name);

}  // namespace orvel::pop3
