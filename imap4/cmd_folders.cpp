// CREATE, DELETE, RENAME, SUBSCRIBE and UNSUBSCRIBE: folders of the user's
// mailbox and of a writable shared area. Every name goes through the
// store's name check first; DELETE and RENAME work under the mailbox-root
// lock, which the POP3 server shares.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/mailbox/mailbox_lock.h"
#include "common/mailbox/uid_file.h"
#include "common/service/service_state.h"
#include "common/service/startup_steps.h"
#include "imap4/folder_name.h"
#include "imap4/folder_store.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "platform/files/atomic_file.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

// Makes one folder level. A folder that exists, or whose parent does not,
// is an answer at once; any other refusal (a share slow to answer) gets a
// few more tries, which the service's stop ends.
bool MakeFolder(const std::string& path) {
  constexpr int kPausesMs[] = {0, 300, 600, 900, 1200};
  for (const int pause : kPausesMs) {
    if (pause > 0 && common::SleepUnlessStopped(std::chrono::milliseconds(pause))) return false;
    std::error_code ec;
    if (fs::create_directory(path, ec)) return true;
    // No error: it was there already.
    if (!ec || ec == std::errc::file_exists || ec == std::errc::no_such_file_or_directory ||
        ec == std::errc::not_a_directory) {
      return false;
    }
  }
  return false;
}

constexpr auto kRootLockWait = std::chrono::seconds(10);
constexpr auto kRootLockPause = std::chrono::milliseconds(50);

// The mailbox-root lock, awaited with pauses; false when another holder
// kept it for the whole wait or the service stops.
bool TakeRootLock(const ClientContext& ctx, common::MailboxLock& lock) {
  const auto until = std::chrono::steady_clock::now() + kRootLockWait;
  while (true) {
    if (lock.TryTake(ctx.mailbox_root, Settings().timeout)) return true;
    if (ClientGone(ctx) || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kRootLockPause);
  }
}

bool IsDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

// A folder's files that the store keeps for it (not messages).
bool IsFolderWorkFile(const std::string& name) {
  return name == common::kUidFileName || name == kRidFileName || name == "store" || name == "fetch" ||
         name == kUnsubscribedMarker || name == common::kMailboxLockName;
}

// A name read as an IMAP string, or nothing.
bool ReadName(ArgumentReader& args, std::string& name, std::string* raw = nullptr) {
  return args.ReadString(name, raw);
}

std::string FailedReply(const ClientContext& ctx) {
  return ctx.line.tag + " NO " + CommandWord(ctx) + " failed\r\n";
}

// The one folder name of DELETE, SUBSCRIBE and UNSUBSCRIBE, resolved; false
// with the refusal in ctx.reply (a bad argument, a refused name, a shared
// folder without the write right).
bool FolderArgument(ClientContext& ctx, FolderCommand command, std::string& name, ResolvedFolder& folder) {
  ArgumentReader args(ctx.input, ctx.line);
  if (!ReadName(args, name) || !args.AtEnd()) {
    ctx.reply = IllegalArgumentReply(ctx);
    return false;
  }
  if ((command == FolderCommand::kDelete && IsInboxName(name)) ||
      !ResolveFolderName(ctx, name, command, folder)) {
    ctx.reply = FailedReply(ctx);
    return false;
  }
  if (folder.shared && !ctx.shared_writable) {
    const std::string shown = command == FolderCommand::kDelete ? " \"" + name + "\"" : "";
    ctx.reply = ctx.line.tag + " NO " + CommandWord(ctx) + shown + " doesn't have right\r\n";
    return false;
  }
  return true;
}

// The folder below which a resolved name lies: the shared root or the
// mailbox root.
fs::path FolderBase(const ClientContext& ctx, const ResolvedFolder& folder) {
  std::string base = folder.shared ? ctx.shared_root : ctx.mailbox_root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

// Makes the folders that `path` needs below `base` (RFC 3501: the superior
// names of a new name are made with it), each not subscribed, and `path`
// itself when `with_last`. A level that is there already is used as it
// is; a level that is a file, or lies outside `base`, fails the whole.
bool MakeFolders(const fs::path& base, const fs::path& path, bool with_last) {
  std::vector<fs::path> levels;
  for (fs::path p = with_last ? path : path.parent_path(); p != base; p = p.parent_path()) {
    if (p.empty() || p == p.parent_path()) return false;
    levels.push_back(p);
  }
  std::error_code ec;
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    if (IsDirectory(*it)) continue;
    if (fs::exists(fs::symlink_status(*it, ec)) || !MakeFolder(it->string())) return false;
    // Only SUBSCRIBE subscribes a folder.
    if (!platform::PublishFile(*it / kUnsubscribedMarker, "")) return false;
    platform::SyncFolder(it->parent_path());
  }
  return true;
}

}  // namespace

bool RemoveFolderTree(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    // A link is removed as a link: nothing outside the folder is followed.
    if (IsDirectory(entry)) {
      if (!RemoveFolderTree(entry) || !fs::remove(entry, ec)) return false;
    } else if (!fs::remove(entry, ec)) {
      return false;
    }
  }
  return !ec;
}

