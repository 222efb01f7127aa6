#include "delivery/retry_walk.h"

#include <filesystem>

#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "delivery/exclusive_locks.h"
#include "delivery/file_helpers.h"
#include "delivery/retry.h"
#include "delivery/spool_recovery.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/folder_lookup.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

std::string StripSlash(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// The queue and the folder of the units' messages, each listed once per
// walk (not once per unit): looked up for every unit of the walk.
struct WalkFolders {
  std::string queue_folder;  // ends with "/"
  const platform::FolderIndex& queue;
  const platform::FolderIndex& messages;
};

// One envelope of a retry folder back into the queue: the message first
// (a link or copy, so the unit keeps its own until the envelope has moved),
// then the envelope by rename, then the unit's own copy goes.
void MoveUnitIntoQueue(const std::string& e, const WalkFolders& f, const std::string& envelope,
                       const std::string& base, bool domains) {
  const std::string& q = f.queue_folder;
  const std::string message = common::MessageFileName(base);
  const std::string unit_msg = f.messages.PathOf(message).string();
  const std::string queue_msg = f.queue.PathOf(message).string();
  const bool have_unit_msg = f.messages.Exists(message, platform::EntryKind::kFiles);
  const bool have_queue_msg = f.queue.Exists(message, platform::EntryKind::kFiles);
  if (!have_unit_msg) {
    if (!have_queue_msg) {
      // Neither the unit nor the queue holds the message: nothing can be
      // delivered for this envelope any more.
      SenderTrace(":GetRetryRCPFile():delete %s file.\n", (e + envelope).c_str());
      DeleteFileWait(e + envelope);
      if (domains) DeleteFileWait(SpelledPath(e, "Domain.mri"));
      return;
    }
    // An earlier move left the message in the queue only: the unit takes
    // its own copy back before anything else.
    if (!LinkOrCopy(queue_msg, unit_msg)) return;
  }
  if (!have_queue_msg && !LinkOrCopy(unit_msg, queue_msg)) {
    VerboseTrace("Move File Failed.  GetRetryRCPFile(2) %s -> %s\n", unit_msg.c_str(), queue_msg.c_str());
    SenderTrace(":GetRetryRCPFile:MoveFile(%s,%s) Failed.\n", unit_msg.c_str(), queue_msg.c_str());
    return;
  }
  VerboseTrace("Move File Success. GetRetryRCPFile(2) %s -> %s\n", unit_msg.c_str(), queue_msg.c_str());
  SenderTrace(":GetRetryRCPFile:MoveFile(%s,%s) Success.\n", unit_msg.c_str(), queue_msg.c_str());
  platform::CrashPoint("walk-after-message");
  SenderTrace(":GetRetryRCPFile:RestorRCPFile(%s,%s)\n", (e + envelope).c_str(), (q + envelope).c_str());
  if (X_MoveFile(e + envelope, q + envelope) != 0) return;
  platform::CrashPoint("walk-after-envelope");
  DeleteFileWait(unit_msg);
}

void WalkRetryFolder(const std::string& e, const WalkFolders& f, bool domains) {
  // Whoever touches a unit's files holds its lock: the unit lock for a
  // domains folder, the folder's $LockFile for a list work folder (the list
  // distribution holds it while it writes pieces).
  platform::FileLock lock;
  std::string unit;
  if (domains) {
    unit = common::UnitOfRetryFolder(fs::path(StripSlash(e)).filename().string());
    if (unit.empty() || !LockRetryUnit(lock, unit, false)) return;
  } else {
    SenderTrace(":GetRetryRCPFile:CreateFile(%s)\n", (e + "$LockFile").c_str());
    if (platform::TryLockFile(e + "$LockFile", lock) != platform::LockResult::kAcquired) return;
  }
  SenderTrace(":GetRetryRCPFile:InitRCP(%s)\n", e.c_str());

  for (const std::string& envelope :
       platform::ListMatching(e, common::kEnvelopePattern, platform::EntryKind::kFiles)) {
    if (Stopping()) break;
    const std::string base = common::SpoolBaseName(envelope);
    const std::string message_name = common::MessageFileName(base);
    SenderTrace(":GetRetryRCPFile:found = %s\n", (e + envelope).c_str());
    if (f.queue.Exists(common::ClaimFileName(base), platform::EntryKind::kFiles) ||
        f.queue.Exists(common::EnvelopeFileName(base), platform::EntryKind::kFiles)) {
      // The message is in the queue now (being delivered, or waiting): the
      // unit keeps its own copy of the message and waits.
      if (domains && !f.messages.Exists(message_name, platform::EntryKind::kFiles) &&
          f.queue.Exists(message_name, platform::EntryKind::kFiles)) {
        const std::string from = f.queue.PathOf(message_name).string();
        const std::string to = f.messages.PathOf(message_name).string();
        VerboseTrace("Recover File.  GetRetryRCPFile(2) %s -> %s\n", from.c_str(), to.c_str());
        LinkOrCopy(from, to);
      }
      continue;
    }
    SenderTrace(":GetRetryRCPFile:not found = %s\n", (e + envelope).c_str());
    if (domains) {
      // Only a due unit goes back into the queue; one that is not due stays
      // here and costs nothing until it is.
      RetryRecord record;
      const std::string record_path = SpelledPath(e, "Domain.mri");
      if (!ReadRetryRecord(record_path, record)) record = RetryRecord{};
      const std::string message = f.messages.Exists(message_name, platform::EntryKind::kFiles)
                                      ? f.messages.PathOf(message_name).string()
                                      : f.queue.PathOf(message_name).string();
      const RetryVerdict verdict =
          DecideBeforeAttempt(record.try_number, record.err_code, ElapsedTicks(message));
      if (verdict == RetryVerdict::kDefer) continue;
      if (verdict == RetryVerdict::kCountAndDefer) {
        Inc_MRI_TryCount2(base, record_path);
        continue;
      }
    }
    VerboseTrace("Not found executing RCP File.  GetRetryRCPFile(1) %s\n", (e + envelope).c_str());
    MoveUnitIntoQueue(e, f, envelope, base, domains);
  }
  if (domains) {
    UnlockRetryUnit(lock);
  } else {
    lock.DeleteAndRelease();
  }
}

// 1 when the message `id` still has work in the queue: its envelope or its
// claim, or (for a domains unit) its holding copy.
int PendingInQueue(const platform::FolderIndex& queue, const platform::FolderIndex& holding,
                   const std::string& id) {
  if (queue.Exists(common::EnvelopeFileName(id), platform::EntryKind::kFiles) ||
      queue.Exists(common::ClaimFileName(id), platform::EntryKind::kFiles)) {
    return 1;
  }
  return holding.Exists(common::MessageFileName(id), platform::EntryKind::kFiles) ? 1 : 0;
}

int PendingInFolder(const std::string& folder) {
  if (!platform::ListMatching(folder, common::kEnvelopePattern, platform::EntryKind::kFiles).empty())
    return 1;
  const std::vector<std::string> claims =
      platform::ListMatching(folder, common::kClaimPattern, platform::EntryKind::kFiles);
  if (!claims.empty()) {
    // An interrupted claim: an envelope again, its "$" become "r".
    const std::string& name = claims.front();
    X_MoveFile(folder + name, folder + common::WithExtension(name, ".rCP"));
    return 1;
  }
  return 0;
}

}  // namespace

