// Watch-table lines taken onto and off an interface: whatever a line holds,
// only the watcher's own commands run, the address is always one dotted
// IPv4 argument and the interface one argument that cannot be read as an
// option or a path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/safe_name.h"
#include "platform/net/interface_addresses.h"
#include "takeover/watcher.h"

namespace {

using namespace orvel;

// Fifteen characters is the longest interface name Linux takes, as IFNAMSIZ counts the closing
// NUL. A name with a leading dash could be read as an option by ip or arping.
bool Interface(const std::string& name) {
  return platform::IsSafeName(name, {.max_length = 15, .refuse_leading_dash = true}) &&
         name.find_first_of(" :") == std::string::npos;
}

bool AddressWithPrefix(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos || !platform::ParseIpv4(text.substr(0, slash))) return false;
  const std::string prefix = text.substr(slash + 1);
  if (prefix.empty() || prefix.size() > 2) return false;
  for (char c : prefix) {
    if (c < '0' || c > '9') return false;
  }
  // At most two digits are left here, so stoi can neither throw nor overflow; 33 to 99 are
  // refused.
  return std::stoi(prefix) <= 32;
}

// Compares the whole argument vector with the permitted shapes and aborts on anything else, which
// the fuzzer reports as a crash. Each size test comes first because the indexes and iterator
// ranges after it rely on it. A command added to the watcher needs its shape here too.
void Check(const std::vector<std::string>& a) {
  using V = std::vector<std::string>;
  if (a.size() == 6 && a[0] == "ip" && a[1] == "addr" && (a[2] == "add" || a[2] == "del") && a[4] == "dev" &&
      AddressWithPrefix(a[3]) && Interface(a[5])) {
    return;
  }
  if (a.size() == 5 && V(a.begin(), a.begin() + 4) == V{"ip", "neigh", "flush", "dev"} && Interface(a[4])) {
    return;
  }
  if (a.size() == 10 && V(a.begin(), a.begin() + 8) == V{"arping", "-D", "-q", "-c", "1", "-w", "1", "-I"} &&
      Interface(a[8]) && platform::ParseIpv4(a[9])) {
    return;
  }
  if (a.size() == 7 && V(a.begin(), a.begin() + 5) == V{"arping", "-U", "-c", "2", "-I"} && Interface(a[5]) &&
      platform::ParseIpv4(a[6])) {
    return;
  }
  std::abort();
}

// Stands in for the system with fixed answers, so a run depends on the input line alone and
// neither waits nor touches the network.
class Host : public takeover::WatchHost {
 public:
  bool IsLocalAddress(std::string_view) override { return false; }
  platform::EchoReply Echo(std::string_view, int) override { return {}; }
  std::string ResolveFirst(std::string_view) override { return "10.0.0.12"; }
  std::string InterfaceFor(std::string_view) override { return "eth0"; }
  std::string AddressOn(std::string_view, std::string_view) override { return "10.0.0.11"; }
  int Run(const std::vector<std::string>& argv) override {
    Check(argv);
    return 0;
  }
  bool WakePipe(std::string_view, int) override { return false; }
  bool TestConnect(std::string_view, long, int) override { return false; }
  int EnsureServiceRunning(std::string_view, bool) override { return 0; }
  void MirrorFolders() override {}
  bool Sleep(std::chrono::milliseconds) override { return false; }
  std::uint32_t Random(std::uint32_t) override { return 0; }
  bool Stopping() override { return false; }
  void Log(std::string_view) override {}
  void Event(std::uint32_t, std::string_view) override {}
};

}  // namespace

// The same parsed fields go through release and then add; Check, reached through Run, judges the
// commands. The host is declared before the watcher so that it outlives it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  Host host;
  takeover::Watcher watcher(host, takeover::KerboSettings{}, "/nonexistent");
  const takeover::WatchLine fields = takeover::GetOption(line);
  watcher.ReleaseAddress(fields);
  watcher.AddAddress(fields);
  return 0;
}