int Imap4Create(ClientContext& ctx) {
  ArgumentReader args(ctx.input, ctx.line);
  std::string name;
  if (!ReadName(args, name) || !args.AtEnd()) {
    ctx.reply = IllegalArgumentReply(ctx);
    return 1;
  }
  ResolvedFolder folder;
  const bool resolved = ResolveFolderName(ctx, name, FolderCommand::kCreate, folder);
  if (resolved && folder.shared && !ctx.shared_writable) {
    ctx.reply = ctx.line.tag + " NO " + CommandWord(ctx) + " \"" + name + "\" doesn't have right\r\n";
    return 1;
  }
  const std::string failed = ctx.line.tag + " NO [TRYCREATE] " + name + " failed\r\n";
  if (!resolved || IsLinkName(folder.path) || IsDirectory(folder.path) ||
      !MakeFolders(FolderBase(ctx, folder), folder.path, true)) {
    ctx.reply = failed;
    return 1;
  }
  ctx.reply = CompletedReply(ctx);
  return 1;
}

int Imap4Delete(ClientContext& ctx) {
  std::string name;
  ResolvedFolder folder;
  if (!FolderArgument(ctx, FolderCommand::kDelete, name, folder)) return 1;
  const std::string failed = FailedReply(ctx);
  common::MailboxLock root_lock;
  if (!IsDirectory(folder.path) || !TakeRootLock(ctx, root_lock)) {
    ctx.reply = failed;
    return 1;
  }
  const fs::path path = folder.path;
  std::error_code ec;
  if (Settings().auto_sub_dir_and_msg != 0) {
    if (!RemoveFolderTree(path)) {
      ctx.reply = failed;
      return 1;
    }
  } else {
    // Only a folder that holds nothing but the store's own files goes; its
    // uid file stays with its messages otherwise.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      if (!IsFolderWorkFile(it->path().filename().string())) {
        ctx.reply = failed;
        return 1;
      }
    }
    for (const char* own : {common::kUidFileName, kRidFileName, "store", "fetch"}) {
      fs::remove(path / own, ec);
    }
    fs::remove(path / kUnsubscribedMarker, ec);
    fs::remove(path / common::kMailboxLockName, ec);
  }
  if (!fs::remove(path, ec)) {
    ctx.reply = failed;
    return 1;
  }
  platform::SyncFolder(path.parent_path());
  ctx.reply = ctx.line.tag + " OK " + CommandWord(ctx) + " successful\r\n";
  return 1;
}

int Imap4Rename(ClientContext& ctx) {
  ArgumentReader args(ctx.input, ctx.line);
  std::string old_name;
  std::string new_name;
  if (!ReadName(args, old_name) || !ReadName(args, new_name) || !args.AtEnd()) {
    ctx.reply = ctx.line.tag + " BAD " + CommandWord(ctx) + " illegal argument\r\n";
    return 1;
  }
  const std::string fails = ctx.line.tag + " NO " + CommandWord(ctx) + " fails\r\n";
  ResolvedFolder from;
  ResolvedFolder to;
  if (!ResolveFolderName(ctx, old_name, FolderCommand::kRename, from) ||
      !ResolveFolderName(ctx, new_name, FolderCommand::kRename, to) || from.shared != to.shared) {
    // A rename between the shared area and the mailbox has no one place.
    ctx.reply = fails;
    return 1;
  }
  if (from.shared && !ctx.shared_writable) {
    ctx.reply = ctx.line.tag + " NO " + CommandWord(ctx) + " doesn't have right\r\n";
    return 1;
  }
  common::MailboxLock root_lock;
  if (!IsDirectory(from.path) || IsLinkName(to.path) || !TakeRootLock(ctx, root_lock) ||
      !MakeFolders(FolderBase(ctx, to), to.path, false) || !platform::RenameNoReplace(from.path, to.path)) {
    ctx.reply = fails;
    return 1;
  }
  platform::SyncFolder(fs::path(to.path).parent_path());
  if (!from.shared && IsInboxName(old_name)) {
    // INBOX stays, empty.
    std::error_code ec;
    fs::create_directory(from.path, ec);
  }
  ctx.reply = ctx.line.tag + " OK " + CommandWord(ctx) + " successful\r\n";
  return 1;
}

namespace {

int Subscription(ClientContext& ctx, bool subscribe) {
  std::string name;
  ResolvedFolder folder;
  if (!FolderArgument(ctx, FolderCommand::kSubscribe, name, folder)) return 1;
  const std::string failed = FailedReply(ctx);
  if (!IsDirectory(folder.path)) {
    ctx.reply = failed;
    return 1;
  }
  const fs::path marker = fs::path(folder.path) / kUnsubscribedMarker;
  std::error_code ec;
  const bool done =
      subscribe ? (fs::remove(marker, ec), !fs::exists(marker, ec)) : platform::PublishFile(marker, "");
  ctx.reply = done ? CompletedReply(ctx) : failed;
  return 1;
}

}  // namespace

int Imap4Subscribe(ClientContext& ctx) { return Subscription(ctx, true); }
int Imap4Unsubscribe(ClientContext& ctx) { return Subscription(ctx, false); }

}  // namespace orvel::imap4
