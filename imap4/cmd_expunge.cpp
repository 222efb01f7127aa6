// EXPUNGE, UID EXPUNGE and CLOSE: the messages marked Deleted leave the
// selected folder.
// A read-only folder (EXAMINE, a shared folder that is not writable) keeps
// them: EXPUNGE is refused and CLOSE only closes.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/mailbox/message_file_name.h"
#include "imap4/folder_store.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/message_set.h"
#include "imap4/session_updates.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

// Removes the messages marked Deleted (only those whose UIDs `only` holds,
// when given) with the folder held alone; the UIDs of the ones removed go
// to `gone`.
FolderLockResult RemoveDeleted(ClientContext& ctx, std::string& lines, std::vector<std::uint32_t>& gone,
                               const std::vector<std::uint32_t>* only) {
  const Imap4Settings& s = Settings();
  FolderLock lock;
  const FolderLockResult taken = lock.Take(ctx.selected_folder, FolderAccess::kWrite, &ctx);
  if (taken != FolderLockResult::kHeld) return taken;
  const fs::path folder = ctx.selected_folder;
  bool removed = false;
  for (const std::string& name : common::ListMessageFiles(folder).names) {
    if (!common::MessageFlagIs(name, common::kFlagDeleted, '1')) continue;
    const std::uint32_t uid = common::MessageUid(name);
    if (only != nullptr && !std::binary_search(only->begin(), only->end(), uid)) continue;
    std::error_code ec;
    if (s.ignore_rcp == 0) {
      if (const std::string twin = common::TwinName(name); !twin.empty()) {
        if (const auto found = platform::FindEntryNoCase(folder, twin, platform::EntryKind::kFiles)) {
          fs::remove(folder / *found, ec);
        }
      }
    }
    // A file that stays is still there for the view below: no EXPUNGE line.
    if (fs::remove(folder / name, ec)) {
      removed = true;
      gone.push_back(uid);
    }
    platform::CrashPoint("expunge-after-delete");
  }
  if (removed) platform::SyncFolder(folder);
  ForgetFolder(ctx.selected_folder);
  const std::shared_ptr<const FolderTable> table = LookAtFolder(ctx.selected_folder);
  CountMessages(ctx.status, *table);
  lines = UpdateView(ctx, *table);
  return FolderLockResult::kHeld;
}

FolderLockResult Expunge(ClientContext& ctx, std::string& lines, const std::vector<std::uint32_t>* only) {
  std::vector<std::uint32_t> gone;
  const FolderLockResult removed = RemoveDeleted(ctx, lines, gone, only);
  // The other sessions of the folder are told once the lock is released.
  for (const std::uint32_t uid : gone) PublishUpdate(ctx, FolderUpdate::Expunge(uid));
  return removed;
}

}  // namespace

FolderLockResult ExpungeFolder(ClientContext& ctx, std::string& lines) {
  return Expunge(ctx, lines, nullptr);
}

int Imap4Expunge(ClientContext& ctx) {
  // UID EXPUNGE (RFC 4315): only the messages of the UID set.
  std::vector<std::uint32_t> only;
  if (ctx.uid_mode) {
    std::vector<SetRange> ranges;
    std::vector<std::size_t> positions;
    if (!ctx.line.arguments || !ParseMessageSet(*ctx.line.arguments, ranges) ||
        ResolveMessageSet(ranges, true, ctx.view, positions) != SetResult::kOk) {
      ctx.reply = IllegalArgumentReply(ctx);
      return 1;
    }
    for (const std::size_t p : positions) only.push_back(ctx.view[p]);
  } else if (ctx.line.arguments) {
    ctx.reply = IllegalArgumentReply(ctx);
    return 1;
  }
  if (ctx.read_only) {
    ctx.reply = ctx.line.tag + " NO " + CommandWord(ctx) + " refused: the folder is read-only\r\n";
    return 1;
  }
  std::string lines;
  if (const FolderLockResult removed = Expunge(ctx, lines, ctx.uid_mode ? &only : nullptr);
      removed != FolderLockResult::kHeld) {
    RefuseForLock(ctx, removed);
    return 1;
  }
  if (!lines.empty() && !SendText(ctx, lines)) {
    ctx.end_session = true;
    return 1;
  }
  ctx.reply = CompletedReply(ctx);
  return 1;
}

int Imap4Close(ClientContext& ctx) {
  std::string lines;
  if (!ctx.read_only) {
    if (const FolderLockResult removed = ExpungeFolder(ctx, lines); removed != FolderLockResult::kHeld) {
      RefuseForLock(ctx, removed);
      return 1;
    }
  }
  DelBroadcastSession(ctx);
  ctx.state = kStateAuthenticated;
  ctx.view.clear();
  ctx.view.shrink_to_fit();
  ctx.reply = CompletedReply(ctx);
  return 1;
}

}  // namespace orvel::imap4
