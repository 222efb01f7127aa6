// Process-wide state of the delivery agent: the settings read at start, the
// pass record handed to the workers, the count of running workers, the busy
// flags of the retry walks, and the clock the retry decisions use.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "delivery/agent_settings.h"

namespace orvel::delivery {

// Pass kinds.
inline constexpr DWORD kPassKick = 1;       // first pass, or a process opened the pipe
inline constexpr DWORD kPassTimeout = 258;  // the interval ran out

struct PassRecord {
  std::atomic<DWORD> kind{kPassKick};
  std::atomic<DWORD> thread_number{0};
  std::string name_servers;  // NameServer text
  std::string queue_folder;  // <spool>incoming/
};

struct AgentState {
  AgentSettings settings;
  PassRecord pass;
  std::atomic<int> run_threads{0};  // nRunThread
  std::atomic<bool> domains_walk_busy{false};
  std::atomic<int> thread_lists{0};  // bThreadLists (traces only)
};

// The agent's state (one per process).
AgentState& Agent();
const AgentSettings& Settings();

// The stop flag of the service (set once by ServiceStop).
bool Stopping();
const std::atomic<bool>* StopFlag();

// Verbose console traces ("-debug").
bool Verbose();

// The current time in Unix seconds as the retry decisions see it. Tests
// replace the clock; nullptr restores the system clock.
std::int64_t NowSeconds();
void SetClockForTest(std::function<std::int64_t()> clock);

// A pass interval of 0 counts as 1 second in the tick arithmetic.
DWORD TickSeconds();

// Paths below the spool root.
std::string SpoolPath(std::string_view folder);    // <spool><folder>/
std::string ExclusivePath(std::string_view lock);  // <spool>exclusive/<lock>

// Resets the state for a fresh start (tests).
void ResetAgentForTest();

}  // namespace orvel::delivery
