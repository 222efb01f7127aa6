// Hands signals to a thread of their own: the signal handler only writes
// the signal number into a pipe, and a relay thread calls the callback
// registered for it, outside signal context, where it may take locks, write
// files and print. Used for the service controls (SIGTERM, SIGUSR1) and
// the console controls (SIGINT, SIGQUIT).
#pragma once

namespace orvel::platform {

using SignalCallback = void (*)(int signo);

// Routes signo to callback from now on (replacing an earlier callback).
// false when the relay could not be set up.
bool RelaySignal(int signo, SignalCallback callback);

// Gives signo back its default action.
void StopRelayingSignal(int signo);

}  // namespace orvel::platform
