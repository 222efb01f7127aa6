/*
 * Wakes delivery agents through their named pipes: the local one on every call, the partner hosts'
 * once in fifty calls, by a counter that all callers of WakeReceiverAgents share.
 */
#include "receiver/agent_wakeup.h"

#include "common/net/partner_hosts.h"
#include "platform/pipe/pipe_client.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace {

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
  // Back to 1, not 0, so this call counts as the first of the new round: the next 49 calls give 2
  // to 50, and the one that gives 51 (51 % 50 = 1) wakes the partners again.
  call_count.store(1);
  for (const std::string& host : common::ReadPartnerHosts(mmlist)) wake(DeliveryAgentPipe(host));
}

void WakeReceiverAgents() {
  WakeAgents(std::filesystem::path(Settings().program_folder) / common::kPartnerFileName, WakeupCallCount(),
             [](std::string_view pipe) { platform::WakePipe(pipe); });
}

}  // namespace orvel::receiver
