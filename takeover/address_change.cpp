// Putting a watched address on its interface and taking it off again, with
// `ip addr add|del` by argument vector, and the guards that keep two
// watchers from holding one address together.
#include "platform/files/safe_name.h"
#include "platform/net/interface_addresses.h"
#include "platform/process/command_line.h"
#include "takeover/watcher.h"

namespace orvel::takeover {

namespace {

// Linux interface names have at most 15 characters.
constexpr std::size_t kInterfaceNameLimit = 15;

// An interface name that can stand as one argument of ip and arping.
bool IsInterfaceName(std::string_view name) {
  // A leading dash would let ip or arping read the name as an option.
  if (!platform::IsSafeName(name, {.max_length = kInterfaceNameLimit, .refuse_leading_dash = true})) {
    return false;
  }
  // A blank or colon is refused, so an alias label such as eth0:1 does not pass.
  return name.find_first_of(" :") == std::string_view::npos;
}

// For the log only; commands run from the argument vector, so blanks inside an argument do not
// split it.
std::string Joined(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) {
    if (!text.empty()) text += ' ';
    text += arg;
  }
  return text;
}

}  // namespace

std::optional<Watcher::Target> Watcher::TargetOf(const WatchLine& line) {
  if (!platform::ParseIpv4(line.address)) {
    Log("Not an IPv4 address. (" + line.address + ")");
    return std::nullopt;
  }
  const std::optional<int> prefix = platform::MaskPrefixLength(line.mask);
  if (!prefix) {
    Log("Not a net mask. (" + line.mask + ")");
    return std::nullopt;
  }
  Target target{.address = line.address, .prefix = *prefix, .interface = line.connection};
  if (target.interface.empty()) target.interface = host_.InterfaceFor(line.address);
  if (target.interface.empty()) {
    Log("No interface for " + line.address + ".");
    return std::nullopt;
  }
  // Tested whether the name came from the line or from the host, as both end up as command
  // arguments.
  if (!IsInterfaceName(target.interface)) {
    Log("Not an interface name. (" + target.interface + ")");
    return std::nullopt;
  }
  return target;
}

// Both machines compare the same two addresses from opposite sides, so one gets kKeep and the
// other kYield. An address that cannot be parsed, or two equal ones, gives kUnknown, which each
// caller treats in its own way.
Watcher::Rank Watcher::RankOf(const WatchLine& line, const Target& target) {
  const auto own = platform::ParseIpv4(host_.AddressOn(target.interface, target.address));
  const auto partner = platform::ParseIpv4(host_.ResolveFirst(line.PartnerName()));
  if (!own || !partner || *own == *partner) return Rank::kUnknown;
  return *own < *partner ? Rank::kKeep : Rank::kYield;
}

bool Watcher::HeldElsewhereToo(const Target& target) {
  // Duplicate-address detection: the probe's sender address is 0.0.0.0, so
  // only another holder answers, whether or not this machine holds it.
  const int code =
      host_.Run({"arping", "-D", "-q", "-c", "1", "-w", "1", "-I", target.interface, target.address});
  if (code == 1) return true;
  // Any other code is logged and counts as not held, so an arping that cannot run does not block a
  // takeover.
  if (code != 0) Log("Duplicate address probe end code is " + std::to_string(code));
  return false;
}

std::vector<std::string> Watcher::AfterAddCommand(const Target& target) const {
  if (settings_.add_ip_cmd) return platform::SplitCommandLine(*settings_.add_ip_cmd);
  // Unsolicited ARP makes neighbours replace the hardware address they had stored for this
  // address. A configured command takes its place.
  return {"arping", "-U", "-c", "2", "-I", target.interface, target.address};
}

std::vector<std::string> Watcher::AfterReleaseCommand(const Target& target) const {
  if (settings_.release_ip_cmd) return platform::SplitCommandLine(*settings_.release_ip_cmd);
  return {"ip", "neigh", "flush", "dev", target.interface};
}

int Watcher::RunLogged(const std::vector<std::string>& argv) {
  // An empty command means nothing to do and counts as success.
  if (argv.empty()) return 0;
  Log(Joined(argv));
  const int code = host_.Run(argv);
  Log("end code is " + std::to_string(code));
  return code;
}

// The order matters: wait, probe, add. The random wait makes it less likely that two watchers
// probe at the same moment, and the probe must come last before the add to see an address the
// partner took meanwhile.
void Watcher::AddAddress(const WatchLine& line) {
  const std::optional<Target> target = TargetOf(line);
  if (!target) return;
  std::uint32_t wait_ms = host_.Random(kTakeJitterMs);
  // The yielding side waits longer, so the partner's address can already be up when this side
  // probes. kUnknown gets no extra delay.
  if (RankOf(line, *target) == Rank::kYield) wait_ms += kYieldDelayMs;
  // When Sleep answers true, the takeover is dropped with nothing changed.
  if (host_.Sleep(std::chrono::milliseconds(wait_ms))) return;
  if (HeldElsewhereToo(*target)) {
    Log("IP in use elsewhere. (" + line.address + ")");
    return;
  }
  const std::string text =
      "Add address \"" + target->interface + "\" " + line.address + " " + line.mask + ".";
  host_.Event(kEventAddressAdded, text);
  Log(text);
  RunLogged({"ip", "addr", "add", target->address + "/" + std::to_string(target->prefix), "dev",
             target->interface});
  // Announced after the add, because neighbours that learn of the address will send to it at once.
  RunLogged(AfterAddCommand(*target));
}

void Watcher::ReleaseAddress(const WatchLine& line) {
  const std::optional<Target> target = TargetOf(line);
  if (!target) return;
  const std::string text = "Delete address \"" + target->interface + "\" " + line.address + ".";
  host_.Event(kEventAddressDeleted, text);
  Log(text);
  RunLogged({"ip", "addr", "del", target->address + "/" + std::to_string(target->prefix), "dev",
             target->interface});
  RunLogged(AfterReleaseCommand(*target));
}

// True only when the address was given up here. An unusable line, no other holder, or the right to
// keep the address all give false.
bool Watcher::YieldDoubleHold(const WatchLine& line) {
  const std::optional<Target> target = TargetOf(line);
  if (!target || !HeldElsewhereToo(*target)) return false;
  Log("IP held elsewhere too. (" + line.address + ")");
  // Only kKeep holds on. With kUnknown the address is released, the opposite of AddAddress, where
  // an unknown rank does not hold the takeover back.
  if (RankOf(line, *target) == Rank::kKeep) {
    // Neighbours may have learnt the other holder: tell them again.
    RunLogged(AfterAddCommand(*target));
    return false;
  }
  ReleaseAddress(line);
  SendPipeLine(line);
  return true;
}

}  // namespace orvel::takeover
