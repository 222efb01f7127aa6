// The receiver's network side: the listener on the service thread, one
// thread per accepted connection, and CloseClient.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/net_listener.h"
#include "common/session_counter.h"
#include "receiver/client_context.h"

namespace orvel::receiver {

// Listener: binds the sockets of ListenMode/ListenIP/AddressFamily/PortNo,
// then accepts until the service stops, starting a ClientThread per
// connection. 0 when it cannot bind or listen and when it stopped; 1 after
// its wait failed (the service loop then starts it again).
int Listener();

// ClientThread: the connection checks, the greeting, the command loop and
// CloseClient, for one accepted connection.
void ClientThread(std::unique_ptr<ClientContext> ctx);

// CloseClient: ends a session that reached the command loop: the
// connection (gracefully, so the last reply reaches the client), the
// unfinished work files, the acceptlog session line, the session count.
void CloseClient(std::unique_ptr<ClientContext> ctx);

// The context of a freshly accepted connection.
std::unique_ptr<ClientContext> NewClientContext(common::AcceptedConnection&& accepted);

// mdomain: the service's own host name, set when the listener starts.
std::string OwnHostName();
void SetOwnHostName(std::string name);

// nAcceptCount: sessions that got a greeting and are not yet closed.
common::SessionCounter& OpenSessions();

}  // namespace orvel::receiver
