/*
 * Turns connections to a pipe's listening sockets into wake-ups. Create takes the pipe's lock and
 * puts the Unix socket in place; ListenTcp can then add TCP sockets, for which it needs the name
 * that Create stored. Wait polls all of them together and drains the ones that are ready. The lock
 * is held until Close, which can be called at any time and also runs from the destructor and at
 * the start of Create.
 */
#include "platform/pipe/pipe_server.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/pipe/pipe_name.h"
#include "platform/root/root.h"

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kSocketMode = 0660;
constexpr int kBacklog = 16;

// Returns false in every case, so that a failing method can set the text and return in one
// statement.
bool SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

// Numeric form of an address, IPv4-mapped IPv6 addresses as plain IPv4.
std::string NumericAddress(const sockaddr* sa, socklen_t len) {
  char host[NI_MAXHOST] = {};
  if (getnameinfo(sa, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  std::string text(host);
  if (text.rfind("::ffff:", 0) == 0 && text.find('.') != std::string::npos) text = text.substr(7);
  return text;
}

}  // namespace

PipeServer::~PipeServer() { Close(); }

// An earlier pipe of this object is closed first, so after a failure the object holds no pipe at
// all. Each failure past the lock gives the lock back.
bool PipeServer::Create(std::string_view pipe_name, std::string* error) {
  Close();
  PipeName parsed;
  if (!ParsePipeName(pipe_name, &parsed) || parsed.host != ".") {
    return SetError(error, "not a local pipe name: " + std::string(pipe_name));
  }
  fs::path dir = RunPath() / "pipe";
  fs::path lock_dir = dir / ".locks";
  std::error_code ec;
  fs::create_directories(lock_dir, ec);
  if (ec) return SetError(error, dir.string() + ": " + ec.message());

  // The lock comes before any change to the socket file: the rename below replaces whatever stands
  // at the name, which must not be the socket of a server that still holds the pipe.
  if (TryLockFile(lock_dir / parsed.name, lock_) != LockResult::kAcquired) {
    return SetError(error, parsed.name + ": the pipe is held by another server");
  }

  fs::path target = dir / parsed.name;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The socket is made in a private folder, given its mode, and then
  // renamed over the final name: clients never see it with another mode,
  // and a stale socket of a dead server is replaced in one step.
  std::string temp_dir = (dir / ".new-XXXXXX").string();
  // mkdtemp fills in the X's in place and makes the folder with mode 0700, so other users cannot
  // reach the socket between bind and chmod.
  if (mkdtemp(temp_dir.data()) == nullptr) {
    lock_.Release();
    return SetError(error, temp_dir + ": " + strerror(errno));
  }
  std::string temp_socket = temp_dir + "/s";
  // ">=" leaves room for the closing null byte. The final path is checked too, although only the
  // temporary one is bound, because clients have to fit it into the same field.
  if (target.string().size() >= sizeof addr.sun_path || temp_socket.size() >= sizeof addr.sun_path) {
    ::rmdir(temp_dir.c_str());
    lock_.Release();
    return SetError(error, target.string() + ": path too long for a socket");
  }
  memcpy(addr.sun_path, temp_socket.c_str(), temp_socket.size() + 1);

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  std::string failure;
  // The first step that fails ends the chain and leaves its text in failure. The rename comes
  // last, so a client that finds the name finds a socket that already listens.
  if (fd < 0) {
    failure = std::string("socket: ") + strerror(errno);
  } else if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    failure = std::string("bind: ") + strerror(errno);
  } else if (::chmod(temp_socket.c_str(), kSocketMode) != 0) {
    failure = std::string("chmod: ") + strerror(errno);
  } else if (::listen(fd, kBacklog) != 0) {
    failure = std::string("listen: ") + strerror(errno);
  } else if (::rename(temp_socket.c_str(), target.c_str()) != 0) {
    failure = std::string("rename: ") + strerror(errno);
  }
  ::unlink(temp_socket.c_str());  // only still there when something failed
  ::rmdir(temp_dir.c_str());
  if (!failure.empty()) {
    if (fd >= 0) ::close(fd);
    lock_.Release();
    return SetError(error, target.string() + ": " + failure);
  }
  // Device and inode identify the file made here; Close compares them before it removes anything.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  unix_fd_ = fd;
  name_ = parsed.name;
  path_ = target;
  return true;
}

bool PipeServer::ListenTcp(const std::vector<std::string>& partners, std::string_view bind_address,
                           std::string* error) {
  if (unix_fd_ < 0) return SetError(error, "the pipe has not been created");
  unsigned short port = PipePort(name_);
  if (port == 0) return SetError(error, name_ + ": the pipe has no TCP port");

  partner_addresses_.clear();
  for (const auto& host : partners) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    // A partner that cannot be resolved is passed over, and the others still count. One host can
    // give several addresses, each of which is kept. They stay as resolved here until the next
    // call.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) continue;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
      std::string text = NumericAddress(a->ai_addr, a->ai_addrlen);
      if (!text.empty()) partner_addresses_.push_back(text);
    }
    freeaddrinfo(list);
  }

  // The installation's own addresses when it names them, so that another
  // installation on the same host can listen on the same port; else every
  // address of the machine.
  std::vector<std::string> addresses;
  if (!bind_address.empty()) {
    addresses.emplace_back(bind_address);
  } else {
    addresses = PipeAddresses();
  }
  // One empty string makes the loop run once, and ListenOn takes it as every address.
  if (addresses.empty()) addresses.emplace_back();
  std::vector<int> made;
  for (const std::string& address : addresses) {
    // All addresses or none: when the second fails, the socket of the first is closed and tcp_fds_
    // stays as it was.
    const int fd = ListenOn(address, port, error);
    if (fd < 0) {
      for (int f : made) ::close(f);
      return false;
    }
    made.push_back(fd);
  }
  tcp_fds_.insert(tcp_fds_.end(), made.begin(), made.end());
  tcp_port_ = port;
  return true;
}

