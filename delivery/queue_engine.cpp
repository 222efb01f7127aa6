#include "delivery/queue_engine.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/delivered_batch.h"
#include "delivery/delivery_log.h"
#include "delivery/exclusive_locks.h"
#include "delivery/file_helpers.h"
#include "delivery/message_delivery.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// The envelopes of one listing of the queue, claimed in listing order. The
// folder is listed again only when they are used up, so a pass over a
// queue of n messages lists it about once, not n times.
struct QueueScan {
  platform::FolderIndex index;
  std::vector<std::string> envelopes;
  std::size_t next = 0;
  std::uint64_t listed_at = 0;  // ClaimLog's count when the listing was taken
};

// The envelopes this process's workers claimed lately, counted, so that a
// worker passes over a name of its listing that another worker claimed
// after the listing was taken, instead of finding it gone by a failing
// open. Names of other processes are still found gone by the open.
class ClaimLog {
 public:
  std::uint64_t Count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
  }
  void Record(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++count_;
    if (order_.size() >= kKept) {
      const auto oldest = claims_.find(order_.front());
      if (oldest != claims_.end() && oldest->second <= count_ - kKept) claims_.erase(oldest);
      order_.pop_front();
    }
    claims_[path] = count_;
    order_.push_back(path);
  }
  // True when `path` was claimed after `since` (as Count counted).
  bool ClaimedSince(const std::string& path, std::uint64_t since) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = claims_.find(path);
    return it != claims_.end() && it->second > since;
  }

 private:
  static constexpr std::size_t kKept = 4096;
  std::mutex mutex_;
  std::uint64_t count_ = 0;
  std::unordered_map<std::string, std::uint64_t> claims_;
  std::deque<std::string> order_;
};

ClaimLog& Claims() {
  static ClaimLog log;
  return log;
}

// The queue names of the message of `envelope_name`, spelled as `folder`
// (a listing of the queue) spells them.
MessagePaths PathsOf(const platform::FolderIndex& folder, const std::string& envelope_name) {
  MessagePaths p;
  p.name = common::SpoolBaseName(envelope_name);
  const std::string folder_text = WithSlash(folder.folder().string());
  // The receiver writes the queue's names in one spelling and nobody
  // renames a message: the listing vouches for them without a look each.
  p.msg = folder.ListedPathOf(common::MessageFileName(p.name)).string();
  p.claim = folder.ListedPathOf(common::ClaimFileName(p.name)).string();
  p.ok_list = folder_text + common::SpoolFileName(p.name, common::kAcceptedListExtension);
  p.ng_list = folder_text + common::SpoolFileName(p.name, common::kUndeliveredListExtension);
  p.lists_listed = folder.Listed(common::SpoolFileName(p.name, common::kAcceptedListExtension)) ||
                   folder.Listed(common::SpoolFileName(p.name, common::kUndeliveredListExtension));
  return p;
}

// Claims the next envelope matching `pattern`: under rcp.lck, renames it to
// ".$CP" and takes the claim's lock before rcp.lck is released, so that a
// recovery (which runs under rcp.lck) never restores a live claim. An
// envelope of the listing that another worker claimed meanwhile is passed
// over by the claim log, or (claimed by another process) by its claim or by
// the failed rename.
enum class ClaimResult { kClaimed, kNothing, kRetry };

// The pause before a worker lists the queue again after kRetry.
constexpr std::chrono::milliseconds kLookAgainPause(10);

