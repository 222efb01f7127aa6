// What a watch pass asks of this machine and of the network. The service
// uses SystemWatchHost; tests put stand-ins in its place, so that a pass can
// be driven without addresses, partners or commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/icmp/icmp_echo.h"

namespace orvel::takeover {

class WatchHost {
 public:
  virtual ~WatchHost() = default;

  // true when `address` (dotted) is one of this machine's addresses.
  virtual bool IsLocalAddress(std::string_view address) = 0;
  // One ICMP echo (time-to-live 6) to a dotted address or a name.
  virtual platform::EchoReply Echo(std::string_view host, int timeout_ms) = 0;
  // The first IPv4 address of a name (dotted); empty when it does not
  // resolve.
  virtual std::string ResolveFirst(std::string_view name) = 0;
  // The interface that holds `address`, or else the one the routing table
  // sends it out of; empty when there is none.
  virtual std::string InterfaceFor(std::string_view address) = 0;
  // This machine's first address on `interface` other than `except`; empty
  // when there is none.
  virtual std::string AddressOn(std::string_view interface, std::string_view except) = 0;

  // Runs a program by argument vector (never through a shell) and waits for
  // it; its exit status, or -1 when it could not be started or was killed.
  virtual int Run(const std::vector<std::string>& argv) = 0;
  // Opens and closes the pipe (a wake-up of its server); true when reached.
  virtual bool WakePipe(std::string_view pipe_path, int timeout_ms) = 0;
  // A TCP connect to address:port within `seconds`; true when it succeeded.
  virtual bool TestConnect(std::string_view address, long port, int seconds) = 0;
  // EnsureServiceRunning on this machine: 1 when the service runs (or was
  // started, or restarted with `restart`), 0 otherwise.
  virtual int EnsureServiceRunning(std::string_view service, bool restart) = 0;
  // MirrorFolders of the program folder.
  virtual void MirrorFolders() = 0;

  // Sleeps; true when a stop cut it short.
  virtual bool Sleep(std::chrono::milliseconds pause) = 0;
  // A random number below `bound`.
  virtual std::uint32_t Random(std::uint32_t bound) = 0;
  virtual bool Stopping() = 0;
  virtual void Log(std::string_view text) = 0;
  // An information event of the watcher (address added, deleted).
  virtual void Event(std::uint32_t number, std::string_view text) = 0;
};

}  // namespace orvel::takeover