int PipeServer::ListenOn(const std::string& address, unsigned short port, std::string* error) const {
  std::string port_text = std::to_string(port);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  if (address.empty()) {
    hints.ai_family = AF_INET6;  // "::" also takes IPv4 clients
  }
  addrinfo* list = nullptr;
  int rc = getaddrinfo(address.empty() ? nullptr : address.c_str(), port_text.c_str(), &hints, &list);
  // When the IPv6 lookup fails, the wildcard falls back to IPv4. A given address gets no second
  // try.
  if (rc != 0 && address.empty()) {
    hints.ai_family = AF_INET;
    rc = getaddrinfo(nullptr, port_text.c_str(), &hints, &list);
  }
  if (rc != 0 || list == nullptr) {
    SetError(error, address + ": " + gai_strerror(rc));
    return -1;
  }
  std::string failure;
  int fd = ::socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    failure = std::string("socket: ") + strerror(errno);
  } else {
    // SO_REUSEADDR lets a restarted server bind while old connections of the port are still in
    // TIME_WAIT. IPV6_V6ONLY is cleared because the system's default may be on, which would shut
    // out IPv4 clients.
    int one = 1, zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (list->ai_family == AF_INET6 && address.empty()) {
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    if (::bind(fd, list->ai_addr, list->ai_addrlen) != 0) {
      failure = std::string("bind: ") + strerror(errno);
    } else if (::listen(fd, kBacklog) != 0) {
      failure = std::string("listen: ") + strerror(errno);
    }
  }
  freeaddrinfo(list);
  if (!failure.empty()) {
    if (fd >= 0) ::close(fd);
    SetError(error,
             name_ + " port " + port_text + (address.empty() ? "" : " on " + address) + ": " + failure);
    return -1;
  }
  return fd;
}

// The listening socket is non-blocking, so accept4 fails once the queue is empty and that ends the
// loop. On a blocking socket this would hang after the last client.
bool PipeServer::DrainUnix() {
  bool woken = false;
  for (;;) {
    int c = ::accept4(unix_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) continue;
      return woken;
    }
    ::close(c);
    woken = true;
  }
}

// Refused peers are accepted and closed as well; left in the queue, they would make the next poll
// return at once. With an empty partner list nobody wakes the server.
bool PipeServer::DrainTcp(int fd) {
  bool woken = false;
  for (;;) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    int c = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) continue;
      return woken;
    }
    std::string address = NumericAddress(reinterpret_cast<sockaddr*>(&peer), len);
    ::close(c);
    if (!address.empty() && std::find(partner_addresses_.begin(), partner_addresses_.end(), address) !=
                                partner_addresses_.end()) {
      woken = true;
    }
  }
}

PipeServer::WaitResult PipeServer::Wait(int timeout_ms, int stop_fd) {
  if (unix_fd_ < 0) return WaitResult::kError;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    std::vector<pollfd> fds;
    // The order fixes the indexes used below. With a stop_fd and two TCP sockets, stop is 0, the
    // Unix socket 1 and the TCP sockets 2 and 3; i is then 1. Without a stop_fd everything moves
    // down by one.
    if (stop_fd >= 0) fds.push_back({stop_fd, POLLIN, 0});
    fds.push_back({unix_fd_, POLLIN, 0});
    for (int fd : tcp_fds_) fds.push_back({fd, POLLIN, 0});
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      // Worked out again on each pass, so refused peers cannot stretch the wait: one that comes
      // 400 ms into a limit of 1000 leaves 600. With a limit of 0 poll still looks once.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left > 0 ? static_cast<int>(left) : 0;
    }
    int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kError;
    }
    std::size_t i = 0;
    if (stop_fd >= 0) {
      if (fds[0].revents != 0) return WaitResult::kStopped;
      i = 1;
    }
    bool woken = false;
    if (fds[i].revents != 0) woken = DrainUnix() || woken;
    // The drain call stands left of "||" on purpose. The other way round, an earlier wake-up would
    // skip it and leave connections queued for a second report.
    for (std::size_t t = 0; t < tcp_fds_.size(); ++t) {
      if (fds[i + 1 + t].revents != 0) woken = DrainTcp(tcp_fds_[t]) || woken;
    }
    if (woken) return WaitResult::kConnected;
    // Only refused peers (or nothing): wait on for the rest of the time.
    if (ready == 0 || (timeout_ms >= 0 && Clock::now() >= deadline)) return WaitResult::kTimeout;
  }
}

void PipeServer::Close() {
  if (unix_fd_ >= 0) {
    // A later server may already have replaced the socket file: remove it
    // only while it is still the one made here.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
      ::unlink(path_.c_str());
    }
    ::close(unix_fd_);
    unix_fd_ = -1;
  }
  for (int fd : tcp_fds_) ::close(fd);
  tcp_fds_.clear();
  partner_addresses_.clear();
  tcp_port_ = 0;
  // Released last, so that the next holder of the lock cannot put its socket in place between the
  // stat and the unlink above.
  lock_.Release();
}

}  // namespace orvel::platform