ClaimResult ClaimNext(const std::string& queue, std::string_view pattern, RcpInfo& rcp,
                      const std::vector<std::string>& kept_back, QueueScan& scan, ClaimedMessage& out) {
  platform::KeptLock rcp_lock;
  if (ScrambleRCP(rcp_lock) == 0) return ClaimResult::kNothing;
  bool listed_now = false;
  bool others_busy = false;
  for (;;) {
    if (Stopping()) return ClaimResult::kNothing;
    if (scan.next >= scan.envelopes.size()) {
      // A listing that was fresh for this claim and is used up: every
      // envelope in it is being delivered by others, or is kept back.
      if (listed_now) break;
      scan.listed_at = Claims().Count();
      scan.index = platform::FolderIndex(queue);
      scan.envelopes = scan.index.Matching(pattern, platform::EntryKind::kFiles);
      scan.next = 0;
      listed_now = true;
      others_busy = false;
      if (scan.envelopes.empty()) return ClaimResult::kNothing;
    }
    const std::string& envelope = scan.envelopes[scan.next++];
    MessagePaths paths = PathsOf(scan.index, envelope);
    if (std::find(kept_back.begin(), kept_back.end(), paths.name) != kept_back.end()) continue;
    // An envelope with a ".$CP" twin is being delivered. The rename below
    // never replaces one, so the twin is looked for only when the rename
    // finds it (or when the trace is written, which names the claim only
    // for an envelope that has none).
    const bool tracing = Settings().senderlog_enabled != 0;
    if (tracing && PathExists(paths.claim)) {
      if (IsOwnedByOther(paths.claim)) others_busy = true;
      continue;
    }
    SenderTrace("[%s][%d] _findfirst()=%s\n", rcp.mQueueId.c_str(), Agent().run_threads.load(),
                paths.claim.c_str());
    platform::CrashPoint("claim-before-rename");
    // A claim needs no flush: lost in a power cut, the envelope is simply
    // queued again. Keeping rcp.lck short lets the other workers claim.
    OwnerLock owner;
    const std::string envelope_path = queue + envelope;
    if (Claims().ClaimedSince(envelope_path, scan.listed_at)) continue;
    if (owner.Claim(envelope_path, paths.claim) != OwnerLock::Result::kAcquired) {
      if (errno == EEXIST && IsOwnedByOther(paths.claim)) others_busy = true;
      continue;
    }
    Claims().Record(envelope_path);
    platform::CrashPoint("claim-after-rename");
    out.paths = std::move(paths);
    out.envelope_name = envelope;
    out.owner = std::move(owner);
    return ClaimResult::kClaimed;
  }
  // Look again while a live worker still holds an envelope, since it may
  // leave more behind.
  return others_busy ? ClaimResult::kRetry : ClaimResult::kNothing;
}

}  // namespace

void GetRCPFile(const std::string& name_servers, const std::string& queue_folder, DWORD pass_kind, int type) {
  const std::string_view pattern =
      pass_kind == kPassTimeout ? common::kEnvelopePattern : common::kReceivedEnvelopePattern;
  std::vector<std::string> kept_back;
  QueueScan scan;
  // Delivered messages leave the queue together once their mailbox folders
  // are flushed (delivered_batch.h); the batch is committed when it is
  // full, before this worker waits, and when the pass ends.
  DeliveredBatch batch(type);
  while (!Stopping()) {
    RcpInfo rcp;
    InitRCP(rcp, static_cast<int>(Settings().port_no));
    ClaimedMessage claimed;
    const ClaimResult r = ClaimNext(queue_folder, pattern, rcp, kept_back, scan, claimed);
    if (r == ClaimResult::kNothing) return;
    if (r == ClaimResult::kRetry) {
      // Every envelope left is being delivered by another worker: look
      // again a little later rather than list the queue every millisecond.
      batch.Commit();
      std::this_thread::sleep_for(kLookAgainPause);
      continue;
    }
    // The message is opened once here: its descriptor and time serve every
    // step of the delivery.
    claimed.message.Reset(::open(claimed.paths.msg.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    const bool missing = !claimed.message.valid() && errno == ENOENT;
    struct stat st {};
    if (claimed.message.valid() && ::fstat(claimed.message.get(), &st) == 0) {
      claimed.message_mtime = st.st_mtime;
    } else {
      claimed.message.Reset();  // the steps look at it by name
    }
    if (missing) {
      VerboseTrace("Not found MSG File=[%s]\n", claimed.paths.msg.c_str());
      if (!DeleteFileWait(claimed.paths.claim)) {
        VerboseTrace("Delete File Failed. (ReGetRCP) %s\n", claimed.paths.claim.c_str());
        SenderTrace("Delete File Failed. (ReGetRCP) errno(%d) %s\n", errno, claimed.paths.claim.c_str());
      }
      continue;
    }
    if (DeliverMessage(name_servers, queue_folder, type, claimed, rcp, &batch)) {
      kept_back.push_back(claimed.paths.name);
    }
    if (batch.full()) batch.Commit();
  }
}

}  // namespace orvel::delivery
