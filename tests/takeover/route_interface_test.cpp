// The interface of a watched address that the watch table leaves open: the
// device of its route, as `ip route get` prints it.
#include "takeover/route_interface.h"

#include <gtest/gtest.h>

namespace orvel::takeover {
namespace {

TEST(RouteInterface, DeviceOfTheRoute) {
  const struct {
    const char* output;
    const char* device;
  } cases[] = {
      // On the link itself, and through a gateway.
      {"10.231.77.100 dev vA src 10.231.77.1 uid 0 \n    cache \n", "vA"},
      {"192.0.2.9 via 10.0.0.1 dev eth0 src 10.0.0.5 uid 0 \n    cache \n", "eth0"},
      // A route that leads nowhere names no device.
      {"unreachable 198.51.100.1 uid 0 \n    cache <local> \n", ""},
      {"blackhole 198.51.100.1 uid 0 \n", ""},
      {"", ""},
      // Only the route's line counts, and "dev" must stand as a word.
      {"10.0.0.9 devx eth1 uid 0\n    dev lo\n", ""},
      {"10.0.0.9 dev\n", ""},
      {"local 10.0.0.5 dev lo table local src 10.0.0.5 uid 0", "lo"},
  };
  for (const auto& c : cases) EXPECT_EQ(RouteDevice(c.output), c.device) << c.output;
}

}  // namespace
}  // namespace orvel::takeover
