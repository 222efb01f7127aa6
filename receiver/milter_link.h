// One TCP connection from a session to a mail filter: connecting within a
// time-out, sending packets within a time-out, and reading the filter's
// reply packets, each within a time-out. The socket is non-blocking and
// every wait is a poll, so a filter that stops answering holds up only the
// session that waits for it, and only for as long as its time-out says.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/unique_fd.h"
#include "receiver/milter_packet.h"

namespace orvel::receiver {

class MilterLink {
 public:
  MilterLink() = default;
  ~MilterLink();
  MilterLink(const MilterLink&) = delete;
  MilterLink& operator=(const MilterLink&) = delete;
  MilterLink(MilterLink&& other) noexcept;
  MilterLink& operator=(MilterLink&& other) noexcept;

  enum class Open { kOk, kUnresolved, kUnreachable };
  // Resolves `host` (empty: the loopback address) and `port` in the family
  // ("inet6" IPv6, else IPv4) and connects to the first address that
  // answers within `timeout_ms` (0: no limit). *error_code and *error get
  // the resolver's or the system's error.
  Open Connect(std::string_view family, const std::string& host, const std::string& port,
               long long timeout_ms, int* error_code, std::string* error);

  [[nodiscard]] bool open() const { return fd_.valid(); }
  void Close();

  // Sends all of `bytes` within `timeout_ms` (0: no limit). False on a
  // failure; *error_number tells which (ETIMEDOUT for the time-out).
  bool Send(std::string_view bytes, long long timeout_ms, int* error_number);

  enum class Read {
    kReply,      // `reply` holds the next reply
    kTimeout,    // none came within the time-out
    kClosed,     // the filter closed the connection
    kFailed,     // the socket failed (*error_number)
    kMalformed,  // a length out of bounds or fields that do not decode
  };
  // Reads the next reply packet within `timeout_ms` (0: no limit), counted
  // afresh for each packet. `raw_length` gets the packet's length.
  Read ReadReply(long long timeout_ms, milter::Reply& reply, std::size_t* raw_length, int* error_number);

 private:
  platform::UniqueFd fd_;
  std::string in_;  // bytes received that make no whole packet yet
};

}  // namespace orvel::receiver
