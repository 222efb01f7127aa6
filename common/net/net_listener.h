// The listening side of the mail services: which sockets ListenMode,
// ListenIP, AddressFamily and PortNo ask for, binding them, and the accept
// loop that waits on all of them with poll().
//
// ListenIP entries: an address, a blank and a port; a port followed by "*"
// asks for implicit TLS on that socket. An entry holding "." is IPv4 (a
// leading "*" keeps the wildcard address; "*.*.*.* 465*" is the wildcard
// with implicit TLS), else one holding ":" is IPv6; entries with neither
// are ignored. Without a blank the port is PortNo.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvel::common {

using DWORD = std::uint32_t;

struct ListenSocketSpec {
  int family = AF_INET;  // AF_INET or AF_INET6
  std::string address;   // numeric address, or empty for the wildcard
  std::uint16_t port = 0;
  bool implicit_tls = false;
  std::string entry;  // the ListenIP entry it came from (empty: ListenMode 0)
};

// The sockets to make, in the order the accept loop serves them: with
// listen_mode 0 one wildcard socket per family on port_no (implicit TLS
// when used_ssl); otherwise one per ListenIP entry of the families in use
// (address_family 0: IPv4, 1: IPv6, 2: IPv4 entries then IPv6 entries).
// An IPv4 entry naming a host resolves to its first IPv4 address; one that
// resolves to nothing keeps the text (binding it fails). An IPv6 entry that
// does not parse keeps the wildcard.
std::vector<ListenSocketSpec> ListenSocketsFor(DWORD listen_mode, const std::vector<std::string>& listen_ip,
                                               DWORD address_family, DWORD port_no, bool used_ssl);

// A connection the accept loop took.
struct AcceptedConnection {
  int fd = -1;  // owned by the receiver of the struct
  sockaddr_storage local{};
  sockaddr_storage peer{};
  const ListenSocketSpec* spec = nullptr;  // the socket it arrived on
};

// The numeric text and port of a socket address ("" for another family).
std::string AddressText(const sockaddr_storage& address);
std::uint16_t AddressPort(const sockaddr_storage& address);

class NetListener {
 public:
  NetListener() = default;
  ~NetListener();
  NetListener(const NetListener&) = delete;
  NetListener& operator=(const NetListener&) = delete;

  // Makes, binds and listens on every socket (IPv6 sockets with
  // IPV6_V6ONLY, so both families can share a port). false at the first
  // failure, with *error naming the step ("bind() failed with error" ...);
  // every socket made so far is closed again.
  bool Open(const std::vector<ListenSocketSpec>& specs, std::string* error = nullptr);

  // The port a socket got (useful with port 0).
  [[nodiscard]] std::uint16_t BoundPort(std::size_t index) const;
  [[nodiscard]] std::size_t size() const { return sockets_.size(); }

  enum class RunEnd {
    kStopped,     // the stop flag was seen (the listener returns 0)
    kPollFailed,  // poll() failed (the listener returns 1)
  };
  // Waits on every socket, and on stop_fd when given (readable: stop), and
  // looks at `stop` at least every wake_ms. Each ready socket is accepted in
  // order; a connection accepted while `stop` is set is closed, and the
  // loop ends. on_accept owns the connection. A failed accept is reported
  // through on_accept_error (errno) and the loop goes on. *poll_errno gets
  // poll()'s errno on kPollFailed.
  RunEnd Run(const std::function<void(AcceptedConnection&&)>& on_accept,
             const std::function<void(int)>& on_accept_error, const std::atomic<bool>& stop, int stop_fd = -1,
             int wake_ms = 1000, int* poll_errno = nullptr);

  void Close();

 private:
  std::vector<int> sockets_;
  std::vector<ListenSocketSpec> specs_;
};

}  // namespace orvel::common
