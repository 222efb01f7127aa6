#include "imap4/folder_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "common/mailbox/inbox_merge.h"
#include "common/mailbox/uid_file.h"
#include "common/service/service_state.h"
#include "imap4/folder_name.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/message_flags.h"
#include "imap4/service_start.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_time.h"
#include "platform/files/folder_lookup.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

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

// More than the coarse clock step of file times (a jiffy, 1 to 10 ms).
constexpr std::int64_t kClockStepNs = 20'000'000;

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// A mailbox root's time, and when it was taken.
struct RootStamp {
  std::int64_t modified = -1;
  std::int64_t taken = 0;
};

RootStamp StampRoot(const std::string& root) {
  RootStamp stamp;
  stamp.taken = NowNs();
  stamp.modified = ModifiedNs(root);
  return stamp;
}

// The roots whose drop a merge of this process judged whole, by the root's
// time then. Copy mode leaves the drop for POP3, so a root that has not
// changed since (no file came, went or was renamed) holds nothing new, and
// its drop need not be walked file by file at every look at INBOX.
struct JudgedDrops {
  std::mutex mutex;
  std::unordered_map<std::string, std::int64_t> roots;
};

JudgedDrops& Judged() {
  static auto* judged = new JudgedDrops;
  return *judged;
}

// Notes that the drop of `root` as it was at `stamp` is judged: kept only
// when the root has not changed since the stamp, and the stamp's time lies
// clearly before the moment it was taken (a change in the same clock step
// would not show).
void JudgeDrop(const std::string& root, const RootStamp& stamp) {
  const bool trusted = stamp.modified >= 0 && stamp.modified < stamp.taken - kClockStepNs &&
                       ModifiedNs(root) == stamp.modified;
  JudgedDrops& judged = Judged();
  std::lock_guard<std::mutex> lock(judged.mutex);
  if (!trusted) {
    judged.roots.erase(root);
    return;
  }
  if (judged.roots.size() >= 65536) judged.roots.clear();
  judged.roots[root] = stamp.modified;
}

// True when the drop of `root` holds mail that a merge would bring in:
// nothing when the root has not changed since a merge judged it; else a
// look that changes nothing. Only a merge that has work takes INBOX alone
// (and so touches its lock file, which would make every session list INBOX
// again).
bool MergeDue(const std::string& root, const common::MergeOptions& options, const RootStamp& stamp) {
  {
    JudgedDrops& judged = Judged();
    std::lock_guard<std::mutex> lock(judged.mutex);
    const auto it = judged.roots.find(root);
    if (it != judged.roots.end() && it->second == stamp.modified) return false;
  }
  if (common::MergeWouldTakeFiles(root, options)) return true;
  JudgeDrop(root, stamp);
  return false;
}

common::MergeOptions MergeOptionsOf(const ClientContext& ctx) {
  const Imap4Settings& s = Settings();
  common::MergeOptions options;
  options.mode = common::MergeModeOf(ctx.mailbox_root, s.pop3_is_not_used != 0, s.pop3_share != 0);
  options.extension = s.mail_extension;
  options.with_twins = s.ignore_rcp == 0;
  options.index_live_time = s.imap_index_live_time;
  const std::uint32_t tag = ctx.tag;
  options.trace = [tag](std::string_view text) { Imap4Trace(tag, text); };
  return options;
}

}  // namespace

void RefuseForLock(ClientContext& ctx, FolderLockResult result) {
  if (result == FolderLockResult::kClientGone) {
    ctx.end_session = true;
    return;
  }
  ctx.reply = ctx.line.tag + " NO [INUSE] " + CommandWord(ctx) +
              " failed: the folder is in use by another program\r\n";
}

