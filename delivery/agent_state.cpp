/*
 * Keeps the process-wide agent record and the replaceable clock behind free functions. Settings
 * and the path helpers read the record that Agent returns, while the stop flag and the debug mode
 * come straight from the common service code, so no second copy can disagree. The clock has its
 * own mutex and is not part of the record.
 */
#include "delivery/agent_state.h"

#include <chrono>
#include <mutex>

#include "common/service/service_state.h"

namespace orvel::delivery {

namespace {

std::mutex g_clock_mutex;
std::function<std::int64_t()> g_clock;

}  // namespace

// Built on the first call; the language makes that initialisation thread-safe.
AgentState& Agent() {
  static AgentState state;
  return state;
}

const AgentSettings& Settings() { return Agent().settings; }

bool Stopping() { return common::ServiceStopping(); }

const std::atomic<bool>* StopFlag() { return &common::ServiceStopFlag(); }

bool Verbose() { return common::DebugMode(); }

std::int64_t NowSeconds() {
  {
    std::lock_guard<std::mutex> guard(g_clock_mutex);
    // The replacement clock runs with the mutex held, so it must not call NowSeconds or
    // SetClockForTest itself.
    if (g_clock) return g_clock();
  }
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetClockForTest(std::function<std::int64_t()> clock) {
  std::lock_guard<std::mutex> guard(g_clock_mutex);
  g_clock = std::move(clock);
}

DWORD TickSeconds() {
  const DWORD t = Settings().timeout;
  return t == 0 ? 1 : t;
}

// Nothing is put between root and folder, so the root must bring its own slash: "/s/" and
// "incoming" give "/s/incoming/".
std::string SpoolPath(std::string_view folder) {
  std::string path = Settings().spool_root;
  path += folder;
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

std::string ExclusivePath(std::string_view lock) {
  return Settings().spool_root + "exclusive/" + std::string(lock);
}

// A replaced clock survives this reset; only SetClockForTest(nullptr) removes it.
void ResetAgentForTest() {
  AgentState& a = Agent();
  a.settings = DefaultSettings();
  a.pass.kind = kPassKick;
  a.pass.thread_number = 0;
  a.pass.name_servers.clear();
  a.pass.queue_folder.clear();
  a.run_threads = 0;
  a.domains_walk_busy = false;
  a.thread_lists = 0;
  common::ServiceStopFlag() = false;
}

}  // namespace orvel::delivery
