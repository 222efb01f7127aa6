#include "receiver/handoff_recovery.h"

#include <string>
#include <system_error>
#include <vector>

#include "common/service/receive_log.h"
#include "common/spool/spool_names.h"
#include "platform/files/folder_lookup.h"

namespace orvel::receiver {

namespace fs = std::filesystem;

namespace {

// The envelopes that hand-offs move into the queue from the temp folder:
// the messages' own, and the notices' (".RC$"), each named like its queue
// entry.
constexpr std::string_view kHandoffEnvelopePatterns[] = {common::kEnvelopePattern, "*.RC$"};

// The lock file of a temp folder lies beside it ("<folder>.lck"), so the
// folder itself holds nothing but work files.
fs::path OwnerLockPath(const fs::path& temp_folder) {
  std::string path = temp_folder.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + ".lck";
}

}  // namespace

bool TakeTempFolder(const fs::path& temp_folder, platform::FileLock& owner) {
  return platform::TryLockFile(OwnerLockPath(temp_folder), owner) == platform::LockResult::kAcquired;
}

int RecoverInterruptedHandoffs(const fs::path& temp_folder, const fs::path& queue_folder) {
  const platform::FolderIndex queue(queue_folder);
  int removed = 0;
  const platform::FolderIndex temp(temp_folder);
  std::vector<std::string> envelopes;
  for (const std::string_view pattern : kHandoffEnvelopePatterns) {
    for (std::string& name : temp.Matching(pattern, platform::EntryKind::kFiles)) {
      envelopes.push_back(std::move(name));
    }
  }
  for (const std::string& envelope : envelopes) {
    const std::string base = common::SpoolBaseName(envelope);
    if (queue.Exists(common::EnvelopeFileName(base), platform::EntryKind::kFiles) ||
        queue.Exists(common::ClaimFileName(base), platform::EntryKind::kFiles)) {
      continue;  // the entry was queued whole; the temp file is a leftover
    }
    const auto message = queue.Find(common::MessageFileName(base), platform::EntryKind::kFiles);
    if (!message) continue;
    std::error_code ec;
    if (fs::remove(queue_folder / *message, ec)) {
      ++removed;
      common::WriteReceiveLog(0, "Removed " + (queue_folder / *message).string() +
                                     ": its hand-off to the queue was interrupted.");
    }
  }
  return removed;
}

}  // namespace orvel::receiver
