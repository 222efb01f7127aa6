// Waking delivery agents after mail was queued: the local agent's pipe is
// opened and closed at once on every call; on the 1st, 51st, 101st ... call
// since start the agents of the partner hosts listed in mmlist.dat (program
// folder; one host per line, at most 255 characters, the list ending at the
// end of the file or at an empty line) are woken too, in file order.
// Failures (no agent running, pipe busy, host unreachable) are ignored.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvel::receiver {

// Opens and closes one pipe ("\\.\pipe\ORVEL VANTDL" or "\\host\pipe\...").
using PipeWaker = std::function<void(std::string_view pipe_name)>;

// The pipe name of the delivery agent on `host` ("." for this machine).
std::string DeliveryAgentPipe(std::string_view host);

// One wake-up with an explicit call count and waker.
void WakeAgents(const std::filesystem::path& mmlist, std::atomic<std::uint32_t>& call_count,
                const PipeWaker& wake);

// The process-wide call count (0 at start).
std::atomic<std::uint32_t>& WakeupCallCount();

// The receiver's wake-up: mmlist.dat in its program folder, the platform's
// pipe client.
void WakeReceiverAgents();

}  // namespace orvel::receiver
