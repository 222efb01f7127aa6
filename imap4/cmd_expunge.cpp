// EXPUNGE and CLOSE: the messages marked Deleted leave the selected folder.
// A read-only folder (EXAMINE, a shared folder that is not writable) keeps
// them: EXPUNGE is refused and CLOSE only closes.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/mailbox_lock.h"
#include "common/message_file_name.h"
#include "imap4/folder_store.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/session_updates.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

// Removes the messages marked Deleted under the folder lock; the UIDs of
// the ones removed go to `gone`.
bool RemoveDeleted(ClientContext& ctx, std::string& lines, std::vector<std::uint32_t>& gone) {
  const Imap4Settings& s = Settings();
  common::MailboxLock lock;
  if (!TakeFolderLock(ctx.selected_folder, lock)) return false;
  const fs::path folder = ctx.selected_folder;
  bool removed = false;
  for (const std::string& name : common::ListMessageFiles(folder).names) {
    if (!common::MessageFlagIs(name, common::kFlagDeleted, '1')) continue;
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
      gone.push_back(common::MessageUid(name));
    }
    platform::CrashPoint("expunge-after-delete");
  }
  if (removed) platform::SyncFolder(folder);
  const common::MessageListing listing = common::ListMessageFiles(folder);
  CountMessages(ctx.status, listing);
  lines = UpdateView(ctx, listing);
  return true;
}

}  // namespace

bool ExpungeFolder(ClientContext& ctx, std::string& lines) {
  std::vector<std::uint32_t> gone;
  if (!RemoveDeleted(ctx, lines, gone)) return false;
  // The other sessions of the folder are told once the lock is released.
  for (const std::uint32_t uid : gone) PublishUpdate(ctx, FolderUpdate::Expunge(uid));
  return true;
}

int Imap4Expunge(ClientContext& ctx) {
  if (ctx.read_only) {
    ctx.reply = ctx.line.tag + " NO " + CommandWord(ctx) + " refused: the folder is read-only\r\n";
    return 1;
  }
  std::string lines;
  if (!ExpungeFolder(ctx, lines)) {
    ctx.reply = ctx.line.tag + " NO " + CommandWord(ctx) + " failed: the folder is locked\r\n";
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
  if (!ctx.read_only && !ExpungeFolder(ctx, lines)) {
    ctx.reply = ctx.line.tag + " NO " + CommandWord(ctx) + " failed: the folder is locked\r\n";
    return 1;
  }
  DelBroadcastSession(ctx);
  ctx.state = kStateAuthenticated;
  ctx.view.clear();
  ctx.reply = CompletedReply(ctx);
  return 1;
}

}  // namespace orvel::imap4
