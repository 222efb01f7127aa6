#include "imap4/message_walk.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "common/mailbox_lock.h"
#include "common/message_file_name.h"
#include "imap4/folder_store.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/message_set.h"

namespace orvel::imap4 {

namespace {

// The lock's time is renewed at least this often while a command works.
constexpr auto kRenewEvery = std::chrono::seconds(1);
// Up to this many messages a command looks its files up one by one.
constexpr std::size_t kFewMessages = 16;

bool Exists(const std::string& folder, const std::string& name) {
  struct stat st {};
  return ::stat((std::filesystem::path(folder) / name).c_str(), &st) == 0;
}

}  // namespace

WalkResult WalkMessageSet(ClientContext& ctx, std::string_view set_text,
                          const std::function<bool(NamedMessage&)>& each) {
  std::vector<SetRange> ranges;
  if (!ParseMessageSet(set_text, ranges)) return WalkResult::kBadSet;
  std::vector<std::size_t> positions;
  if (ctx.view.empty()) return WalkResult::kOk;  // nothing to name, nothing wrong
  if (ResolveMessageSet(ranges, ctx.uid_mode, ctx.view, positions) != SetResult::kOk)
    return WalkResult::kBadSet;
  if (positions.empty()) return WalkResult::kOk;

  common::MailboxLock lock;
  if (!TakeFolderLock(ctx.selected_folder, lock)) return WalkResult::kLocked;
  // A few messages are looked up among the names known from before (each
  // checked on disk); many, or a name gone, take one listing.
  const bool few = positions.size() <= kFewMessages && ctx.known_names.ok;
  bool listed = !few;
  if (listed) ctx.known_names = common::ListMessageFiles(ctx.selected_folder);
  auto renewed = std::chrono::steady_clock::now();
  const std::uint32_t tag = ctx.tag;
  const auto trace = [tag](std::string_view text) { Imap4Trace(tag, text); };
  for (const std::size_t position : positions) {
    if (std::chrono::steady_clock::now() - renewed >= kRenewEvery) {
      if (!lock.Refresh(Settings().lock_timeout, trace)) return WalkResult::kLost;
      renewed = std::chrono::steady_clock::now();
    }
    NamedMessage message;
    message.number = static_cast<std::uint32_t>(position + 1);
    message.uid = ctx.view[position];
    std::string* name = ctx.known_names.Find(message.uid);
    if (!listed && (name == nullptr || !Exists(ctx.selected_folder, *name))) {
      ctx.known_names = common::ListMessageFiles(ctx.selected_folder);
      listed = true;
      name = ctx.known_names.Find(message.uid);
    }
    if (name == nullptr) continue;  // expunged by another session
    message.name = *name;
    const bool go_on = each(message);
    // A renamed message keeps its place: the order is the UID's.
    *name = message.name;
    if (!go_on) break;
  }
  return WalkResult::kOk;
}

int EndMessageCommand(ClientContext& ctx, WalkResult walked, bool connected, bool trace) {
  if (!connected || !SendReply(ctx, trace)) {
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
    case WalkResult::kLost:
      ctx.reply = ctx.line.tag + " NO " + CommandWord(ctx) + " failed: the folder is locked\r\n";
      break;
  }
  return 1;
}

}  // namespace orvel::imap4
