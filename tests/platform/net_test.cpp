// Network helpers of the watcher: dotted addresses and masks, this
// machine's interface addresses, one ICMP echo, a TCP connect test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/icmp/icmp_echo.h"
#include "platform/net/interface_addresses.h"
#include "platform/net/tcp_connect.h"

namespace orvel::platform {
namespace {

TEST(Net, DottedAddressesAndMasks) {
  const struct {
    std::string_view text;
    std::optional<std::uint32_t> address;
    std::optional<int> prefix;
  } cases[] = {
      {"255.255.255.0", 0xffffff00u, 24},
      {"255.255.0.0", 0xffff0000u, 16},
      {"255.255.255.255", 0xffffffffu, 32},
      {"0.0.0.0", 0u, 0},
      {"255.255.255.128", 0xffffff80u, 25},
      {"255.0.255.0", 0xff00ff00u, std::nullopt},  // ones not contiguous
      {"10.0.0.1", 0x0a000001u, std::nullopt},
      {"10.0.0", std::nullopt, std::nullopt},
      {"10.0.0.1;id", std::nullopt, std::nullopt},
      {std::string_view("10.0.0.1\0/x", 12), std::nullopt, std::nullopt},
      {" 10.0.0.1", std::nullopt, std::nullopt},
      {"256.0.0.1", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseIpv4(c.text), c.address) << c.text;
    EXPECT_EQ(MaskPrefixLength(c.text), c.prefix) << c.text;
    // Formatting has to give back exactly the text that was parsed; refused texts have no number
    // to format.
    if (c.address) {
      EXPECT_EQ(FormatIpv4(*c.address), c.text);
    }
  }
  const InterfaceAddress on{"eth0", 0x0a000105u, 24, false};
  EXPECT_TRUE(SameNetwork(on, 0x0a0001feu));
  EXPECT_FALSE(SameNetwork(on, 0x0a0002feu));
}

TEST(Net, LoopbackIsListedAndAnswersAnEcho) {
  const std::vector<InterfaceAddress> all = ListInterfaceAddresses();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const InterfaceAddress& a) {
    return a.loopback && a.address == 0x7f000001u && a.prefix_length == 8;
  }));
  const EchoReply reply = SendIcmpEcho("127.0.0.1", 2000, 6);
  // The skip leaves the test here, so the checks below run only where an echo was answered.
  if (!reply.replied) GTEST_SKIP() << "no ICMP socket may be opened here";
  EXPECT_EQ(reply.from, "127.0.0.1");
  EXPECT_EQ(reply.status, 0);
  // Names under .invalid are reserved and never resolve.
  EXPECT_FALSE(SendIcmpEcho("no-such-host.invalid", 200).replied);
}

TEST(Net, TcpConnectTest) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // The port stays 0, so bind lets the kernel choose a free one, which getsockname reads back
  // below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  const unsigned short port = ntohs(address.sin_port);
  // The kernel completes connections for a listening socket by itself, so no accept is needed.
  EXPECT_TRUE(TcpConnectWithin("127.0.0.1", port, 2000));
  ::close(fd);
  EXPECT_FALSE(TcpConnectWithin("127.0.0.1", port, 2000));
  EXPECT_FALSE(TcpConnectWithin("no-such-host.invalid", port, 200));
}

}  // namespace
}  // namespace orvel::platform
