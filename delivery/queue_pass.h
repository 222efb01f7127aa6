// Delivery passes: the first worker of a pass starts further workers while
// fewer than MaxThread run, delivers from the queue, runs the retry walks
// over the lists and domains folders, and rescans the queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "delivery/agent_state.h"

namespace orvel::delivery {

// CountRCPFiles: the number of "*.RCP" files of the folder (counting stops
// early when the stop flag is set).
std::size_t CountRCPFiles(const std::string& folder);

// The workers of a pass; each returns 1.
int VANTDLIncomingA(PassRecord* pass);
int VANTDLIncoming(PassRecord* pass);
int VANTDLLists(PassRecord* pass);
int VANTDLDomains(PassRecord* pass);

// Starts `worker` in a thread of its own (never joined); the caller has
// already counted it in nRunThread.
void StartWorkerThread(int (*worker)(PassRecord*), PassRecord* pass);

// Waits until no worker runs (stop and tests). false when `limit_ms` passed
// first (0: no limit).
bool WaitForWorkers(unsigned limit_ms = 0);

// Counts one more running worker when fewer than MaxThread run (the test
// and the increase are one atomic step); the new count, or 0 when none was
// counted.
int TryCountWorker();
// Counts one worker out (not below 0); the new count.
int CountWorkerOut();

}  // namespace orvel::delivery
