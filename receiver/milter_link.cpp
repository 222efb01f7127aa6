/*
 * Carries packets between a session and one filter over a non-blocking socket. Connect drops any
 * earlier connection and tries the resolved addresses in turn; Send and ReadReply then work on the
 * socket it leaves in fd_. Each attempt, send or read fixes its deadline once at the start, and
 * WaitFor polls against it, so partial progress does not extend the time allowed. Received bytes
 * gather in in_ across calls until they form a packet. A failed send or read leaves the socket
 * open; closing it is up to the caller.
 */
#include "receiver/milter_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace orvel::receiver {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16384;

// The milliseconds left until `deadline`, for poll: -1 without a limit.
int PollWait(bool limited, Clock::time_point deadline) {
  if (!limited) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A wait of 0 still lets poll report a descriptor that is ready at the deadline.
  if (left <= 0) return 0;
  return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

// Waits for `events` on `fd` until the deadline: 1 ready, 0 time-out, -1
// failure (errno).
int WaitFor(int fd, short events, bool limited, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int wait = PollWait(limited, deadline);
    const int rc = ::poll(&p, 1, wait);
    // Error and hang-up events also count as ready; the caller's next socket call then reports
    // what happened.
    if (rc > 0) return 1;
    if (rc == 0) {
      // A wait cut to the largest int can end before the deadline; the loop then polls again for
      // the remainder.
      if (wait == 0 || Clock::now() >= deadline) return 0;
      continue;
    }
    if (errno != EINTR) return -1;
  }
}

// The connected socket, or none (error tells why).
platform::UniqueFd ConnectOne(const addrinfo* a, long long timeout_ms, int& error) {
  platform::UniqueFd socket(
      ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
  if (!socket.valid()) {
    error = errno;
    return {};
  }
  const int fd = socket.get();
  const bool limited = timeout_ms > 0;
  // Taken per address, so two addresses that do not answer with a 10 second limit can take 20
  // seconds.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    const int ready = WaitFor(fd, POLLOUT, limited, deadline);
    if (ready == 1) {
      // Writable only means that the attempt has ended. SO_ERROR tells whether it succeeded, and
      // its value goes into errno for the shared failure branch below.
      int so_error = 0;
      socklen_t size = sizeof so_error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &size) != 0) so_error = errno;
      rc = so_error == 0 ? 0 : -1;
      errno = so_error;
    } else {
      if (ready == 0) errno = ETIMEDOUT;
      rc = -1;
    }
  }
  if (rc != 0) {
    error = errno;
    return {};
  }
  return socket;
}

}  // namespace

MilterLink::~MilterLink() { Close(); }

// The descriptor and its buffered bytes move together, so a partly received packet stays with its
// connection.
MilterLink::MilterLink(MilterLink&& other) noexcept = default;
MilterLink& MilterLink::operator=(MilterLink&& other) noexcept = default;

void MilterLink::Close() {
  fd_.Close();
  // Leftover bytes would otherwise be read as the start of the next connection's first packet.
  in_.clear();
}

MilterLink::Open MilterLink::Connect(std::string_view family, const std::string& host,
                                     const std::string& port, long long timeout_ms, int* error_code,
                                     std::string* error) {
  Close();
  addrinfo hints{};
  hints.ai_family = family == "inet6" ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be a number; a service name fails here and gives kUnresolved.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    // This is a resolver code, while kUnreachable below delivers an errno value; the returned Open
    // value tells which kind the caller holds.
    if (error_code != nullptr) *error_code = rc;
    if (error != nullptr) *error = ::gai_strerror(rc);
    return Open::kUnresolved;
  }
  int last_error = 0;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    fd_ = ConnectOne(a, timeout_ms, last_error);
    if (fd_.valid()) break;
  }
  ::freeaddrinfo(found);
  if (!fd_.valid()) {
    if (error_code != nullptr) *error_code = last_error;
    if (error != nullptr) *error = std::strerror(last_error);
    return Open::kUnreachable;
  }
  return Open::kOk;
}

bool MilterLink::Send(std::string_view bytes, long long timeout_ms, int* error_number) {
  if (!fd_.valid()) {
    if (error_number != nullptr) *error_number = ENOTCONN;
    return false;
  }
  const bool limited = timeout_ms > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that could
    // end the process.
    const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int ready = WaitFor(fd_.get(), POLLOUT, limited, deadline);
      if (ready == 1) continue;
      // WaitFor sets no errno on a time-out, so ETIMEDOUT is supplied here. Part of the bytes may
      // already have gone out.
      if (error_number != nullptr) *error_number = ready == 0 ? ETIMEDOUT : errno;
      return false;
    }
    if (error_number != nullptr) *error_number = n < 0 ? errno : EPIPE;
    return false;
  }
  return true;
}

MilterLink::Read MilterLink::ReadReply(long long timeout_ms, milter::Reply& reply, std::size_t* raw_length,
                                       int* error_number) {
  if (!fd_.valid()) {
    if (error_number != nullptr) *error_number = ENOTCONN;
    return Read::kFailed;
  }
  const bool limited = timeout_ms > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char command = 0;
  std::string data;
  for (;;) {
    // The buffer is tried before waiting, because one recv may have brought several packets and
    // poll would not report bytes already taken from the socket.
    switch (milter::ReadPacket(in_, command, data)) {
      case milter::Frame::kPacket:
        // The added 1 is the command byte, which data does not include.
        if (raw_length != nullptr) *raw_length = data.size() + 1;
        return milter::DecodeReply(command, data, reply) ? Read::kReply : Read::kMalformed;
      case milter::Frame::kBad:
        return Read::kMalformed;
      case milter::Frame::kNeedMore:
        break;
    }
    const int ready = WaitFor(fd_.get(), POLLIN, limited, deadline);
    // Bytes of an incomplete packet stay in in_, so a later call can go on from them.
    if (ready == 0) return Read::kTimeout;
    if (ready < 0) {
      if (error_number != nullptr) *error_number = errno;
      return Read::kFailed;
    }
    const std::size_t had = in_.size();
    in_.resize(had + kReadChunk);
    const ssize_t n = ::recv(fd_.get(), in_.data() + had, kReadChunk, 0);
    // Shrinks the buffer to what arrived: with 10 bytes held and 20 received it ends at 30, and on
    // an error it returns to 10.
    in_.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n == 0) return Read::kClosed;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (error_number != nullptr) *error_number = errno;
      return Read::kFailed;
    }
  }
}

}  // namespace orvel::receiver
