/*
 * Sends one ICMP echo request over IPv4 and waits for what comes back for it. SendIcmpEcho
 * resolves the host, opens a raw or datagram socket, sends the request and reads packets until its
 * deadline, while Inspect decides whether each packet belongs to this echo. An ICMP error is only
 * noted in the result and the wait goes on, so a later echo reply overwrites it and ends the wait.
 */
#include "platform/icmp/icmp_echo.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

#include "platform/files/unique_fd.h"

namespace orvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Type, code, checksum, identifier and sequence number. The request carries no data, so this is
// its whole length too.
constexpr std::size_t kEchoHeaderSize = 8;

// The Internet checksum: big-endian 16-bit words are added, carries folded back in, and the sum
// inverted. The checksum field must still be zero. With identifier 0x1234 and sequence 1, 0x0800 +
// 0x1234 + 0x0001 = 0x1A35, which gives 0xE5CA.
std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (size % 2 != 0) sum += data[size - 1] << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

bool ResolveIpv4(std::string_view host, in_addr* out) {
  const std::string text(host);
  if (text.empty()) return false;
  addrinfo hints{};
  // Limits the answers to IPv4, which the cast to sockaddr_in below depends on.
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return false;
  *out = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
  freeaddrinfo(list);
  return true;
}

// What one received packet says about our echo.
enum class Match { kNone, kReply, kError };

// `icmp` points at an ICMP message of `size` bytes from `from`.
Match Inspect(const std::uint8_t* icmp, std::size_t size, bool datagram, std::uint16_t id, std::uint16_t seq,
              in_addr target, in_addr from, int* status) {
  if (size < kEchoHeaderSize) return Match::kNone;
  const std::uint8_t type = icmp[0];
  const std::uint8_t code = icmp[1];
  const std::uint16_t got_id = static_cast<std::uint16_t>((icmp[4] << 8) | icmp[5]);
  const std::uint16_t got_seq = static_cast<std::uint16_t>((icmp[6] << 8) | icmp[7]);
  if (type == ICMP_ECHOREPLY) {
    // A datagram socket's identifier is its local port, set by the kernel,
    // which also hands it only its own replies.
    if (got_seq != seq || from.s_addr != target.s_addr) return Match::kNone;
    // A raw socket also sees replies to other processes' echoes; the identifier tells them apart.
    if (!datagram && got_id != id) return Match::kNone;
    *status = 0;
    return Match::kReply;
  }
  // Echo requests end here too, such as our own, which a raw socket sees when the target is this
  // host.
  if (datagram || (type != ICMP_DEST_UNREACH && type != ICMP_TIME_EXCEEDED)) return Match::kNone;
  // An error quotes the IP header and the first 8 bytes of our echo.
  const std::uint8_t* inner = icmp + kEchoHeaderSize;
  const std::size_t inner_size = size - kEchoHeaderSize;
  if (inner_size < sizeof(iphdr)) return Match::kNone;
  const auto* ip = reinterpret_cast<const iphdr*>(inner);
  // The header length counts 32-bit words: 5 means 20 bytes, more when options follow. The quote
  // must then hold 28 bytes or more, so the size is checked again.
  const std::size_t ip_size = static_cast<std::size_t>(ip->ihl) * 4;
  if (ip->protocol != IPPROTO_ICMP || inner_size < ip_size + kEchoHeaderSize) return Match::kNone;
  // The quoted destination is compared, not the sender, since a router on the way may have sent
  // the error.
  if (ip->daddr != target.s_addr) return Match::kNone;
  const std::uint8_t* echo = inner + ip_size;
  if (echo[0] != ICMP_ECHO || ((echo[4] << 8) | echo[5]) != id || ((echo[6] << 8) | echo[7]) != seq) {
    return Match::kNone;
  }
  *status = type * 256 + code;
  return Match::kError;
}

}  // namespace

EchoReply SendIcmpEcho(std::string_view host, int timeout_ms, int ttl) {
  EchoReply result;
  in_addr target{};
  if (!ResolveIpv4(host, &target)) return result;

  bool datagram = false;
  int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    // The kernel puts its own identifier into requests sent on this socket, so Inspect does not
    // compare ours there.
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    datagram = true;
  }
  if (fd < 0) return result;
  const UniqueFd socket_guard(fd);
  ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);

  std::random_device random;
  // Random values keep a late answer to an earlier echo from passing for this one's.
  const auto id = static_cast<std::uint16_t>(random());
  const auto seq = static_cast<std::uint16_t>(random());
  // Type, code, checksum (filled below), identifier, sequence number.
  std::uint8_t request[kEchoHeaderSize] = {ICMP_ECHO, 0, 0, 0};
  request[4] = static_cast<std::uint8_t>(id >> 8);
  request[5] = static_cast<std::uint8_t>(id);
  request[6] = static_cast<std::uint8_t>(seq >> 8);
  request[7] = static_cast<std::uint8_t>(seq);
  const std::uint16_t sum = Checksum(request, sizeof request);
  request[2] = static_cast<std::uint8_t>(sum >> 8);
  request[3] = static_cast<std::uint8_t>(sum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = target;
  if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    return result;
  }

  // The clock starts after the send, so resolving the name does not count. A negative time-out
  // acts as 0, which returns without reading a packet.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  std::uint8_t packet[1500];
  for (;;) {
    // Worked out anew on each pass, so unrelated packets cannot stretch the wait. Less than a
    // whole millisecond left counts as none.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return result;
    pollfd p = {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // Time is up or poll failed; the result may still hold an error noted on an earlier pass.
    if (ready <= 0) return result;
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    // Does not block even if the packet poll announced is gone by now, which could otherwise
    // outlast the deadline.
    const ssize_t got =
        ::recvfrom(fd, packet, sizeof packet, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (got <= 0) continue;
    const std::uint8_t* icmp = packet;
    std::size_t size = static_cast<std::size_t>(got);
    if (!datagram) {
      // A raw socket hands over the IP header too.
      if (size < sizeof(iphdr)) continue;
      const std::size_t header = static_cast<std::size_t>(reinterpret_cast<const iphdr*>(packet)->ihl) * 4;
      // Checked before the subtraction, which would wrap around for a cut packet.
      if (size < header) continue;
      icmp += header;
      size -= header;
    }
    int status = -1;
    const Match match = Inspect(icmp, size, datagram, id, seq, target, from.sin_addr, &status);
    if (match == Match::kNone) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    result.replied = true;
    result.from = text;
    // Host unreachable (type 3, code 1) gives 3 * 256 + 1 = 769; time exceeded in transit (type
    // 11, code 0) gives 2816.
    result.status = status;
    if (match == Match::kReply) return result;
    // An error is kept while the echo may still be answered: a silent
    // address takes the whole time-out, however early a router gives up.
  }
}

}  // namespace orvel::platform
