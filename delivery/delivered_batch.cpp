/*
 * Holds delivered messages until the mailbox folders they went into are flushed, then removes
 * their queue files in one go. Add only collects, keeping the lock of each claim in its entry;
 * Commit does the disk work and leaves the batch empty for reuse. FlushFolders reports which
 * folders failed, and Commit uses that list to split the messages into those to delete and those
 * to requeue.
 */
#include "delivery/delivered_batch.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "common/spool/spool_names.h"
#include "delivery/delivery_log.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"

namespace orvel::delivery {

namespace fs = std::filesystem;

void DeleteTraced(const std::string& path, int type) {
  if (DeleteFileWait(path)) {
    VerboseTrace("Delete File Success. type(%d) %s\n", type, path.c_str());
    SenderTrace("Delete File Success. type(%d) %s\n", type, path.c_str());
  } else {
    VerboseTrace("Delete File Failed.  type(%d) %s\n", type, path.c_str());
    SenderTrace("Delete File Failed.  errno(%d) type(%d) %s\n", errno, type, path.c_str());
  }
}

bool FlushFolders(const std::vector<std::string>& folders, std::vector<std::string>* failed) {
  std::vector<std::string> unique = folders;
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  bool all = true;
  for (const std::string& folder : unique) {
    // A failure does not end the loop, so the caller learns of every bad folder and the good ones
    // are still flushed.
    if (platform::SyncFolder(folder)) continue;
    all = false;
    VerboseTrace("folder flush failed: %s\n", folder.c_str());
    if (failed != nullptr) failed->push_back(folder);
  }
  return all;
}

void DeliveredBatch::Add(const std::string& message, const std::string& claim, OwnerLock owner,
                         std::vector<std::string> folders) {
  pending_.push_back(Pending{message, claim, std::move(owner), std::move(folders)});
}

void DeliveredBatch::Commit() {
  if (pending_.empty()) return;
  std::vector<std::string> folders;
  for (const Pending& p : pending_) folders.insert(folders.end(), p.folders.begin(), p.folders.end());
  std::vector<std::string> failed;
  FlushFolders(folders, &failed);
  std::vector<Pending> done;
  done.reserve(pending_.size());
  for (Pending& p : pending_) {
    // One failed folder holds back the whole message, even if its other folders were flushed.
    const bool unflushed = std::any_of(p.folders.begin(), p.folders.end(), [&](const std::string& f) {
      return std::find(failed.begin(), failed.end(), f) != failed.end();
    });
    if (!unflushed) {
      done.push_back(std::move(p));
      continue;
    }
    // Not known to be on disk: the message stays queued as it came.
    const fs::path envelope =
        fs::path(p.claim).parent_path() / common::EnvelopeFileName(common::SpoolBaseName(p.claim));
    X_MoveFile(p.claim, envelope.string());
  }
  // The locks of finished messages have moved into `done` and last until return; clearing releases
  // those of requeued messages, after their rename.
  pending_.clear();
  if (done.empty()) return;
  platform::CrashPoint("batch-after-flush");
  for (const Pending& p : done) DeleteTraced(p.message, type_);
  platform::CrashPoint("cleanup-after-message");
  for (const Pending& p : done) DeleteTraced(p.claim, type_);
}

}  // namespace orvel::delivery
