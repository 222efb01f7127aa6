#include "imap4/folder_poll.h"

#include "imap4/folder_store.h"
#include "imap4/session_updates.h"

namespace orvel::imap4 {

std::string PollSelectedFolder(ClientContext& ctx, FolderLook look) {
  if (ctx.state != kStateSelected) return {};
  // Whatever was handed over before this look is covered by it.
  ClearFolderChanged(ctx);
  const std::uint32_t top = ctx.view.empty() ? 0 : ctx.view.back();
  std::shared_ptr<const FolderTable> table;
  const bool merge = look == FolderLook::kPoll && ctx.selected_is_inbox;
  if (GetMSGFlags(ctx, ctx.selected_folder, merge, ctx.status, table) != FolderLockResult::kHeld) return {};
  std::string lines = UpdateView(ctx, *table);
  // Sessions that look because they were told do not tell again.
  if (look == FolderLook::kPoll && !ctx.view.empty() && ctx.view.back() > top) {
    PublishUpdate(ctx, FolderUpdate::Exists(ctx.view.back()));
  }
  return lines;
}

}  // namespace orvel::imap4
