/*
 * Turns configured listen entries into bound sockets and accepts connections on them.
 * ListenSocketsFor parses the entries into specs, Open makes one socket per spec, and Run polls
 * them together and hands each accepted descriptor to a callback on the calling thread. sockets_
 * and specs_ grow together, so one index names a socket and its spec. Open has to succeed before
 * Run has sockets to serve, and a failed Open leaves both lists empty.
 */
#include "common/net/net_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvel::common {

namespace {

// Numeric text returns without the resolver; a host name may block in getaddrinfo. The AF_INET
// hint makes the cast of the first result to sockaddr_in valid. On failure the text itself comes
// back and FillAddress rejects it later.
std::string ResolveIPv4(const std::string& text) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) == 1) return text;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string result = text;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
    char buffer[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, buffer, sizeof buffer) != nullptr) result = buffer;
  }
  if (found != nullptr) freeaddrinfo(found);
  return result;
}

ListenSocketSpec SpecOfEntry(const std::string& entry, int family, DWORD port_no) {
  ListenSocketSpec spec;
  spec.family = family;
  spec.entry = entry;
  spec.port = static_cast<std::uint16_t>(port_no);
  const std::size_t blank = entry.find(' ');
  const std::string address = entry.substr(0, blank);
  if (blank != std::string::npos) {
    const char* text = entry.c_str() + blank + 1;
    char* end = nullptr;
    const unsigned long port = std::strtoul(text, &end, 10);
    spec.port = static_cast<std::uint16_t>(port);
    spec.implicit_tls = end != text && *end == '*';
  }
  if (family == AF_INET) {
    if (!address.starts_with('*')) spec.address = ResolveIPv4(address);
  } else {
    in6_addr parsed{};
    if (inet_pton(AF_INET6, address.c_str(), &parsed) == 1) spec.address = address;
  }
  return spec;
}

// False means the address text is not numeric for its family; length is then left unset.
bool FillAddress(const ListenSocketSpec& spec, sockaddr_storage& out, socklen_t& length) {
  std::memset(&out, 0, sizeof out);
  if (spec.family == AF_INET) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&out);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(spec.port);
    sin->sin_addr.s_addr = htonl(INADDR_ANY);
    if (!spec.address.empty() && inet_pton(AF_INET, spec.address.c_str(), &sin->sin_addr) != 1) {
      return false;
    }
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* sin6 = reinterpret_cast<sockaddr_in6*>(&out);
  sin6->sin6_family = AF_INET6;
  sin6->sin6_port = htons(spec.port);
  sin6->sin6_addr = in6addr_any;
  if (!spec.address.empty() && inet_pton(AF_INET6, spec.address.c_str(), &sin6->sin6_addr) != 1) {
    return false;
  }
  length = sizeof(sockaddr_in6);
  return true;
}

}  // namespace

std::vector<ListenSocketSpec> ListenSocketsFor(DWORD listen_mode, const std::vector<std::string>& listen_ip,
                                               DWORD address_family, DWORD port_no, bool used_ssl) {
  std::vector<ListenSocketSpec> v4;
  std::vector<ListenSocketSpec> v6;
  if (listen_mode == 0) {
    ListenSocketSpec spec;
    spec.port = static_cast<std::uint16_t>(port_no);
    spec.implicit_tls = used_ssl;
    spec.family = AF_INET;
    v4.push_back(spec);
    spec.family = AF_INET6;
    v6.push_back(spec);
  } else {
    for (const std::string& entry : listen_ip) {
      if (entry.find('.') != std::string::npos) {
        v4.push_back(SpecOfEntry(entry, AF_INET, port_no));
      } else if (entry.find(':') != std::string::npos) {
        v6.push_back(SpecOfEntry(entry, AF_INET6, port_no));
      }
    }
  }
  if (address_family == 0) return v4;
  if (address_family == 2) {
    v4.insert(v4.end(), v6.begin(), v6.end());
    return v4;
  }
  return v6;
}

std::string AddressText(const sockaddr_storage& address) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(&address);
    if (inet_ntop(AF_INET, &sin->sin_addr, buffer, sizeof buffer) == nullptr) return {};
    return buffer;
  }
  if (address.ss_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (inet_ntop(AF_INET6, &sin6->sin6_addr, buffer, sizeof buffer) == nullptr) return {};
    return buffer;
  }
  return {};
}

std::uint16_t AddressPort(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return 0;
}

