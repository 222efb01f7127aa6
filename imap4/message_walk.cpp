#include "imap4/message_walk.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "common/mailbox/message_file_name.h"
#include "imap4/folder_store.h"
#include "imap4/folder_table.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/message_flags.h"
#include "imap4/message_set.h"

namespace orvel::imap4 {

namespace {

// The lock's time is renewed at least this often while a command works.
constexpr auto kRenewEvery = std::chrono::seconds(1);
// A long walk looks whether its client is still there this often.
constexpr std::size_t kClientCheckEvery = 256;

}  // namespace

WalkResult WalkMessageSet(ClientContext& ctx, std::string_view set_text, FolderAccess access,
                          const std::function<bool(NamedMessage&)>& each) {
  std::vector<SetRange> ranges;
  if (!ParseMessageSet(set_text, ranges)) return WalkResult::kBadSet;
  std::vector<std::size_t> positions;
  if (ctx.view.empty()) return WalkResult::kOk;  // nothing to name, nothing wrong
  if (ResolveMessageSet(ranges, ctx.uid_mode, ctx.view, positions) != SetResult::kOk)
    return WalkResult::kBadSet;
  if (positions.empty()) return WalkResult::kOk;

  FolderLock lock;
  switch (lock.Take(ctx.selected_folder, access, &ctx)) {
    case FolderLockResult::kHeld:
      break;
    case FolderLockResult::kClientGone:
      return WalkResult::kGone;
    case FolderLockResult::kInUse:
      return WalkResult::kLocked;
  }
  const std::shared_ptr<const FolderTable> table = LookAtFolder(ctx.selected_folder);
  auto renewed = std::chrono::steady_clock::now();
  NamedMessage message;
  std::size_t at = 0;  // in the table: positions and UIDs both ascend
  std::size_t walked = 0;
  WalkResult result = WalkResult::kOk;
  for (const std::size_t position : positions) {
    if (access == FolderAccess::kWrite && std::chrono::steady_clock::now() - renewed >= kRenewEvery) {
      if (!lock.Refresh()) {
        result = WalkResult::kLost;
        break;
      }
      renewed = std::chrono::steady_clock::now();
    }
    if (++walked % kClientCheckEvery == 0 && ClientGone(ctx)) {
      result = WalkResult::kGone;
      break;
    }
    const std::uint32_t uid = ctx.view[position];
    // A binary search from where the last one stopped: a message far into
    // a large folder costs no walk over the messages before it.
    at = static_cast<std::size_t>(
        std::lower_bound(table->uids.begin() + static_cast<std::ptrdiff_t>(at), table->uids.end(), uid) -
        table->uids.begin());
    if (at >= table->size() || table->uids[at] != uid) continue;  // expunged by another session
    message.number = static_cast<std::uint32_t>(position + 1);
    message.uid = uid;
    message.flags = table->flags[at] & ~kOddName;
    MessageName(ctx.selected_folder, uid, table->flags[at], message.name);
    if (message.name.empty()) continue;
    if (!each(message)) break;
  }
  // What this command changed is listed afresh by the next look.
  if (access == FolderAccess::kWrite) ForgetFolder(ctx.selected_folder);
  return result;
}

int EndMessageCommand(ClientContext& ctx, WalkResult walked, bool connected, bool trace) {
  if (walked == WalkResult::kGone || !connected || !SendReply(ctx, trace)) {
    ctx.end_session = true;
    return 1;
  }
  switch (walked) {
    case WalkResult::kOk:
      ctx.reply = CompletedReply(ctx);
      break;
    case WalkResult::kBadSet:
      ctx.reply = IllegalArgumentReply(ctx);
      break;
    case WalkResult::kLocked:
      RefuseForLock(ctx, FolderLockResult::kInUse);
      break;
    case WalkResult::kLost:
      ctx.reply = ctx.line.tag + " NO " + CommandWord(ctx) + " failed: the folder's lock was lost\r\n";
      break;
    case WalkResult::kGone:
      ctx.end_session = true;
      break;
  }
  return 1;
}

}  // namespace orvel::imap4
