#include "platform/service/signal_relay.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace orvel::platform {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<SignalCallback> g_callbacks[NSIG];
std::once_flag g_setup;
bool g_ready = false;

extern "C" void OnSignal(int signo) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signo);
  ssize_t ignored = ::write(g_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

void RelayLoop() {
  for (;;) {
    unsigned char byte;
    ssize_t n = ::read(g_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    SignalCallback callback = g_callbacks[byte].load();
    if (callback != nullptr) callback(byte);
  }
}

void Setup() {
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
  // A full pipe drops the signal rather than blocking the handler; the
  // controls pending in the pipe are acted on anyway.
  ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
  // The relay thread must not take the signals it relays itself.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    std::thread(RelayLoop).detach();
    g_ready = true;
  } catch (...) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

bool RelaySignal(int signo, SignalCallback callback) {
  if (signo <= 0 || signo >= NSIG || signo > 255) return false;
  std::call_once(g_setup, Setup);
  if (!g_ready) return false;
  g_callbacks[signo].store(callback);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  if (::sigaction(signo, &sa, nullptr) != 0) return false;
  // The signal may have been blocked by whoever started this thread.
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signo);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  return true;
}

void StopRelayingSignal(int signo) {
  if (signo <= 0 || signo >= NSIG) return;
  ::signal(signo, SIG_DFL);
  g_callbacks[signo].store(nullptr);
}

}  // namespace orvel::platform
