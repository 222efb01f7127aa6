/*
 * Sends a DNS question over UDP and returns the whole answer message. MakeDnsQuery lays out a
 * query, DnsExchange puts its own id into a copy and tries the servers round by round, and
 * AwaitAnswer reads one server's socket until a message matches or the wait ends. A state per
 * server decides who is asked again and, when no answer came, which outcome is reported. Sockets,
 * states and buffers are locals of the call, so calls can overlap.
 */
#include "platform/dns/dns_exchange.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/files/unique_fd.h"
#include "platform/text/ascii_case.h"

namespace orvel::platform {

namespace {

constexpr std::size_t kQueryBufferSize = 2048;
constexpr std::size_t kAnswerBufferSize = 65536;
constexpr int kHeaderSize = 12;
// The longest single wait, so that a stop is seen soon.
constexpr int kSliceMs = 100;

// Connecting the UDP socket makes the kernel drop datagrams from other addresses and report a
// refused port as ECONNREFUSED. It is non-blocking so that a recv with nothing to deliver can't
// hang past the deadline.
class Socket {
 public:
  // A UDP socket connected to the server; false when it cannot be made.
  bool Open(const DnsServer& server) {
    sockaddr_storage address{};
    socklen_t size = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, server.address.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(server.port);
      size = sizeof *v4;
    } else if (inet_pton(AF_INET6, server.address.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(server.port);
      size = sizeof *v6;
    } else {
      return false;
    }
    fd_.Reset(::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd_.valid()) return false;
    return ::connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), size) == 0;
  }
  [[nodiscard]] int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// Compares everything after the header, so type and class must match as well as the name. Letter
// case is ignored because DNS names are case-insensitive and a server may echo another case.
bool SameQuestion(std::span<const unsigned char> query, std::span<const unsigned char> answer) {
  if (answer.size() < query.size()) return false;
  for (std::size_t i = kHeaderSize; i < query.size(); ++i) {
    if (AsciiLower(static_cast<char>(query[i])) != AsciiLower(static_cast<char>(answer[i]))) return false;
  }
  return true;
}

// kUntried means the socket is not open yet. kSilent keeps the open socket for another round,
// while kRefused and kDone take the server out of all later rounds.
enum class ServerState { kUntried, kSilent, kRefused, kDone };

enum class WaitResult { kAnswer, kSilent, kRefused, kStopped };

// Waits up to `timeout_ms` for an answer to `query` on the socket.
WaitResult AwaitAnswer(int fd, std::span<const unsigned char> query, int timeout_ms,
                       const std::atomic<bool>* stop, std::vector<unsigned char>& answer) {
  // The deadline is fixed once on the steady clock, so stray datagrams, interrupted polls and
  // changes of the system time can't lengthen the wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<unsigned char> buffer(kAnswerBufferSize);
  for (;;) {
    if (stop != nullptr && stop->load()) return WaitResult::kStopped;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return WaitResult::kSilent;
    pollfd p{fd, POLLIN, 0};
    // A wait of 250 ms is polled as at most 100, 100 and then what is left, with the stop flag
    // read before each.
    const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kSliceMs)));
    if (rc < 0 && errno != EINTR) return WaitResult::kSilent;
    if (rc <= 0) continue;
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0) {
      if (errno == ECONNREFUSED) return WaitResult::kRefused;
      continue;
    }
    const std::span<const unsigned char> message(buffer.data(), static_cast<std::size_t>(got));
    DnsHeader header;
    if (!ReadDnsHeader(message, header) || !header.response || header.id != ((query[0] << 8) | query[1]) ||
        header.question_count != 1 || !SameQuestion(query, message)) {
      continue;  // not the answer to this question: keep waiting
    }
    answer.assign(message.begin(), message.end());
    return WaitResult::kAnswer;
  }
}

// NXDOMAIN isn't in the list: it is a real answer about the name, so it ends the exchange.
bool WorthAnotherServer(const std::vector<unsigned char>& answer) {
  DnsHeader header;
  ReadDnsHeader(answer, header);
  return header.rcode == ns_r_servfail || header.rcode == ns_r_notimpl || header.rcode == ns_r_refused;
}

}  // namespace

// Numbers are read high byte first, and a short message leaves the header untouched. Flag bytes 81
// 83 give response true, authoritative and truncated false, and rcode 3.
bool ReadDnsHeader(std::span<const unsigned char> m, DnsHeader& h) {
  if (m.size() < static_cast<std::size_t>(kHeaderSize)) return false;
  h.id = static_cast<std::uint16_t>((m[0] << 8) | m[1]);
  h.response = (m[2] & 0x80) != 0;
  h.authoritative = (m[2] & 0x04) != 0;
  h.truncated = (m[2] & 0x02) != 0;
  h.rcode = m[3] & 0x0f;
  h.question_count = (m[4] << 8) | m[5];
  h.answer_count = (m[6] << 8) | m[7];
  return true;
}

// The caller's vector is emptied first and filled only on success. "example.com" packs to 13 bytes
// (10 letters, a length byte for each of two labels, a closing zero), which makes 12 + 13 + 4 = 29
// in all.
bool MakeDnsQuery(std::string_view name, int type, std::vector<unsigned char>& query) {
  query.clear();
  if (name.empty() || name.size() > NS_MAXDNAME) return false;
  std::string absolute(name);
  if (absolute.back() != '.') absolute.push_back('.');
  std::vector<unsigned char> message(kQueryBufferSize, 0);
  message[2] = 0x01;  // recursion desired
  message[5] = 1;     // one question
  // The last 4 bytes of the buffer are held back from dn_comp so that type and class fit behind
  // the name.
  const int packed = dn_comp(absolute.c_str(), message.data() + kHeaderSize,
                             static_cast<int>(message.size()) - kHeaderSize - 4, nullptr, nullptr);
  if (packed <= 0) return false;
  unsigned char* fixed = message.data() + kHeaderSize + packed;
  fixed[0] = static_cast<unsigned char>(type >> 8);
  fixed[1] = static_cast<unsigned char>(type);
  fixed[2] = 0;
  fixed[3] = ns_c_in;
  message.resize(static_cast<std::size_t>(kHeaderSize) + static_cast<std::size_t>(packed) + 4);
  query = std::move(message);
  return true;
}

