// ipcheck, MachineCconfirm and SendPipeLine: what the watcher learns about
// an address and its partner.
#include <cstdio>

#include "common/service/service_state.h"
#include "takeover/watcher.h"

namespace orvel::takeover {

namespace {

// Pads to eight lower-case digits: 1 gives "00000001" and -1, cast by the caller, gives
// "ffffffff".
std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

}  // namespace

Watcher::Watcher(WatchHost& host, const KerboSettings& settings, std::filesystem::path program_folder)
    : host_(host), settings_(settings), folder_(std::move(program_folder)) {}

void Watcher::Log(const std::string& text) { host_.Log(text); }

int Watcher::ipcheck(const std::string& address, bool local_test) {
  // Comes before the echo: without it, an echo answered by this machine itself would be returned
  // as kHeldElsewhere.
  if (local_test && host_.IsLocalAddress(address)) return kOwnAddress;
  const platform::EchoReply reply = host_.Echo(address, static_cast<int>(settings_.ping_timeout) * 1000);
  if (!reply.replied) return kSilent;
  common::DebugPrint("Address %s\n", reply.from.c_str());
  common::DebugPrint("IcmpSendEcho() Status %ld\n", static_cast<long>(reply.status));
  // An echo that came back with a non-zero status counts as silence, just like no echo at all.
  return reply.status == 0 ? kHeldElsewhere : kSilent;
}

int Watcher::MachineCconfirm(const std::string& name) {
  const std::string address = host_.ResolveFirst(name);
  // A name that does not resolve is silent without an echo being sent. The local test is off, so
  // the echo alone decides.
  const int result = address.empty() ? kSilent : ipcheck(address, false);
  Log("MachineCconfirm " + name + ". status " + Hex8(static_cast<std::uint32_t>(result)));
  return result;
}

bool Watcher::SendPipeLine(const WatchLine& line) {
  const std::string path = "\\\\" + line.PartnerName() + "\\pipe\\" + std::string(kWakePipeName);
  // The partner's answer is awaited no longer than an echo.
  const int timeout_ms = static_cast<int>(std::max<DWORD>(settings_.ping_timeout, 1)) * 1000;
  // A PingTimeout of 0 still gives this call 1000 ms, while ipcheck hands the 0 on unchanged.
  const bool reached = host_.WakePipe(path, timeout_ms);
  Log("SendPipeLine " + path + ". status " + Hex8(reached ? 1u : 0xffffffffu));
  return reached;
}

}  // namespace orvel::takeover
