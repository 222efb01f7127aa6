/*
 * Ends a listener's wait at stop time by connecting to the service's own address. ServiceStop
 * raises the stop event and flag, reads the listen settings again and goes through ConnectIPv4,
 * ConnectIPv6 or both. SetListenStopTarget has to run first, since otherwise the defaults with
 * empty keys are used. One mutex guards the stored target and the list of wake sockets, and it is
 * not held during look-ups or connects.
 */
#include "common/net/listen_address.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "common/settings/settings_access.h"

namespace orvel::common {

namespace {

constexpr int kConnectTimeoutMs = 3000;

// A function-local static is built on first use, so the lock exists whichever thread or start-up
// step asks first.
std::mutex& TargetMutex() {
  static std::mutex m;
  return m;
}
ListenStopTarget& Target() {
  static ListenStopTarget target;
  return target;
}

// Connections made by a stop stay open until the process ends: they only
// serve to wake the listener.
std::vector<int>& WakeSockets() {
  static std::vector<int> sockets;
  return sockets;
}

// connect() with a time-out, so that an address nobody answers on cannot
// hold the stop.
bool ConnectWithTimeout(int fd, const sockaddr* address, socklen_t length) {
  // The original flags are kept so that the socket gets back its former mode after the attempt.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, address, length);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    // Writable only means that the attempt has ended, well or badly; SO_ERROR below tells which.
    // No answer within the 3000 ms counts as a failure.
    rc = ::poll(&p, 1, kConnectTimeoutMs) == 1 ? 0 : -1;
    if (rc == 0) {
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) rc = -1;
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  return rc == 0;
}

// The first entry holding `mark`, split at its first blank into address and
// port text (the port may carry the implicit-TLS "*").
bool FirstEntryWith(const std::vector<std::string>& entries, char mark, std::string& address,
                    std::string& port) {
  for (const std::string& entry : entries) {
    if (entry.find(mark) == std::string::npos) continue;
    // "::1 993*" gives the address "::1" and the port "993*". Without a blank, the whole entry is
    // the address and the port stays empty, which ConnectIPv4 takes as "use PortNo".
    const std::size_t blank = entry.find(' ');
    address = entry.substr(0, blank);
    port = blank == std::string::npos ? std::string() : entry.substr(blank + 1);
    return true;
  }
  return false;
}

std::string LocalHostName() {
  // Zero-filled and offered one byte short, so the text stays terminated even if the system cuts a
  // long name.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// Drops what follows the leading digits: "993*" becomes "993", because getaddrinfo would not take
// the "*" as part of a port number.
std::string DigitsOf(const std::string& port) {
  std::size_t end = 0;
  while (end < port.size() && port[end] >= '0' && port[end] <= '9') ++end;
  return port.substr(0, end);
}

// Takes over `fd` in both cases; the caller must not close it afterwards.
void KeepOrClose(int fd, bool connected) {
  if (!connected) {
    ::close(fd);
    DebugPrint("sock connect failed Error.\n");
    return;
  }
  std::lock_guard<std::mutex> lock(TargetMutex());
  WakeSockets().push_back(fd);
}

// Returns false when the IPv4 part failed in a way that ends the stop for an
// IPv4-only service.
bool ConnectIPv4(const ListenStopTarget& target, const std::vector<std::string>& entries, DWORD port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    DebugPrint("socket() failed Error.\n");
    return false;
  }
  std::string address;
  std::string port_text;
  if (target.listen_mode != 0 && FirstEntryWith(entries, '.', address, port_text)) {
    // strtoul stops at the first character that is no digit, so "25*" yields 25.
    if (!port_text.empty()) port = static_cast<DWORD>(std::strtoul(port_text.c_str(), nullptr, 10));
  } else {
    address = LocalHostName();
  }
  sockaddr_in sa{};
  if (ResolveListenAddress(sa, address, port) == 0) {
    ::close(fd);
    DebugPrint("sock connect failed Error.\n");
    return false;
  }
  const bool connected = ConnectWithTimeout(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  KeepOrClose(fd, connected);
  return connected;
}

void ConnectIPv6(const ListenStopTarget& target, const std::vector<std::string>& entries, DWORD port) {
  std::string address = "::1";
  std::string port_text = std::to_string(port);
  std::string entry_address, entry_port;
  if (target.listen_mode != 0 && FirstEntryWith(entries, ':', entry_address, entry_port)) {
    address = entry_address;
    port_text = DigitsOf(entry_port);
  }
  addrinfo hints{};
  // Numeric addresses only: no name look-up can delay the stop here.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), port_text.c_str(), &hints, &found) != 0) {
    DebugPrint("getaddrinfo failed with error\n");
    return;
  }
  const int fd = ::socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (fd < 0) {
    freeaddrinfo(found);
    DebugPrint("sock connect failed Error.\n");
    return;
  }
  const bool connected = ConnectWithTimeout(fd, found->ai_addr, found->ai_addrlen);
  // Freed only after the connect, since ai_addr points into this list.
  freeaddrinfo(found);
  KeepOrClose(fd, connected);
}

}  // namespace

void SetListenStopTarget(const ListenStopTarget& target) {
  std::lock_guard<std::mutex> lock(TargetMutex());
  Target() = target;
}

int ResolveListenAddress(sockaddr_in& out, std::string& text, DWORD port) {
  out = sockaddr_in{};
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<std::uint16_t>(port));
  if (text.starts_with('*')) text = "localhost";
  // A dotted address is settled here without asking the resolver.
  if (!text.empty() && ::inet_pton(AF_INET, text.c_str(), &out.sin_addr) == 1) return 1;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // An empty text is reported as not found without a resolver call.
  const int rc = text.empty() ? EAI_NONAME : ::getaddrinfo(text.c_str(), nullptr, &hints, &found);
  if (rc == 0 && found != nullptr) {
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 1;
  }
  if (found != nullptr) freeaddrinfo(found);
  DebugPrint("not found '%s'.(Code %d)\n", text.c_str(), rc);
  return 0;
}

void ServiceStop() {
  DebugPrint("Service Stoped.\n");
  // Event and flag come before the connection, so that a listener woken by it already finds the
  // stop requested.
  SignalStopEvent();
  ServiceStopFlag().store(true);

  ListenStopTarget target;
  {
    // Copied in a scope of its own: KeepOrClose locks the same mutex later in this call, and
    // holding it until then would deadlock.
    std::lock_guard<std::mutex> lock(TargetMutex());
    target = Target();
  }
  const std::vector<std::string> entries = GetRegMultiString(target.service_key, "ListenIP", "");
  const DWORD port = GetRegDword(target.parameters_key, "PortNo", target.default_port);

  if (target.address_family == 0 || target.address_family == 2) {
    // With family 2 a failed IPv4 attempt still goes on to IPv6, as the listener may be waiting
    // there.
    if (!ConnectIPv4(target, entries, port) && target.address_family == 0) return;
  }
  if (target.address_family == 1 || target.address_family == 2) ConnectIPv6(target, entries, port);
}

}  // namespace orvel::common
