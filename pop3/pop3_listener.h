// The POP3 server's network side: the listener on the service thread, one
// thread per accepted connection with its admission and greeting, and the
// end of a session.
#pragma once

#include <memory>
#include <string>

#include "common/net_listener.h"
#include "common/session_counter.h"
#include "pop3/client_context.h"

namespace orvel::pop3 {

// Listener: binds the sockets of ListenMode/ListenIP/AddressFamily/PortNo
// and accepts until the service stops. 0 when it cannot bind or listen and
// when it stopped; 1 after its wait failed (the service loop starts it
// again).
int Listener();

// ClientThread: implicit TLS, the greeting with the APOP time stamp, the
// admission (accept limit, IP lock-out), the command loop and CloseClient.
void ClientThread(std::unique_ptr<ClientContext> ctx);

// The context of a freshly accepted connection after the listener's checks
// (hidden local address, rejected client, socket options); nullptr when the
// connection was dropped.
std::unique_ptr<ClientContext> AdmitConnection(common::AcceptedConnection&& accepted);

// The greeting's APOP time stamp: "<pid.filetime-low@host>".
std::string MakeTimeStamp(const std::string& host_name);

// The server's own "host.domain" name, set when the listener starts.
std::string OwnHostName();
void SetOwnHostName(std::string name);

// nAcceptCount: sessions greeted and not yet closed.
common::SessionCounter& OpenSessions();

}  // namespace orvel::pop3