NetListener::~NetListener() { Close(); }

void NetListener::Close() {
  for (int fd : sockets_) ::close(fd);
  sockets_.clear();
  specs_.clear();
}

bool NetListener::Open(const std::vector<ListenSocketSpec>& specs, std::string* error) {
  Close();
  // errno is saved first because close() may change it. fd is a socket not yet in sockets_; those
  // already there are closed by Close().
  auto fail = [&](const char* what, int fd) {
    const int saved = errno;
    if (fd >= 0) ::close(fd);
    Close();
    if (error != nullptr) *error = std::string(what) + " (" + std::strerror(saved) + ")";
    return false;
  };
  for (const ListenSocketSpec& spec : specs) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!FillAddress(spec, address, length)) {
      // inet_pton does not set errno for malformed text, so the strerror call in fail needs a
      // value from here.
      errno = EINVAL;
      return fail("bind() failed with error", -1);
    }
    // Non-blocking, so that accept4 in Run returns EAGAIN instead of hanging when a client has
    // gone between poll() and the accept.
    const int fd = ::socket(spec.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail("socket() failed with error", -1);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (spec.family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      return fail("bind() failed with error", fd);
    }
    sockets_.push_back(fd);
    specs_.push_back(spec);
  }
  // Listening starts only once every bind has worked, so a bind failure cannot drop clients
  // already queued on an earlier socket. fd is in sockets_ by now, hence the -1: passing fd would
  // close it twice.
  for (int fd : sockets_) {
    if (::listen(fd, SOMAXCONN) != 0) return fail("listen() failed with error", -1);
  }
  return true;
}

// Asks the kernel, since the spec still says 0 when the system chose the port. A result of 0 means
// a bad index or a failed call.
std::uint16_t NetListener::BoundPort(std::size_t index) const {
  if (index >= sockets_.size()) return 0;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(sockets_[index], reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return AddressPort(address);
}

NetListener::RunEnd NetListener::Run(const std::function<void(AcceptedConnection&&)>& on_accept,
                                     const std::function<void(int)>& on_accept_error,
                                     const std::atomic<bool>& stop, int stop_fd, int wake_ms,
                                     int* poll_errno) {
  // The listening sockets come first, in the order of sockets_, so waits[i] belongs to sockets_[i]
  // below; stop_fd goes last, outside that loop.
  std::vector<pollfd> waits;
  for (int fd : sockets_) waits.push_back({fd, POLLIN, 0});
  if (stop_fd >= 0) waits.push_back({stop_fd, POLLIN, 0});
  for (;;) {
    if (stop.load()) return RunEnd::kStopped;
    for (pollfd& p : waits) p.revents = 0;
    const int rc = ::poll(waits.data(), waits.size(), wake_ms);
    if (rc < 0) {
      // A signal leads back to the top, where stop is read again before the next wait.
      if (errno == EINTR) continue;
      if (poll_errno != nullptr) *poll_errno = errno;
      return RunEnd::kPollFailed;
    }
    if (stop.load()) return RunEnd::kStopped;
    if (rc == 0) continue;
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
      if ((waits[i].revents & POLLIN) == 0) continue;
      AcceptedConnection accepted;
      socklen_t length = sizeof accepted.peer;
      const int fd =
          ::accept4(sockets_[i], reinterpret_cast<sockaddr*>(&accepted.peer), &length, SOCK_CLOEXEC);
      if (fd < 0) {
        // An empty queue or an interrupted call is not reported. After other errors the pending
        // connection may keep the socket readable, and without the pause the loop would spin.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && on_accept_error) {
          on_accept_error(errno);
          ::usleep(10000);  // out of descriptors or memory: let others finish
        }
        break;
      }
      if (stop.load()) {
        ::close(fd);
        return RunEnd::kStopped;
      }
      // accept4 left the size of the peer address in length; getsockname needs the full buffer
      // size again.
      length = sizeof accepted.local;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&accepted.local), &length);
      // Replies and message text go out in several writes; without this the
      // last small piece waits for the peer's delayed acknowledgement.
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      accepted.fd = fd;
      accepted.spec = &specs_[i];
      // The move binds the rvalue reference that hands the descriptor over.
      // NOLINTNEXTLINE(performance-move-const-arg)
      on_accept(std::move(accepted));
      break;  // the first ready socket only; the next poll serves the others
    }
  }
}

}  // namespace orvel::common