void GetRetryRCPFile(const std::string& name_servers, const std::string& e, const std::string& m,
                     const std::string& q) {
  (void)name_servers;
  const platform::FolderIndex queue(q);
  const platform::FolderIndex messages(m);
  WalkRetryFolder(e, WalkFolders{q, queue, messages}, e != m);
}

int RetryStart(const std::string& name_servers, const std::string& queue_folder,
               const std::string& folder_name, int finish) {
  const bool domains = platform::NameEqualNoCase(folder_name, "domains");
  const bool lists = platform::NameEqualNoCase(folder_name, "lists");
  platform::KeptLock lock;
  const std::string_view lock_name = domains ? kRetryDomainLock : lists ? kRetryListsLock : kRetryLock;
  if (ScrambleBegin(lock, ExclusivePath(lock_name), true) == 0) return 1;
  const std::string root = SpoolPath(folder_name);
  // The queue and holding folders are listed only when there is a unit to
  // walk (most passes find none).
  std::optional<platform::FolderIndex> queue;
  std::optional<platform::FolderIndex> holding;
  for (const std::string& entry : platform::ListFolder(root, platform::EntryKind::kFolders)) {
    if (Stopping()) break;
    if (!queue) {
      queue.emplace(queue_folder);
      holding.emplace(SpoolPath("holding"));
    }
    const std::string e = root + entry + "/";
    const std::string m = domains ? SpoolPath("holding") : e;
    SenderTrace(":GetRetryRCPFile() Start.: out=%s / inRCP=%s / inMSG=%s\n", queue_folder.c_str(), e.c_str(),
                m.c_str());
    if (domains) {
      WalkRetryFolder(e, WalkFolders{queue_folder, *queue, *holding}, true);
    } else {
      const platform::FolderIndex own(e);
      WalkRetryFolder(e, WalkFolders{queue_folder, *queue, own}, false);
    }
  }
  if (!Stopping() && finish != 0) {
    RetryEnd(name_servers, queue_folder, folder_name);
    if (lists) CleanListFolders(folder_name);
  }
  return 1;
}

