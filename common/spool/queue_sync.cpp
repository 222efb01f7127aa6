/*
 * Holds a caller back while the queue folder has more envelopes than the configured limit.
 * WaitQueueSync counts, wakes the delivery agent and sleeps, over and over, until the backlog is
 * small enough or a stop is asked for.
 */
#include "common/spool/queue_sync.h"

#include <chrono>
#include <thread>

#include "common/spool/spool_names.h"
#include "platform/files/folder_lookup.h"

namespace orvel::common {
namespace {

bool Stopping(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

bool IsEnvelope(std::string_view name) {
  const std::size_t length = kEnvelopeExtension.size();
  return name.size() > length &&
         platform::NameEqualNoCase(name.substr(name.size() - length), kEnvelopeExtension);
}

}  // namespace

std::size_t CountQueueEnvelopes(const std::filesystem::path& folder, const std::atomic<bool>* stop) {
  std::size_t count = 0;
  std::error_code ec;
  // An error ends the loop with the count so far; a folder that cannot be opened gives 0 and so
  // holds nobody back.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (Stopping(stop)) break;
    if (IsEnvelope(it->path().filename().native())) ++count;
  }
  return count;
}

void WaitQueueSync(const MailboxSettings& s, const std::atomic<bool>* stop, const WakeFn& wake,
                   const SleepFn& sleep) {
  if (s.spool_fs_sync == 0) return;
  for (;;) {
    const std::size_t count = CountQueueEnvelopes(s.queue_folder, stop);
    if (wake) wake("Go");
    if (Stopping(stop) || count <= s.spool_fs_sync) return;
    // The pause grows with the backlog: 500 envelopes give half a second.
    if (sleep)
      sleep(count);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(count));
  }
}

}  // namespace orvel::common
