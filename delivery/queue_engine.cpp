#include "delivery/queue_engine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/spool_names.h"
#include "delivery/agent_state.h"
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
};

// The queue names of the message of `envelope_name`, spelled as `folder`
// (a listing of the queue) spells them.
MessagePaths PathsOf(const platform::FolderIndex& folder, const std::string& envelope_name) {
  MessagePaths p;
  p.name = common::SpoolBaseName(envelope_name);
  const std::string folder_text = WithSlash(folder.folder().string());
  p.msg = folder.PathOf(common::MessageFileName(p.name)).string();
  p.claim = folder.PathOf(common::ClaimFileName(p.name)).string();
  p.ok_list = folder_text + common::SpoolFileName(p.name, common::kAcceptedListExtension);
  p.ng_list = folder_text + common::SpoolFileName(p.name, common::kUndeliveredListExtension);
  return p;
}

// Claims the next envelope matching `pattern`: under rcp.lck, renames it to
// ".$CP" and takes the claim's lock before rcp.lck is released, so that a
// recovery (which runs under rcp.lck) never restores a live claim. An
// envelope of the listing that another worker claimed meanwhile is passed
// over by its claim or by the failed rename.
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
    if (owner.Claim(queue + envelope, paths.claim) != OwnerLock::Result::kAcquired) {
      if (errno == EEXIST && IsOwnedByOther(paths.claim)) others_busy = true;
      continue;
    }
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
  while (!Stopping()) {
    RcpInfo rcp;
    InitRCP(rcp, static_cast<int>(Settings().port_no));
    ClaimedMessage claimed;
    const ClaimResult r = ClaimNext(queue_folder, pattern, rcp, kept_back, scan, claimed);
    if (r == ClaimResult::kNothing) return;
    if (r == ClaimResult::kRetry) {
      // Every envelope left is being delivered by another worker: look
      // again a little later rather than list the queue every millisecond.
      std::this_thread::sleep_for(kLookAgainPause);
      continue;
    }
    if (!PathExists(claimed.paths.msg)) {
      VerboseTrace("Not found MSG File=[%s]\n", claimed.paths.msg.c_str());
      if (!DeleteFileWait(claimed.paths.claim)) {
        VerboseTrace("Delete File Failed. (ReGetRCP) %s\n", claimed.paths.claim.c_str());
        SenderTrace("Delete File Failed. (ReGetRCP) errno(%d) %s\n", errno, claimed.paths.claim.c_str());
      }
      continue;
    }
    if (DeliverMessage(name_servers, queue_folder, type, claimed, rcp)) {
      kept_back.push_back(claimed.paths.name);
    }
  }
}

}  // namespace orvel::delivery
