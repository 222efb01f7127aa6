#include "imap4/folder_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/inbox_merge.h"
#include "common/service_state.h"
#include "common/uid_file.h"
#include "imap4/folder_name.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_settings.h"
#include "imap4/service_start.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_time.h"
#include "platform/files/folder_lookup.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

// How long a command waits for a folder lock that another session holds.
constexpr auto kLockWait = std::chrono::seconds(10);
constexpr auto kLockPause = std::chrono::milliseconds(20);

std::int64_t ModifiedNs(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Start_for_Fast_SELECT: true ("Start") when the rid file predates this
// service start (or is missing); the rid file is then removed.
bool StartForFastSelect(const fs::path& folder) {
  const fs::path rid = folder / kRidFileName;
  const std::int64_t started = ModifiedNs(fs::path(Settings().program_folder) / kStartMarker);
  const std::int64_t recovered = ModifiedNs(rid);
  const bool start = recovered == 0 || started >= recovered;
  if (start) {
    std::error_code ec;
    fs::remove(rid, ec);
  }
  common::DebugPrint("Start_for_Fast_SELECT() = %s\n", start ? "Start" : "Skip");
  return start;
}

// RecoverTempFiles: "~<message name>" and "<message name with .~SG>" back
// to the message's name. A work file whose message name is taken stays as
// it is (never over the message, which may be the sound one).
void RecoverTempFiles(const fs::path& folder) {
  for (const std::string& name : platform::ListFolder(folder, platform::EntryKind::kFiles)) {
    std::string target;
    if (name.size() == common::kMessageNameLength + 1 && name.front() == '~' &&
        common::IsMessageFileName(std::string_view(name).substr(1))) {
      target = name.substr(1);
    } else if (name.size() == common::kMessageNameLength &&
               platform::NameEqualNoCase(std::string_view(name).substr(17), ".~SG")) {
      target = name.substr(0, 17) + ".MSG";
      if (!common::IsMessageFileName(target)) continue;
    } else {
      continue;
    }
    if (platform::RenameNoReplace(folder / name, folder / target)) {
      common::DebugPrint("recover %s -> %s\n", name.c_str(), target.c_str());
    }
  }
  platform::RemoveAbandonedTemporaries(folder);
  platform::PublishFile(folder / kRidFileName, "");
}

}  // namespace

bool TakeFolderLock(const std::string& folder, common::MailboxLock& lock) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return true;
  const auto until = std::chrono::steady_clock::now() + kLockWait;
  while (true) {
    if (lock.TryTake(folder, Settings().lock_timeout)) return true;
    if (common::ServiceStopping() || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kLockPause);
  }
}

void RecoverUid(const std::string& folder, std::uint32_t candidate, bool renumber) {
  const common::MessageListing listing = common::ListMessageFiles(folder);
  std::uint32_t written = 0;
  common::ReadUidNumber(folder, written);
  std::uint32_t next = std::max(candidate, written);
  if (listing.HighestUid() != 0 && next <= listing.HighestUid()) {
    next = common::NextUid(listing.HighestUid());
  }
  std::vector<const std::string*> duplicates;
  if (renumber) {
    for (std::size_t i = 1; i < listing.names.size(); ++i) {
      if (common::MessageUid(listing.names[i]) == common::MessageUid(listing.names[i - 1])) {
        duplicates.push_back(&listing.names[i]);
      }
    }
  }
  if (duplicates.empty()) {
    if (written < next) common::WriteUidFile(folder, next);
    return;
  }
  // The new UIDs are published before any file bears them.
  if (!common::ReserveUids(folder, next, duplicates.size())) return;
  for (const std::string* name : duplicates) {
    const std::string target = common::WithUid(*name, next);
    next = common::NextUid(next);
    if (platform::RenameNoReplace(fs::path(folder) / *name, fs::path(folder) / target)) {
      common::DebugPrint("recover %s -> %s\n", name->c_str(), target.c_str());
    }
  }
  platform::SyncFolder(folder);
}

bool RecoverFolder(const std::string& folder) {
  const Imap4Settings& s = Settings();
  const bool start = StartForFastSelect(folder);
  if (s.uid_recover == 0 && !start) return true;
  common::MailboxLock lock;
  if (!TakeFolderLock(folder, lock)) return false;
  if (start) RecoverTempFiles(folder);
  const common::MessageListing listing = common::ListMessageFiles(folder);
  RecoverUid(folder, common::NextUid(listing.HighestUid()), s.uid_recover != 0 || start);
  return true;
}

bool ReserveNewUids(const std::string& folder, std::uint64_t count, std::uint32_t& first) {
  std::uint32_t next = common::ReadUidFile(folder);
  const std::uint32_t highest = common::ListMessageFiles(folder).HighestUid();
  if (highest != 0 && next <= highest) next = common::NextUid(highest);
  if (!common::ReserveUids(folder, next, count)) return false;
  first = next;
  return true;
}

