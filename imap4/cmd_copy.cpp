// COPY: messages of the selected folder get copies in another folder, each
// with a new UID of that folder and the source's flag characters and
// modification time (its internal date). The UIDs are published in the
// target's uid file first; each copy is written under a temporary name and
// takes its own name without replacing anything. The command answers once:
// when a copy fails, the copies it made are removed again, so the target is
// as it was.
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/mailbox/message_file_name.h"
#include "common/mailbox/uid_file.h"
#include "common/service/service_state.h"
#include "imap4/folder_store.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "imap4/message_set.h"
#include "imap4/message_target.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

// Copies one message (and its ".RCP" twin unless IgnoreRCP) to `target`
// under `name`; the files made are added to `made`. A source renamed
// meanwhile (its flags changed) is found again by its UID.
bool CopyMessage(const fs::path& source_folder, std::string source_name, std::uint32_t uid,
                 const fs::path& target, const std::string& name, std::vector<fs::path>& made) {
  const fs::path to = target / name;
  for (int attempt = 0;; ++attempt) {
    if (platform::CopyFileNoReplace(source_folder / source_name, to, true)) break;
    if (errno != ENOENT || attempt > 0) return false;
    const common::MessageListing listing = common::ListMessageFiles(source_folder);
    const std::string* found = listing.Find(uid);
    if (found == nullptr) return false;
    source_name = *found;
  }
  made.push_back(to);
  common::DebugPrint("CopyFile(%s -> %s)\n", (source_folder / source_name).c_str(), to.c_str());
  if (Settings().ignore_rcp != 0) return true;
  const std::string twin = common::TwinName(source_name);
  const auto found = platform::FindEntryNoCase(source_folder, twin, platform::EntryKind::kFiles);
  if (!found) return true;
  const fs::path twin_to = target / common::TwinName(name);
  if (!platform::CopyFileNoReplace(source_folder / *found, twin_to, true)) return false;
  made.push_back(twin_to);
  return true;
}

// Copies the messages `names` (of the view's `positions`) into `target`
// under the UIDs from `uid` on; what it made is removed again when a copy
// fails. A command in hand is finished even while the service stops.
bool CopyAll(const ClientContext& ctx, const fs::path& source, const std::vector<std::string>& names,
             const std::vector<std::size_t>& positions, const fs::path& target, std::uint32_t uid) {
  std::vector<fs::path> made;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool copied =
        CopyMessage(source, names[i], ctx.view[positions[i]], target, common::WithUid(names[i], uid), made);
    uid = common::NextUid(uid);
    platform::CrashPoint("copy-after-message");
    if (copied) continue;
    for (const fs::path& path : made) {
      std::error_code ec;
      fs::remove(path, ec);
    }
    platform::SyncFolder(target);
    return false;
  }
  return true;
}

// COPYUID (RFC 4315): the new messages' UIDs beside their sources'.
std::string CopyUidCode(const ClientContext& ctx, const std::string& folder,
                        const std::vector<std::size_t>& positions, std::uint32_t first) {
  const std::uint32_t validity = FolderUidValidity(folder);
  if (validity == 0) return {};
  std::vector<std::uint32_t> sources;
  sources.reserve(positions.size());
  for (const std::size_t p : positions) sources.push_back(ctx.view[p]);
  return "COPYUID " + std::to_string(validity) + " " + UidSetText(sources) + " " +
         UidRangeText(first, static_cast<std::uint32_t>(positions.size()));
}

}  // namespace

int Imap4Copy(ClientContext& ctx) {
  ArgumentReader args(ctx.input, ctx.line);
  std::string set_text;
  std::string name;
  std::vector<SetRange> ranges;
  if (!args.ReadString(set_text) || !args.ReadString(name) || !args.AtEnd() ||
      !ParseMessageSet(set_text, ranges)) {
    ctx.reply = IllegalArgumentReply(ctx);
    return 1;
  }
  ResolvedFolder folder;
  const TargetState state = ResolveTargetFolder(ctx, name, folder);
  if (state != TargetState::kWritable) {
    ctx.reply = TargetRefusal(ctx, state);
    return 1;
  }
  std::vector<std::size_t> positions;
  if (ResolveMessageSet(ranges, ctx.uid_mode, ctx.view, positions) != SetResult::kOk) {
    ctx.reply = IllegalArgumentReply(ctx);
    return 1;
  }
  if (positions.empty()) {
    ctx.reply = CompletedReply(ctx);
    return 1;
  }
  // Every message named must still be there.
  const fs::path source = ctx.selected_folder;
  const common::MessageListing listing = common::ListMessageFiles(source);
  std::vector<std::string> names;
  names.reserve(positions.size());
  for (const std::size_t p : positions) {
    const std::string* found = listing.Find(ctx.view[p]);
    if (found == nullptr) {
      ctx.reply = StoreFailedReply(ctx, "a message no longer exists");
      return 1;
    }
    names.push_back(*found);
  }

  FolderLock lock;
  if (const FolderLockResult taken = lock.Take(folder.path, FolderAccess::kWrite, &ctx);
      taken != FolderLockResult::kHeld) {
    RefuseForLock(ctx, taken);
    return 1;
  }
  std::uint32_t uid = 0;
  switch (ReserveNewUids(folder.path, names.size(), uid)) {
    case ReserveResult::kOk:
      break;
    case ReserveResult::kExhausted:
      ctx.reply = UidsExhaustedReply(ctx);
      return 1;
    case ReserveResult::kFailed:
      ctx.reply = StoreFailedReply(ctx, "the messages could not be stored");
      return 1;
  }
  platform::CrashPoint("copy-after-reserve");
  if (!CopyAll(ctx, source, names, positions, folder.path, uid)) {
    ctx.reply = StoreFailedReply(ctx, "the messages could not be stored");
    return 1;
  }
  const std::string code = CopyUidCode(ctx, folder.path, positions, uid);
  CompleteNewMessages(ctx, folder.path, lock, code);
  return 1;
}

}  // namespace orvel::imap4