// With the default options, three silent servers hold the call for about 2 x 3 x 3 = 18 seconds. A
// query shorter than a header, or an empty server list, returns the default outcome kFailed.
DnsExchangeResult DnsExchange(std::span<const unsigned char> query_in, const std::vector<DnsServer>& servers,
                              const DnsQueryOptions& options) {
  DnsExchangeResult result;
  if (query_in.size() < static_cast<std::size_t>(kHeaderSize) || servers.empty()) return result;
  std::vector<unsigned char> query(query_in.begin(), query_in.end());
  unsigned char id[2] = {};
  if (RAND_bytes(id, sizeof id) != 1) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    id[0] = static_cast<unsigned char>(ticks >> 8);
    id[1] = static_cast<unsigned char>(ticks);
  }
  // One id serves all tries, and the sockets stay open between rounds. A reply to the first try
  // that comes in late is therefore still accepted when its server is asked again.
  query[0] = id[0];
  query[1] = id[1];

  const int attempts = options.attempts > 0 ? options.attempts : 1;
  const int timeout_ms = (options.timeout_seconds > 0 ? options.timeout_seconds : 1) * 1000;
  std::vector<Socket> sockets(servers.size());
  std::vector<ServerState> states(servers.size(), ServerState::kUntried);
  std::vector<unsigned char> fallback;  // a SERVFAIL-like answer kept for the end
  bool any_sent = false;

  for (int attempt = 0; attempt < attempts; ++attempt) {
    for (std::size_t i = 0; i < servers.size(); ++i) {
      if (states[i] == ServerState::kRefused || states[i] == ServerState::kDone) continue;
      if (states[i] == ServerState::kUntried && !sockets[i].Open(servers[i])) {
        states[i] = ServerState::kDone;
        continue;
      }
      if (::send(sockets[i].fd(), query.data(), query.size(), MSG_NOSIGNAL) < 0) {
        states[i] = errno == ECONNREFUSED ? ServerState::kRefused : ServerState::kSilent;
        continue;
      }
      any_sent = true;
      std::vector<unsigned char> answer;
      switch (AwaitAnswer(sockets[i].fd(), query, timeout_ms, options.stop, answer)) {
        case WaitResult::kStopped:
          result.outcome = DnsExchangeOutcome::kStopped;
          return result;
        case WaitResult::kRefused:
          states[i] = ServerState::kRefused;
          break;
        case WaitResult::kSilent:
          states[i] = ServerState::kSilent;
          break;
        case WaitResult::kAnswer:
          if (!WorthAnotherServer(answer)) {
            result.outcome = DnsExchangeOutcome::kAnswered;
            result.answer = std::move(answer);
            return result;
          }
          // This server has had its say and isn't asked again. A later answer of this kind
          // replaces the one kept, so the last is returned.
          states[i] = ServerState::kDone;
          fallback = std::move(answer);
          break;
      }
    }
    const bool all_finished = std::all_of(states.begin(), states.end(), [](ServerState s) {
      return s == ServerState::kRefused || s == ServerState::kDone;
    });
    if (all_finished) break;
  }
  // An answer of any kind beats none. kRefused is reported only if no server stayed silent: two
  // refusing and one silent give kNoResponse.
  if (!fallback.empty()) {
    result.outcome = DnsExchangeOutcome::kAnswered;
    result.answer = std::move(fallback);
  } else if (std::any_of(states.begin(), states.end(),
                         [](ServerState s) { return s == ServerState::kSilent; })) {
    result.outcome = DnsExchangeOutcome::kNoResponse;
  } else if (std::any_of(states.begin(), states.end(),
                         [](ServerState s) { return s == ServerState::kRefused; })) {
    result.outcome = DnsExchangeOutcome::kRefused;
  } else {
    result.outcome = any_sent ? DnsExchangeOutcome::kNoResponse : DnsExchangeOutcome::kFailed;
  }
  return result;
}

std::vector<DnsServer> SystemNameServers() {
  std::vector<DnsServer> servers;
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  if (res_ninit(&state) == 0) {
    for (int i = 0; i < state.nscount && i < MAXNS; ++i) {
      char text[INET6_ADDRSTRLEN] = {};
      // The resolver keeps IPv4 servers in nsaddr_list and IPv6 ones behind pointers in the
      // extension, at the same index, so reading both in one loop keeps the configured order.
      if (state.nsaddr_list[i].sin_family == AF_INET) {
        if (inet_ntop(AF_INET, &state.nsaddr_list[i].sin_addr, text, sizeof text) != nullptr) {
          servers.push_back({text, ntohs(state.nsaddr_list[i].sin_port)});
        }
      } else if (const sockaddr_in6* six = state._u._ext.nsaddrs[i];
                 six != nullptr && six->sin6_family == AF_INET6) {
        if (inet_ntop(AF_INET6, &six->sin6_addr, text, sizeof text) != nullptr) {
          servers.push_back({text, ntohs(six->sin6_port)});
        }
      }
    }
    res_nclose(&state);
  }
  if (servers.empty()) servers.push_back({"127.0.0.1", 53});
  return servers;
}

}  // namespace orvel::platform