bool IsSelectedFolder(const ClientContext& ctx, const std::string& folder) {
  if (ctx.state != kStateSelected) return false;
  return fs::path(folder).lexically_normal() / "" == fs::path(ctx.selected_folder).lexically_normal() / "";
}

void CountMessages(FolderStatus& status, const common::MessageListing& listing) {
  status.exists = status.recent = status.unseen = 0;
  for (const std::string& name : listing.names) {
    ++status.exists;
    if (common::MessageFlagIs(name, common::kFlagRecent, '1')) ++status.recent;
    if (common::MessageFlagIs(name, common::kFlagSeen, '0')) ++status.unseen;
  }
}

bool GetMSGFlags(const ClientContext& ctx, const std::string& folder, bool merge_inbox, FolderStatus& status,
                 common::MessageListing& listing) {
  const Imap4Settings& s = Settings();
  common::DebugPrint("Start CriticalUID() = [%s]\n", folder.c_str());
  listing = {};
  if (fs::path(folder).lexically_normal() / "" == fs::path(ctx.mailbox_root).lexically_normal() / "") {
    return true;
  }
  common::MailboxLock lock;
  if (!TakeFolderLock(folder, lock)) return false;
  status.uid_next = common::ReadUidFile(folder);
  if (merge_inbox) {
    common::MergeOptions options;
    options.mode = common::MergeModeOf(ctx.mailbox_root, s.pop3_is_not_used != 0, s.pop3_share != 0);
    options.extension = s.mail_extension;
    options.with_twins = s.ignore_rcp == 0;
    options.index_live_time = s.imap_index_live_time;
    const std::uint32_t tag = ctx.tag;
    options.trace = [tag](std::string_view text) { Imap4Trace(tag, text); };
    const common::MergeResult merged = common::MergeDrop(ctx.mailbox_root, folder, options);
    status.uid_next = merged.next_uid;
  }
  listing = common::ListMessageFiles(folder);
  CountMessages(status, listing);
  // A message above the uid file (put there by hand) moves the next UID on.
  if (listing.HighestUid() >= status.uid_next) status.uid_next = common::NextUid(listing.HighestUid());
  common::DebugPrint("End GetMSGFlags() = [%s]\n", folder.c_str());
  return true;
}

bool CheckSelectFolder(const ClientContext& ctx, const std::string& folder, FolderStatus& status) {
  if (!CheckFolderPath(ctx, folder)) return false;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return false;
  status.uid_validity = FolderUidValidity(folder);
  return status.uid_validity != 0;
}

std::uint32_t FolderUidValidity(const std::string& folder) {
  std::uint64_t born = 0;
  if (!platform::FileCreationTime(folder, born)) return 0;
  const auto validity = static_cast<std::uint32_t>(born & 0xFFFFFFFFu);
  return validity == 0 ? 1 : validity;
}

std::vector<std::uint32_t> ListingUids(const common::MessageListing& listing) {
  std::vector<std::uint32_t> uids;
  uids.reserve(listing.names.size());
  for (const std::string& name : listing.names) {
    const std::uint32_t uid = common::MessageUid(name);
    if (uids.empty() || uids.back() != uid) uids.push_back(uid);
  }
  return uids;
}

std::string UpdateView(ClientContext& ctx, const common::MessageListing& listing) {
  const std::vector<std::uint32_t> present = ListingUids(listing);
  std::string lines;
  std::vector<std::uint32_t> kept;
  kept.reserve(ctx.view.size());
  std::size_t p = 0;
  for (const std::uint32_t uid : ctx.view) {
    while (p < present.size() && present[p] < uid) ++p;
    if (p < present.size() && present[p] == uid) {
      kept.push_back(uid);
    } else {
      // Its number in the view as it stands after the earlier removals.
      lines += "* " + std::to_string(kept.size() + 1) + " EXPUNGE\r\n";
    }
  }
  // New messages join above the highest UID reported; one below it (a
  // renumbered duplicate) shows at the next SELECT.
  const std::uint32_t top = ctx.view.empty() ? 0 : ctx.view.back();
  bool joined = false;
  for (auto it = std::upper_bound(present.begin(), present.end(), top); it != present.end(); ++it) {
    kept.push_back(*it);
    joined = true;
  }
  ctx.view = std::move(kept);
  if (joined) {
    lines += "* " + std::to_string(ctx.view.size()) + " EXISTS\r\n";
  }
  if (joined || ctx.status.recent != ctx.reported_recent) {
    lines += "* " + std::to_string(ctx.status.recent) + " RECENT\r\n";
    ctx.reported_recent = ctx.status.recent;
  }
  return lines;
}

}  // namespace orvel::imap4
