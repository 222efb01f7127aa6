/*
 * Runs a pass on worker slots counted in the shared run_threads: a slot is taken before a thread
 * starts and given back when its worker ends. VANTDLIncomingA leads: it may start helpers,
 * delivers, runs both retry walks on its own thread and then looks at the queue again, while
 * helpers run VANTDLIncoming, a single scan. All of them share one PassRecord by plain pointer, so
 * it must outlive every counted worker.
 */
#include "delivery/queue_pass.h"

#include <chrono>
#include <thread>

#include "common/spool/queue_sync.h"
#include "delivery/delivery_log.h"
#include "delivery/exclusive_locks.h"
#include "delivery/queue_engine.h"
#include "delivery/retry_walk.h"

namespace orvel::delivery {

namespace {

constexpr const char* kBlankTag = "[           ]";

// Starts further workers while fewer than MaxThread run.
void StartMoreWorkers(PassRecord* pass) {
  while (true) {
    // Taking the slot before the thread exists keeps the limit exact: with MaxThread 4 and one
    // worker running, the rounds yield 2, 3 and 4, then 0 ends the loop.
    const int count = TryCountWorker();
    if (count == 0) break;
    pass->thread_number = static_cast<DWORD>(count);
    SenderTrace2("%s start _beginthread() nRunThread=%d\n", kBlankTag, count);
    StartWorkerThread(VANTDLIncoming, pass);
  }
}

}  // namespace

int TryCountWorker() {
  std::atomic<int>& n = Agent().run_threads;
  const DWORD max = Settings().max_thread;
  int current = n.load();
  while (static_cast<DWORD>(current) < max) {
    // A failed exchange reloads `current`, so the limit is tested again on the fresh count before
    // the next try.
    if (n.compare_exchange_weak(current, current + 1)) return current + 1;
  }
  return 0;
}

int CountWorkerOut() {
  std::atomic<int>& n = Agent().run_threads;
  int current = n.load();
  // On success `current` still holds the count before the decrease, so 3 running returns 2; at 0
  // the loop stops without writing.
  while (current > 0 && !n.compare_exchange_weak(current, current - 1)) {
  }
  return current > 0 ? current - 1 : 0;
}

std::size_t CountRCPFiles(const std::string& folder) {
  return common::CountQueueEnvelopes(folder, StopFlag());
}

void StartWorkerThread(int (*worker)(PassRecord*), PassRecord* pass) {
  try {
    std::thread(worker, pass).detach();
  } catch (const std::system_error&) {
    // Gives back the slot the caller took; otherwise it would stay taken and WaitForWorkers
    // without a limit would not return.
    CountWorkerOut();  // no thread: it never ran
  }
}

bool WaitForWorkers(unsigned limit_ms) {
  const auto start = std::chrono::steady_clock::now();
  while (Agent().run_threads.load() > 0) {
    // The limit is tested before each sleep, so the wait can overrun it by about one 10 ms step.
    if (limit_ms != 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(limit_ms)) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Expects its own slot to be counted already, and gives it back exactly once on either return
// path.
int VANTDLIncomingA(PassRecord* pass) {
  const AgentSettings& s = Settings();
  VerboseTrace("start VANTDLIncomingA\n");
  VerboseTrace("start GetRCPFile(%s, %s) VANTDLIncomingA() nRunThread=%d\n", pass->name_servers.c_str(),
               pass->queue_folder.c_str(), Agent().run_threads.load());
  {
    // The inner block ends this lock object before the long delivery below, so it covers just the
    // count and the starting of helpers.
    platform::KeptLock thread_lock;
    if (ScrambleBegin(thread_lock, ExclusivePath(kThreadLock), false) != 0) {
      if (CountRCPFiles(pass->queue_folder) > 0 && s.thread_type != 0) StartMoreWorkers(pass);
    }
  }
  GetRCPFile(pass->name_servers, pass->queue_folder, pass->kind.load(), 1);
  {
    platform::KeptLock lists_lock, article_lock;
    // The walk needs both locks, taken lists first and then article; the second is not tried
    // unless the first was obtained.
    if (ScrambleBegin(lists_lock, ExclusivePath(kListsLock), true) != 0 &&
        ScrambleBegin(article_lock, ExclusivePath(kArticleLock), true) != 0) {
      VANTDLLists(pass);
    }
    article_lock.Release();
    lists_lock.Release();
  }
  {
    platform::KeptLock domain_lock;
    if (ScrambleBegin(domain_lock, ExclusivePath(kDomainLock), true) != 0) VANTDLDomains(pass);
  }
  platform::KeptLock thread_lock;
  // Without the lock the second look at the queue is skipped, but the slot must still be given
  // back.
  if (ScrambleBegin(thread_lock, ExclusivePath(kThreadLock), false) == 0) {
    const int n = CountWorkerOut();
    VerboseTrace("1:VANTDLIncoming() in nRunThread = %d\n", n);
    return 1;
  }
  // Finds envelopes that arrived or stayed behind during the walks. This worker still holds its
  // slot here, so MaxThread 4 leaves room for at most three others.
  if (CountRCPFiles(pass->queue_folder) > 0) {
    if (s.thread_type != 0) {
      StartMoreWorkers(pass);
    } else {
      // One message stream: the rescan runs here.
      GetRCPFile(pass->name_servers, pass->queue_folder, kPassTimeout, 1);
    }
  }
  VerboseTrace("end VANTDLIncomingA\n");
  const int n = CountWorkerOut();
  VerboseTrace("0:VANTDLIncomingA() in nRunThread = %d\n", n);
  return 1;
}

int VANTDLIncoming(PassRecord* pass) {
  VerboseTrace("start VANTDLIncoming\n");
  VerboseTrace("start GetRCPFile(%s, %s) VANTDLIncoming() nRunThread=%d\n", pass->name_servers.c_str(),
               pass->queue_folder.c_str(), Agent().run_threads.load());
  // Workers started during a pass scan as after a time-out.
  GetRCPFile(pass->name_servers, pass->queue_folder, kPassTimeout, 2);
  VerboseTrace("end VANTDLIncoming\n");
  const int n = CountWorkerOut();
  VerboseTrace("VANTDLIncoming() in nRunThread = %d\n", n);
  return 1;
}

int VANTDLLists(PassRecord* pass) {
  SenderTrace2("%s VANTDLLists() bThreadLists = %d / %s\n", kBlankTag, Agent().thread_lists.load(),
               pass->queue_folder.c_str());
  // This flag keeps nobody out; VANTDLIncomingA holds the two locks around the call for that.
  Agent().thread_lists = 1;
  VerboseTrace("start VANTDLLists\n");
  VerboseTrace("start RetryStart(\"lists\", %s ,%s) VANTDLLists()\n", pass->name_servers.c_str(),
               pass->queue_folder.c_str());
  RetryStart(pass->name_servers, pass->queue_folder, "lists", 1);
  VerboseTrace("end VANTDLLists\n");
  Agent().thread_lists = 0;
  return 1;
}

int VANTDLDomains(PassRecord* pass) {
  bool expected = false;
  // The exchange lets one walk run at a time within the process; a second caller returns at once
  // with the same 1 as after a finished walk.
  if (!Agent().domains_walk_busy.compare_exchange_strong(expected, true)) return 1;
  VerboseTrace("start VANTDLDomains\n");
  VerboseTrace("start RetryStart(\"domains\", %s, %s) VANTDLDomains()\n", pass->name_servers.c_str(),
               pass->queue_folder.c_str());
  RetryStart(pass->name_servers, pass->queue_folder, "domains", 1);
  VerboseTrace("end VANTDLDomains\n");
  // Must follow the walk, since while the flag stays set each later call returns without walking.
  Agent().domains_walk_busy = false;
  return 1;
}

}  // namespace orvel::delivery
