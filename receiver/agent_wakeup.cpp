#include "receiver/agent_wakeup.h"

#include <vector>

#include "platform/files/folder_lookup.h"
#include "platform/files/kept_file.h"
#include "platform/files/text_file.h"
#include "platform/pipe/pipe_client.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace {

constexpr std::size_t kMaxHost = 255;
constexpr std::uint32_t kPartnerRound = 50;

}  // namespace

std::string DeliveryAgentPipe(std::string_view host) {
  return "\\\\" + std::string(host) + "\\pipe\\ORVEL VANTDL";
}

std::atomic<std::uint32_t>& WakeupCallCount() {
  static std::atomic<std::uint32_t> count{0};
  return count;
}

void WakeAgents(const std::filesystem::path& mmlist, std::atomic<std::uint32_t>& call_count,
                const PipeWaker& wake) {
  wake(DeliveryAgentPipe("."));
  const std::uint32_t count = call_count.fetch_add(1) + 1;
  if (count % kPartnerRound != 1) return;
  call_count.store(1);
  std::vector<std::string> hosts;
  if (!platform::ReadKeptTextLines(mmlist, hosts)) return;
  for (std::string& host : hosts) {
    if (host.empty()) break;
    if (host.size() > kMaxHost) host.resize(kMaxHost);
    wake(DeliveryAgentPipe(host));
  }
}

void WakeReceiverAgents() {
  WakeAgents(std::filesystem::path(Settings().program_folder) / "mmlist.dat", WakeupCallCount(),
             [](std::string_view pipe) { platform::WakePipe(pipe); });
}

}  // namespace orvel::receiver