void RecoverUid(const std::string& folder, std::uint32_t candidate, bool renumber) {
  const common::MessageListing listing = common::ListMessageFiles(folder);
  std::uint32_t written = 0;
  common::ReadUidNumber(folder, written);
  const std::uint32_t highest = listing.HighestUid();
  std::uint32_t next = std::max(candidate, written);
  if (highest != 0) next = common::FirstFreeUid(next, highest);
  std::vector<const std::string*> duplicates;
  if (renumber) {
    for (std::size_t i = 1; i < listing.names.size(); ++i) {
      if (common::MessageUid(listing.names[i]) == common::MessageUid(listing.names[i - 1])) {
        duplicates.push_back(&listing.names[i]);
      }
    }
  }
  // A folder that has given UID 4294967295 gives no more: its uid file
  // stays, and duplicates keep their UID rather than take one given before.
  if (next == 0) return;
  if (duplicates.empty() || common::UidsLeft(next) < duplicates.size()) {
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

FolderLockResult RecoverFolder(const ClientContext& ctx, const std::string& folder) {
  if (!StartForFastSelect(folder)) return FolderLockResult::kHeld;
  FolderLock lock;
  const FolderLockResult taken = lock.Take(folder, FolderAccess::kWrite, &ctx);
  if (taken != FolderLockResult::kHeld) return taken;
  RecoverTempFiles(folder);
  const common::MessageListing listing = common::ListMessageFiles(folder);
  RecoverUid(folder, common::NextUid(listing.HighestUid()), true);
  ForgetFolder(folder);
  return FolderLockResult::kHeld;
}

ReserveResult ReserveNewUids(const std::string& folder, std::uint64_t count, std::uint32_t& first) {
  const std::uint32_t next = common::FolderFirstFreeUid(folder, ListFolderTable(folder).HighestUid());
  if (next == 0 || common::UidsLeft(next) < count) return ReserveResult::kExhausted;
  // Flushed with the folder when the first new message is published.
  if (!common::ReserveUids(folder, next, count, platform::Flush::kByCaller)) return ReserveResult::kFailed;
  first = next;
  return ReserveResult::kOk;
}

bool FolderHasUidsLeft(const std::string& folder) {
  return common::FolderFirstFreeUid(folder, LookAtFolder(folder)->HighestUid()) != 0;
}

bool IsSelectedFolder(const ClientContext& ctx, const std::string& folder) {
  if (ctx.state != kStateSelected) return false;
  return fs::path(folder).lexically_normal() / "" == fs::path(ctx.selected_folder).lexically_normal() / "";
}

void CountMessages(FolderStatus& status, const FolderTable& table) {
  status.exists = status.recent = status.unseen = 0;
  for (const std::uint8_t flags : table.flags) {
    ++status.exists;
    if ((flags & kRecent) != 0) ++status.recent;
    if ((flags & kSeen) == 0) ++status.unseen;
  }
}

FolderLockResult GetMSGFlags(const ClientContext& ctx, const std::string& folder, bool merge_inbox,
                             FolderStatus& status, std::shared_ptr<const FolderTable>& table) {
  const Imap4Settings& s = Settings();
  common::DebugPrint("Start CriticalUID() = [%s]\n", folder.c_str());
  table = std::make_shared<const FolderTable>();
  if (fs::path(folder).lexically_normal() / "" == fs::path(ctx.mailbox_root).lexically_normal() / "") {
    return FolderLockResult::kHeld;
  }
  // A look that changes nothing shares the folder; the merge, renumbering
  // and a uid file to raise take it alone.
  const RootStamp stamp = merge_inbox ? StampRoot(ctx.mailbox_root) : RootStamp();
  const common::MergeOptions options = merge_inbox ? MergeOptionsOf(ctx) : common::MergeOptions();
  bool write = merge_inbox && MergeDue(ctx.mailbox_root, options, stamp);
  for (;;) {
    FolderLock lock;
    const FolderLockResult taken =
        lock.Take(folder, write ? FolderAccess::kWrite : FolderAccess::kRead, &ctx);
    if (taken != FolderLockResult::kHeld) return taken;
    if (write && merge_inbox) {
      const common::MergeResult merged = common::MergeDrop(ctx.mailbox_root, folder, options);
      if (merged.merged != 0) ForgetFolder(folder);
      // The drop as it was at the stamp is judged whole.
      if (merged.complete) JudgeDrop(ctx.mailbox_root, stamp);
    }
    table = LookAtFolder(folder);
    std::uint32_t written = 0;
    const bool has_file = common::ReadUidNumber(folder, written);
    const std::uint32_t highest = table->HighestUid();
    const bool raise = highest != 0 && highest != 0xFFFFFFFFu && (!has_file || written <= highest);
    const bool renumber = s.uid_recover != 0 && table->duplicates;
    if ((raise || renumber) && !write) {
      write = true;
      continue;
    }
    if (raise || renumber) {
      RecoverUid(folder, common::NextUid(highest), renumber);
      ForgetFolder(folder);
      table = LookAtFolder(folder);
      common::ReadUidNumber(folder, written);
    }
    // A folder that has used the last UID announces it as its next: no
    // other value would be above every UID.
    const std::uint32_t next = common::FirstFreeUid(written, table->HighestUid());
    status.uid_next = next == 0 ? 0xFFFFFFFFu : next;
    CountMessages(status, *table);
    common::DebugPrint("End GetMSGFlags() = [%s]\n", folder.c_str());
    return FolderLockResult::kHeld;
  }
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

std::vector<std::uint32_t> ListingUids(const FolderTable& table) {
  std::vector<std::uint32_t> uids;
  uids.reserve(table.uids.size());
  for (const std::uint32_t uid : table.uids) {
    if (uids.empty() || uids.back() != uid) uids.push_back(uid);
  }
  uids.shrink_to_fit();
  return uids;
}

std::string UpdateView(ClientContext& ctx, const FolderTable& table) {
  const std::vector<std::uint32_t>& present = table.uids;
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
    if (!kept.empty() && kept.back() == *it) continue;  // one UID, several files
    kept.push_back(*it);
    joined = true;
  }
  kept.shrink_to_fit();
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
