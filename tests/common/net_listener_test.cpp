// Listening sockets from ListenIP, and the accept loop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/net/net_listener.h"

using namespace orvel::common;

namespace {

std::string Describe(const ListenSocketSpec& s) {
  return std::string(s.family == AF_INET ? "v4 " : "v6 ") + (s.address.empty() ? "*" : s.address) + " " +
         std::to_string(s.port) + (s.implicit_tls ? " tls" : "");
}

// The families are 0 for IPv4, 1 for IPv6 and 2 for both. Port 25 is the default for entries that
// name none.
std::vector<std::string> Specs(DWORD mode, const std::vector<std::string>& entries, DWORD family,
                               bool used_ssl = false) {
  std::vector<std::string> out;
  for (const ListenSocketSpec& s : ListenSocketsFor(mode, entries, family, 25, used_ssl)) {
    out.push_back(Describe(s));
  }
  return out;
}

TEST(NetListener, SocketsForTheSettings) {
  using V = std::vector<std::string>;
  const V entries = {"::1 587*",    "192.0.2.1 25", "* 25",           "192.0.2.1 465*", "*.*.*.* 2525*",
                     "fe80::zz 26", "198.51.100.1", "192.0.2.2 4650", "192.0.2.3 x*"};
  EXPECT_EQ(Specs(1, entries, 0), (V{"v4 192.0.2.1 25", "v4 192.0.2.1 465 tls", "v4 * 2525 tls",
                                     "v4 198.51.100.1 25", "v4 192.0.2.2 4650", "v4 192.0.2.3 0"}));
  EXPECT_EQ(Specs(1, entries, 1), (V{"v6 ::1 587 tls", "v6 * 26"}));
  // Six IPv4 and two IPv6 sockets come from the nine entries. IPv6 comes last, even though IPv4
  // entries follow "fe80::zz" in the settings.
  EXPECT_EQ(Specs(1, entries, 2).size(), 8u);
  EXPECT_EQ(Specs(1, entries, 2).back(), "v6 * 26");
  // Mode 0 ignores the entries and listens on every address, with TLS according to used_ssl.
  EXPECT_EQ(Specs(0, entries, 0), (V{"v4 * 25"}));
  EXPECT_EQ(Specs(0, {}, 2, true), (V{"v4 * 25 tls", "v6 * 25 tls"}));
  EXPECT_EQ(Specs(1, {}, 0), V{});
  // An entry without "." or ":" names no family.
  EXPECT_EQ(Specs(1, {"localhost 25"}, 2), V{});
}

// The caller owns the returned descriptor and closes it.
int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  return fd;
}

TEST(NetListener, AcceptsOnEachSocketAndStopsOnTheFlag) {
  std::vector<ListenSocketSpec> specs(2);
  specs[0].address = "127.0.0.1";
  specs[1].address = "127.0.0.1";
  specs[1].implicit_tls = true;
  NetListener listener;
  std::string error;
  ASSERT_TRUE(listener.Open(specs, &error)) << error;
  // The specs name no port, so the clients must ask which ones were bound.
  const std::uint16_t plain = listener.BoundPort(0), tls = listener.BoundPort(1);

  std::atomic<bool> stop{false};
  // Written by the runner thread and read here after join(), so it needs no lock.
  std::vector<std::pair<bool, std::uint16_t>> accepted;  // implicit TLS, local port
  std::thread runner([&] {
    const auto end = listener.Run(
        [&](AcceptedConnection&& c) {
          accepted.emplace_back(c.spec->implicit_tls, AddressPort(c.local));
          EXPECT_EQ(AddressText(c.peer), "127.0.0.1");
          ::close(c.fd);
          // Stopping after the second connection lets Run return and the join below finish.
          if (accepted.size() == 2) stop.store(true);
        },
        [](int) {}, stop, -1, 100);
    EXPECT_EQ(end, NetListener::RunEnd::kStopped);
  });
  const int a = Connect(plain);
  const int b = Connect(tls);
  runner.join();
  ::close(a);
  ::close(b);
  ASSERT_EQ(accepted.size(), 2u);
  // The order of the two accepts is left open; the local port tells which socket took the
  // connection.
  for (const auto& [implicit, port] : accepted) EXPECT_EQ(implicit, port == tls);

  // A second listener on a taken address fails, naming the step.
  NetListener second;
  std::vector<ListenSocketSpec> taken(1);
  taken[0].address = "127.0.0.1";
  // The first listener is still open and holds this port.
  taken[0].port = plain;
  EXPECT_FALSE(second.Open(taken, &error));
  EXPECT_TRUE(error.starts_with("bind() failed with error")) << error;
}

}  // namespace
