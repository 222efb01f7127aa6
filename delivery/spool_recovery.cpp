#include "delivery/spool_recovery.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "common/spool/spool_names.h"
#include "delivery/agent_state.h"
#include "delivery/delivery_log.h"
#include "delivery/exclusive_locks.h"
#include "delivery/file_helpers.h"
#include "delivery/retry.h"
#include "platform/files/folder_lookup.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

namespace {

// The spool folders that the steps below look into for every message: each
// is listed once per step, so a recovery costs in proportion to the spool,
// not to its square.
struct SpoolIndexes {
  platform::FolderIndex queue{Settings().queue_folder};
  platform::FolderIndex holding{SpoolPath("holding")};
  platform::FolderIndex domains{SpoolPath("domains")};
};

// True when the queue holds the message `base` as an envelope or a claim.
bool QueuedOrClaimed(const platform::FolderIndex& queue, const std::string& base) {
  return queue.Exists(common::EnvelopeFileName(base), platform::EntryKind::kFiles) ||
         queue.Exists(common::ClaimFileName(base), platform::EntryKind::kFiles);
}

// The domains folder of a unit, if any.
std::string FolderOfUnit(const platform::FolderIndex& domains, const std::string& unit) {
  for (const std::string& entry : domains.Matching("*-" + unit, platform::EntryKind::kFolders)) {
    if (platform::NameEqualNoCase(common::UnitOfRetryFolder(entry), unit)) {
      return domains.folder().string() + entry + "/";
    }
  }
  return {};
}

// Interrupted claims inside a retry folder: an envelope again when a
// message for it still exists (its own copy or the queue's), else gone.
void RestoreRetryClaims(const std::string& folder, const SpoolIndexes& spool) {
  for (const std::string& claim :
       platform::ListMatching(folder, common::kClaimPattern, platform::EntryKind::kFiles)) {
    const std::string base = common::SpoolBaseName(claim);
    if (FileExistsNoCase(folder, common::EnvelopeFileName(base))) {
      DeleteFileWait(folder + claim);
      continue;
    }
    const std::string message = common::MessageFileName(base);
    if (spool.holding.Exists(message, platform::EntryKind::kFiles) ||
        spool.queue.Exists(message, platform::EntryKind::kFiles)) {
      X_MoveFile(folder + claim, folder + common::EnvelopeFileName(base));
    } else {
      DeleteFileWait(folder + claim);
    }
  }
}

void CleanOneListFolder(const std::string& folder) {
  const platform::FolderIndex own(folder);
  for (const std::string& msg : own.Matching(common::kMessagePattern, platform::EntryKind::kFiles)) {
    if (!own.Exists(common::WithExtension(msg, common::kEnvelopeExtension), platform::EntryKind::kFiles)) {
      VerboseTrace("Delete alone file.  %s\n", (folder + msg).c_str());
      DeleteFileWait(folder + msg);
    }
  }
  for (const std::string& rcp : own.Matching(common::kEnvelopePattern, platform::EntryKind::kFiles)) {
    if (!own.Exists(common::WithExtension(rcp, common::kMessageExtension), platform::EntryKind::kFiles)) {
      VerboseTrace("Delete alone file.  %s\n", (folder + rcp).c_str());
      DeleteFileWait(folder + rcp);
    }
  }
}

}  // namespace

void RecoverRetryFolders(const std::string& folder_name) {
  const bool domains = platform::NameEqualNoCase(folder_name, "domains");
  const std::string root = SpoolPath(folder_name);
  const SpoolIndexes spool;
  for (const std::string& entry : platform::ListFolder(root, platform::EntryKind::kFolders)) {
    const std::string folder = root + entry + "/";
    if (domains) {
      const std::string unit = common::UnitOfRetryFolder(entry);
      platform::FileLock lock;
      if (unit.empty() || !LockRetryUnit(lock, unit, false)) continue;
      // A $LockFile of an older walk: unowned, so it goes.
      platform::FileLock stale;
      if (FileExistsNoCase(folder, "$LockFile") &&
          platform::TryLockFile(folder + "$LockFile", stale) == platform::LockResult::kAcquired) {
        stale.DeleteAndRelease();
      }
      RestoreRetryClaims(folder, spool);
      RemoveDeadTemporaries(folder);
      UnlockRetryUnit(lock);
    } else {
      platform::FileLock lock;
      if (platform::TryLockFile(folder + "$LockFile", lock) != platform::LockResult::kAcquired) continue;
      RestoreClaimedEnvelopes(folder);
      RemoveDeadTemporaries(folder);
      CleanOneListFolder(folder);
      lock.DeleteAndRelease();
    }
  }
}

void RestoreClaimedEnvelopes(const std::string& folder) {
  const platform::FolderIndex own(folder);
  for (const std::string& claim : own.Matching(common::kClaimPattern, platform::EntryKind::kFiles)) {
    OwnerLock owner;
    if (owner.TryLock(folder + claim) != OwnerLock::Result::kAcquired) continue;
    const std::string base = common::SpoolBaseName(claim);
    const std::string envelope = folder + common::EnvelopeFileName(base);
    if (own.Exists(common::EnvelopeFileName(base), platform::EntryKind::kFiles)) {
      // A complete envelope was published for the rest of this message
      // before the claim could go: it is the one that counts.
      DeleteFileWait(folder + claim);
      continue;
    }
    if (!own.Exists(common::MessageFileName(base), platform::EntryKind::kFiles)) {
      DeleteFileWait(folder + claim);
      continue;
    }
    if (X_MoveFile(folder + claim, envelope) == 0) {
      VerboseTrace("Moved File Success. %s -> %s\n", (folder + claim).c_str(), envelope.c_str());
    }
  }
}

