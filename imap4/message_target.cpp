/*
 * Decides whether a folder may take new messages, words the refusals, and finishes a command that
 * stored some. A target is resolved by name first, then checked for rights, then for existence, so
 * a client is invited to create a folder only when the name itself is allowed. On completion the
 * session's own view is updated under the folder lock, and the other sessions hear of the messages
 * after it is released.
 */
#include "imap4/message_target.h"

#include <filesystem>
#include <system_error>

#include "common/mailbox/message_file_name.h"
#include "imap4/folder_store.h"
#include "imap4/imap4_session.h"
#include "imap4/session_updates.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

TargetState ResolveTargetFolder(const ClientContext& ctx, std::string_view name, ResolvedFolder& folder) {
  if (!ResolveFolderName(ctx, name, FolderCommand::kStatus, folder)) return TargetState::kNotAllowed;
  // Appending an empty component gives both normalised paths a trailing separator, so "/a/b" and
  // "/a/b/" compare as the same folder.
  if (fs::path(folder.path).lexically_normal() / "" == fs::path(ctx.mailbox_root).lexically_normal() / "") {
    return TargetState::kNotAllowed;
  }
  if (folder.shared && !ctx.shared_writable) return TargetState::kNotAllowed;
  std::error_code ec;
  // With the error code given, a failed lookup does not throw but counts as a missing folder.
  if (!fs::is_directory(folder.path, ec)) return TargetState::kMissing;
  return TargetState::kWritable;
}

std::string TargetRefusal(const ClientContext& ctx, TargetState state) {
  if (state == TargetState::kMissing) {
    return ctx.line.tag + " NO [TRYCREATE] " + CommandWord(ctx) + " failed: no such folder\r\n";
  }
  return ctx.line.tag + " NO " + CommandWord(ctx) + " doesn't have right\r\n";
}

std::string UidsExhaustedReply(const ClientContext& ctx) {
  return ctx.line.tag + " NO [LIMIT] " + CommandWord(ctx) +
         " failed: the folder has used its last UID; its messages can only move to a new folder\r\n";
}

std::string StoreFailedReply(const ClientContext& ctx, std::string_view why) {
  return ctx.line.tag + " NO " + CommandWord(ctx) + " failed: " + std::string(why) + "\r\n";
}

void CompleteNewMessages(ClientContext& ctx, const std::string& folder, FolderLock& lock,
                         std::string_view code) {
  std::string lines;
  // Forgotten before the look below, so that the look does not rest on a listing from before the
  // new messages.
  ForgetFolder(folder);
  if (IsSelectedFolder(ctx, folder)) {
    const std::shared_ptr<const FolderTable> table = LookAtFolder(folder);
    CountMessages(ctx.status, *table);
    lines = UpdateView(ctx, *table);
  }
  // The view is finished by now. Letting go before the send keeps a slow client from holding up
  // others that want the folder.
  lock.Release();
  AnnounceNewMessages(ctx, folder);
  if (!lines.empty() && !SendText(ctx, lines)) {
    // The update lines did not reach the client, so no tagged reply is composed.
    ctx.end_session = true;
    return;
  }
  ctx.reply = code.empty()
                  ? CompletedReply(ctx)
                  : ctx.line.tag + " OK [" + std::string(code) + "] " + CommandWord(ctx) + " completed\r\n";
}

void AnnounceNewMessages(ClientContext& ctx, const std::string& folder) {
  // The others look at the folder again, so no UID need be named.
  PublishUpdate(ctx.mailbox_root, folder, FolderUpdate::Exists(0), &ctx);
}

}  // namespace orvel::imap4