int IsRetryPending(const std::string& path) {
  if (path.find("/domains/") != std::string::npos) {
    return PendingInFolder(path.back() == '/' ? path : path + "/");
  }
  const fs::path p(path);
  const std::string folder = p.parent_path().string() + "/";
  const std::string name = p.filename().string();
  const platform::FolderIndex own(folder);
  if (path.find("/incoming/") == std::string::npos) {
    return own.Exists(common::EnvelopeFileName(name), platform::EntryKind::kFiles) ||
                   own.Exists(common::ClaimFileName(name), platform::EntryKind::kFiles)
               ? 1
               : 0;
  }
  std::string holding = path;
  holding.replace(path.find("/incoming/"), 10, "/holding/");
  return PendingInQueue(own, platform::FolderIndex(fs::path(holding).parent_path()), name);
}

int RetryEnd(const std::string& name_servers, const std::string& queue_folder,
             const std::string& folder_name) {
  (void)name_servers;
  const bool domains = platform::NameEqualNoCase(folder_name, "domains");
  const std::string root = SpoolPath(folder_name);
  // Listed only when there is a unit to look at.
  std::optional<platform::FolderIndex> queue;
  std::optional<platform::FolderIndex> holding;
  for (const std::string& entry : platform::ListFolder(root, platform::EntryKind::kFolders)) {
    if (Stopping()) break;
    if (!queue) {
      queue.emplace(queue_folder);
      holding.emplace(SpoolPath("holding"));
    }
    const std::string folder = root + entry;
    platform::FileLock lock;
    std::string message_id;
    if (domains) {
      message_id = common::UnitOfRetryFolder(entry);
      if (message_id.empty() || !LockRetryUnit(lock, message_id, false)) continue;
    } else {
      if (platform::TryLockFile(folder + "/$LockFile", lock) != platform::LockResult::kAcquired) continue;
      const std::size_t dot = entry.find_last_of('.');
      const std::size_t dash = entry.find('-', dot == std::string::npos ? 0 : dot);
      message_id = dash == std::string::npos ? std::string() : entry.substr(dash + 1);
    }
    if (PendingInFolder(folder + "/") == 0 &&
        (message_id.empty() || PendingInQueue(*queue, *holding, message_id) == 0)) {
      const std::string record = SpelledPath(folder + "/", "Domain.mri");
      if (FileExistsNoCase(folder + "/", "Domain.mri")) {
        SenderTrace(":RetryEnd():delete %s file.\n", record.c_str());
        DeleteFileWait(record);
      }
      if (domains) {
        UnlockRetryUnit(lock);
      } else {
        lock.DeleteAndRelease();
      }
      std::error_code ec;
      fs::remove(folder, ec);  // a folder that still holds files stays
      continue;
    }
    if (domains) {
      UnlockRetryUnit(lock);
    } else {
      lock.DeleteAndRelease();
    }
  }
  return 1;
}

}  // namespace orvel::delivery
