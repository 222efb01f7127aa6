/*
 * Checks how a listening address is resolved and how ServiceStop reaches the sockets a service
 * listens on. Listener objects stand in for the service on real loopback ports. Configure stores
 * their addresses in the registry and registers the target, after which ServiceStop must set the
 * stop flag and connect to the right listeners. The flag is shared by the whole process, so it is
 * reset around each fixture test.
 */
#include "common/net/listen_address.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/service/service_state.h"
#include "platform/registry/registry.h"

namespace orvel::common {
namespace {
namespace fs = std::filesystem;

constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS";
constexpr const char* kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\ORVLRS\\Parameters";

// A listening socket on a loopback address and a free port.
class Listener {
 public:
  // The port in the zeroed address is 0, which lets the kernel choose a free one at bind;
  // getsockname then reads it back. Nothing calls accept: the kernel completes connections into
  // the listen queue, where Connected can see them.
  Listener(int family, const char* address) {
    fd_ = ::socket(family, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET) {
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      ::inet_pton(AF_INET, address, &sa.sin_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      socklen_t len = sizeof sa;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
      port_ = ntohs(sa.sin_port);
    } else {
      sockaddr_in6 sa{};
      sa.sin6_family = AF_INET6;
      ::inet_pton(AF_INET6, address, &sa.sin6_addr);
      ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
      socklen_t len = sizeof sa;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
      port_ = ntohs(sa.sin6_port);
    }
    ::listen(fd_, 8);
  }
  ~Listener() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  unsigned port() const { return port_; }
  // Whether a connection is waiting (without waiting for one).
  bool Connected() const {
    pollfd p{fd_, POLLIN, 0};
    // A listening socket polls as readable while a connection is queued, and the zero timeout
    // makes the call return at once.
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  unsigned port_ = 0;
};

class ListenAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/lsnXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    setenv("ORVEL_ROOT", root_.c_str(), 1);
    ServiceStopFlag() = false;
  }
  void TearDown() override {
    ServiceStopFlag() = false;
    // With an error code, remove_all reports a failed clean-up without throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Must run before ServiceStop, which takes no arguments and depends on the target registered
  // here.
  void Configure(DWORD family, DWORD mode, std::vector<std::string> entries, DWORD port) {
    platform::RegWriteMultiString(kServiceKey, "ListenIP", entries);
    platform::RegWriteDword(kParametersKey, "PortNo", port);
    SetListenStopTarget({.service_key = kServiceKey,
                         .parameters_key = kParametersKey,
                         .default_port = 25,
                         .address_family = family,
                         .listen_mode = mode});
  }
  fs::path root_;
};

TEST(ResolveListenAddress, WildcardDottedAndNames) {
  // The wildcard resolves as localhost, and the text is rewritten to say so. A name that cannot be
  // resolved gives 0 and keeps its text.
  const struct {
    const char* text;
    int result;
    const char* address;
    const char* text_after;
  } cases[] = {
      {"*", 1, "127.0.0.1", "localhost"},
      {"127.0.0.5", 1, "127.0.0.5", "127.0.0.5"},
      {"localhost", 1, "127.0.0.1", "localhost"},
      {"no-such-host.invalid", 0, nullptr, "no-such-host.invalid"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    sockaddr_in sa{};
    EXPECT_EQ(ResolveListenAddress(sa, text, 2525), c.result) << c.text;
    EXPECT_EQ(text, c.text_after);
    if (c.result == 1) {
      char shown[INET_ADDRSTRLEN];
      ::inet_ntop(AF_INET, &sa.sin_addr, shown, sizeof shown);
      EXPECT_STREQ(shown, c.address);
      EXPECT_EQ(ntohs(sa.sin_port), 2525);
    }
  }
}

TEST_F(ListenAddressTest, StopConnectsToTheFirstEntryOfEachFamily) {
  const struct {
    DWORD family;
    bool v4;
    // Family 0 stands for IPv4 only, 1 for IPv6 only and 2 for both.
    bool v6;
  } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}};
  for (const auto& c : cases) {
    Listener v4(AF_INET, "127.0.0.5");
    Listener v6(AF_INET6, "::1");
    Listener other(AF_INET, "127.0.0.6");
    Configure(c.family, 1,
              {"* 25", "127.0.0.5 " + std::to_string(v4.port()), "127.0.0.6 " + std::to_string(other.port()),
               "::1 " + std::to_string(v6.port()) + "*"},
              1);
    ServiceStopFlag() = false;
    ServiceStop();
    EXPECT_TRUE(ServiceStopping());
    EXPECT_EQ(v4.Connected(), c.v4) << "family " << c.family;
    EXPECT_EQ(v6.Connected(), c.v6) << "family " << c.family;
    EXPECT_FALSE(other.Connected());
  }
}

TEST_F(ListenAddressTest, WithoutListenModeTheHostNameAndPortNoAreUsed) {
  // The zeroed buffer is one byte longer than the size passed on, so even a shortened name is
  // terminated.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  std::string name = host;
  sockaddr_in own{};
  // The first octet must be 127, since the test only wants to listen on loopback. Port 0 will do
  // here because only the address is used.
  if (ResolveListenAddress(own, name, 0) == 0 || (ntohl(own.sin_addr.s_addr) >> 24) != 127) {
    GTEST_SKIP() << "the host name does not resolve to a loopback address";
  }
  char address[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &own.sin_addr, address, sizeof address);
  Listener own_listener(AF_INET, address);
  // The roles are reversed: the ListenIP entry is a decoy and PortNo leads to the listener. Mode 0
  // must ignore the entry.
  Configure(0, 0, {"127.0.0.9 1"}, own_listener.port());
  ServiceStop();
  EXPECT_TRUE(own_listener.Connected());
}

TEST_F(ListenAddressTest, FailedConnectionStillStops) {
  unsigned port = 0;
  {
    Listener gone(AF_INET, "127.0.0.7");  // nobody listens there any more
    // The port is noted while the socket is open. Once the block ends, connecting to it fails, and
    // the stop flag must be set all the same.
    port = gone.port();
  }
  Configure(2, 1, {"127.0.0.7 " + std::to_string(port), "::1 " + std::to_string(port)}, 1);
  ServiceStop();
  EXPECT_TRUE(ServiceStopping());
}

}  // namespace
}  // namespace orvel::common
