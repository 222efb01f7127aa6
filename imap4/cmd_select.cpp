// SELECT and EXAMINE: the folder opened for the session, its recovery after
// a start, the drop merged when it is INBOX, and the folder's state
// reported; the session's view of the folder starts here.
#include <malloc.h>

#include <string>

#include "common/mailbox/message_file_name.h"
#include "imap4/folder_name.h"
#include "imap4/folder_store.h"
#include "imap4/imap4_session.h"
#include "imap4/message_flags.h"
#include "imap4/session_updates.h"

namespace orvel::imap4 {

namespace {

// The flags the store keeps, in SELECT's FLAGS and PERMANENTFLAGS lines.
constexpr const char* kStoredFlags = "\\Answered \\Flagged \\Deleted \\Seen \\Draft $Forwarded";

void Deselect(ClientContext& ctx) {
  DelBroadcastSession(ctx);
  ctx.selected_folder = ctx.mailbox_root;
  ctx.view.clear();
  ctx.read_only = false;
  ctx.selected_is_inbox = false;
  ctx.selected_is_shared = false;
  if (ctx.state == kStateSelected) ctx.state = kStateAuthenticated;
}

// The sequence number of the first message not seen, 0 when all are.
std::size_t FirstUnseen(const FolderTable& table) {
  std::size_t number = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i == 0 || table.uids[i] != table.uids[i - 1]) ++number;
    if ((table.flags[i] & kSeen) == 0) return number;
  }
  return 0;
}

int SelectFolder(ClientContext& ctx, bool examine) {
  ArgumentReader args(ctx.input, ctx.line);
  std::string name;
  if (!args.ReadString(name) || !args.AtEnd()) {
    ctx.reply = IllegalArgumentReply(ctx);
    return 1;
  }
  const std::string no_such = ctx.line.tag + " NO No such mailbox\r\n";
  // Whatever happens next, the folder selected before is no longer.
  Deselect(ctx);
  ResolvedFolder folder;
  if (!ResolveFolderName(ctx, name, FolderCommand::kSelect, folder)) {
    ctx.reply = no_such;
    return 1;
  }
  ctx.selected_folder = folder.path;
  ctx.selected_is_shared = folder.shared;
  if (!CheckSelectFolder(ctx, ctx.selected_folder, ctx.status)) {
    Deselect(ctx);
    ctx.reply = no_such;
    return 1;
  }
  std::shared_ptr<const FolderTable> table;
  FolderLockResult looked = RecoverFolder(ctx, ctx.selected_folder);
  if (looked == FolderLockResult::kHeld) {
    looked = GetMSGFlags(ctx, ctx.selected_folder, IsInboxName(name), ctx.status, table);
  }
  if (looked != FolderLockResult::kHeld) {
    Deselect(ctx);
    RefuseForLock(ctx, looked);
    return 1;
  }
  ctx.selected_is_inbox = IsInboxName(name);
  ctx.read_only = examine || (folder.shared && !ctx.shared_writable);
  ctx.view = ListingUids(*table);
  ctx.reported_recent = ctx.status.recent;

  std::string lines = "* " + std::to_string(ctx.view.size()) + " EXISTS\r\n";
  lines += "* " + std::to_string(ctx.status.recent) + " RECENT\r\n";
  if (const std::size_t unseen = FirstUnseen(*table); unseen != 0) {
    const std::string n = std::to_string(unseen);
    lines += "* OK [UNSEEN " + n + "] Message " + n + " is first unseen\r\n";
  }
  lines += "* OK [UIDVALIDITY " + std::to_string(ctx.status.uid_validity) + "] UIDs valid\r\n";
  lines += "* OK [UIDNEXT " + std::to_string(ctx.status.uid_next) + "] Predicted next UID\r\n";
  lines += std::string("* FLAGS (") + kStoredFlags + ")\r\n";
  lines += std::string("* OK [PERMANENTFLAGS (") + kStoredFlags + ")] Limited\r\n";
  if (!SendText(ctx, lines)) {
    ctx.end_session = true;
    return 1;
  }
  ctx.state = kStateSelected;
  AddBroadcastSession(ctx);
  // Looking at a large folder (its listing, the INBOX merge's walk of the
  // drop) takes memory for a moment that the session no longer needs; the
  // allocator would keep it in this thread's arena for as long as the
  // session stays idle, so it is handed back now.
  malloc_trim(0);
  ctx.reply = ctx.line.tag + " OK " + (ctx.read_only ? "[READ-ONLY] " : "[READ-WRITE] ") + CommandWord(ctx) +
              " completed\r\n";
  return 1;
}

}  // namespace

int Imap4Select(ClientContext& ctx) { return SelectFolder(ctx, false); }
int Imap4Examine(ClientContext& ctx) { return SelectFolder(ctx, true); }

}  // namespace orvel::imap4