void DeleteRecipientLists(const std::string& folder) {
  const platform::FolderIndex own(folder);
  for (const std::string_view extension :
       {common::kAcceptedListExtension, common::kUndeliveredListExtension, common::kLocalListExtension}) {
    const std::string pattern = common::SpoolFileName("*", extension);
    for (const std::string& list : own.Matching(pattern, platform::EntryKind::kFiles)) {
      const std::string claim = own.PathOf(common::WithExtension(list, common::kClaimExtension)).string();
      if (IsOwnedByOther(claim)) continue;
      DeleteFileWait(folder + list);
    }
  }
}

void CleanHolding() {
  const std::string holding = SpoolPath("holding");
  RemoveDeadTemporaries(holding);
  const SpoolIndexes spool;
  for (const std::string& copy :
       spool.holding.Matching(common::kMessagePattern, platform::EntryKind::kFiles)) {
    const std::string unit = common::SpoolBaseName(copy);
    platform::FileLock lock;
    if (!LockRetryUnit(lock, unit, false)) continue;
    const std::string folder = FolderOfUnit(spool.domains, unit);
    if (folder.empty()) {
      VerboseTrace("Delete alone file.  %s\n", (holding + copy).c_str());
      DeleteFileWait(holding + copy);
    } else if (!FileExistsNoCase(folder, common::EnvelopeFileName(unit))) {
      // The unit is not waiting here. When it is in the queue its record
      // stays (it carries the schedule); otherwise the unit is over.
      if (!QueuedOrClaimed(spool.queue, unit)) DeleteFileWait(SpelledPath(folder, "Domain.mri"));
      DeleteFileWait(holding + copy);
    } else if (FileExistsNoCase(folder, common::ClaimFileName(unit))) {
      const std::string claim = SpelledPath(folder, common::ClaimFileName(unit));
      VerboseTrace("Delete overlap file.  %s\n", claim.c_str());
      DeleteFileWait(claim);
    }
    UnlockRetryUnit(lock);
  }
}

void CleanListFolders(const std::string& folder_name) {
  const std::string root = SpoolPath(folder_name);
  for (const std::string& entry : platform::ListFolder(root, platform::EntryKind::kFolders)) {
    const std::string folder = root + entry + "/";
    platform::FileLock lock;
    if (platform::TryLockFile(folder + "$LockFile", lock) != platform::LockResult::kAcquired) continue;
    CleanOneListFolder(folder);
    lock.DeleteAndRelease();
  }
}

void CleanQueueLeftovers(const std::string& queue) {
  RemoveDeadTemporaries(queue);
  const SpoolIndexes spool;
  // The envelopes waiting in list work folders, by message name: one
  // listing per list folder.
  const std::string lists = SpoolPath("lists");
  std::vector<std::pair<std::string, platform::FolderIndex>> list_folders;
  for (const std::string& entry : platform::ListFolder(lists, platform::EntryKind::kFolders)) {
    list_folders.emplace_back(lists + entry + "/", platform::FolderIndex(lists + entry + "/"));
  }
  for (const std::string& msg : spool.queue.Matching(common::kMessagePattern, platform::EntryKind::kFiles)) {
    const std::string base = common::SpoolBaseName(msg);
    if (QueuedOrClaimed(spool.queue, base)) continue;
    // Left in the queue by a move out of a retry unit that did not finish:
    // the unit still holds its envelope and its own copy.
    const std::string folder = FolderOfUnit(spool.domains, base);
    if (!folder.empty()) {
      platform::FileLock lock;
      if (!LockRetryUnit(lock, base, false)) continue;
      if (FileExistsNoCase(folder, common::EnvelopeFileName(base)) &&
          spool.holding.Exists(common::MessageFileName(base), platform::EntryKind::kFiles) &&
          !QueuedOrClaimed(spool.queue, base)) {
        DeleteFileWait(queue + msg);
      }
      UnlockRetryUnit(lock);
      continue;
    }
    // An answer (report, reply) whose writer died before its envelope: the
    // message it answers is delivered again, and the answer written again.
    if (common::IsAnswerName(base)) {
      OwnerLock writer;
      // Its writer lets go only after the envelope is in place: looked at
      // again under the lock.
      if (writer.TryLock(queue + msg) == OwnerLock::Result::kAcquired &&
          !QueuedOrClaimed(spool.queue, base)) {
        VerboseTrace("Delete alone file.  %s\n", (queue + msg).c_str());
        DeleteFileWait(queue + msg);
      }
      continue;
    }
    // The same for a list piece whose envelope is still in its folder.
    for (const auto& [list_folder, index] : list_folders) {
      if (!index.Exists(common::EnvelopeFileName(base), platform::EntryKind::kFiles)) continue;
      platform::FileLock lock;
      if (platform::TryLockFile(list_folder + "$LockFile", lock) != platform::LockResult::kAcquired) break;
      if (index.Exists(common::MessageFileName(base), platform::EntryKind::kFiles) &&
          !QueuedOrClaimed(spool.queue, base)) {
        DeleteFileWait(queue + msg);
      }
      lock.DeleteAndRelease();
      break;
    }
  }
  // Unit locks nobody holds.
  const std::string exclusive = SpoolPath("exclusive");
  for (const std::string& name :
       platform::ListMatching(exclusive, "unit-*.lck", platform::EntryKind::kFiles)) {
    platform::FileLock lock;
    if (platform::TryLockFile(exclusive + name, lock) == platform::LockResult::kAcquired) {
      lock.DeleteAndRelease();
    }
  }
}

}  // namespace orvel::delivery
