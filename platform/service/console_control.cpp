/*
 * Offers each relayed console signal to a mutex-guarded list of handlers, newest first, until one
 * accepts it. Adding a handler sets up the relay, and removing the last one leaves it in place, so
 * an empty list also leads to the default action.
 */
#include "platform/service/console_control.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/service/signal_relay.h"

namespace orvel::platform {
namespace {

std::mutex g_mutex;
std::vector<ConsoleHandler> g_handlers;

void OnConsoleSignal(int signo) {
  DWORD event = signo == SIGQUIT ? CTRL_BREAK_EVENT : CTRL_C_EVENT;
  std::vector<ConsoleHandler> handlers;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Handlers run from a copy, without the lock, so they can call SetConsoleCtrlHandler without
    // deadlock.
    handlers = g_handlers;
  }
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
    if ((*it)(event) != 0) return;
  }
  // Nobody handled it: the default action, as without any handler.
  StopRelayingSignal(signo);
  ::kill(::getpid(), signo);
}

}  // namespace

bool SetConsoleCtrlHandler(ConsoleHandler handler, bool add) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!add) {
    auto it = std::find(g_handlers.rbegin(), g_handlers.rend(), handler);
    if (it == g_handlers.rend()) return false;
    // A reverse iterator's base is one element further on, hence the step.
    g_handlers.erase(std::next(it).base());
    return true;
  }
  if (handler == nullptr) return false;
  if (!RelaySignal(SIGINT, OnConsoleSignal) || !RelaySignal(SIGQUIT, OnConsoleSignal)) return false;
  g_handlers.push_back(handler);
  return true;
}

}  // namespace orvel::platform
