/*
 * Carries folder changes from the session that made them to the others in this process with the
 * same folder selected. PublishUpdate walks a process-wide register and files the change in each
 * matching session's queue. TakeUpdates later empties the owner's queue and words it against that
 * session's own view. Where both locks are held, the register's is taken before the queue's; code
 * that starts with a queue lock does not go on to the register, which rules out a deadlock between
 * them.
 */
#include "imap4/session_updates.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "common/mailbox/message_file_name.h"
#include "imap4/folder_poll.h"
#include "imap4/folder_table.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"
#include "platform/pipe/manual_event.h"
#include "platform/text/ascii_case.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

namespace {

// Flag changes kept per session beyond which a session that never reads
// its queue costs no more memory: further changes only mark the folder.
constexpr std::size_t kMaxFlagChanges = 10000;

// Does not own ctx, so DelBroadcastSession has to run before the context goes away. The keys are
// copies, which lets a publisher compare folders without reading strings that the session's own
// thread may change.
struct Registration {
  ClientContext* ctx = nullptr;
  std::string mailbox;  // the mailbox key
  std::string folder;   // the selected folder
};

struct Register {
  std::mutex mutex;
  std::vector<Registration> sessions;
};

// Never destroyed: session threads may still end after static destruction
// began.
Register& Sessions() {
  static Register* sessions = new Register;
  return *sessions;
}

// A folder path in the one form the register compares (names compare
// without regard to case, as the mailbox tree's folders do).
std::string PathKey(const std::string& path) { return FolderKey(path); }

bool SameFolder(const Registration& r, const std::string& mailbox, const std::string& folder) {
  return platform::EqualNoCase(r.mailbox, mailbox) && platform::EqualNoCase(r.folder, folder);
}

// The caller holds the queue's lock.
void Queue(SessionUpdateQueue& queue, const FolderUpdate& update) {
  switch (update.kind) {
    case FolderUpdate::Kind::kExists:
      queue.folder_changed = true;
      break;
    case FolderUpdate::Kind::kExpunge:
      queue.folder_changed = true;
      // A flag line for a message that has left the folder would be pointless, so its waiting
      // change goes too.
      queue.flag_changes.erase(update.uid);
      break;
    case FolderUpdate::Kind::kFlags:
      if (queue.flag_changes.size() >= kMaxFlagChanges &&
          queue.flag_changes.find(update.uid) == queue.flag_changes.end()) {
        break;
      }
      // A later change to the same UID replaces the earlier one, so two changes to UID 7 leave one
      // entry with the newest name and items.
      queue.flag_changes[update.uid] = {update.message_name, update.items};
      break;
  }
}

// The line of one flag change against the session's view: nothing when the
// session has not reported the message, or when the message file no longer
// bears the name it had after that change.
std::string FlagLine(const ClientContext& ctx, std::uint32_t uid,
                     const SessionUpdateQueue::FlagChange& change) {
  // The binary search relies on ctx.view holding UIDs in ascending order. With a view of 3, 7, 9,
  // UID 7 is found at index 1 and gives "* 2 FETCH"; UID 8 lands on 9 and gives nothing.
  const auto at = std::lower_bound(ctx.view.begin(), ctx.view.end(), uid);
  if (at == ctx.view.end() || *at != uid) return {};
  if (!common::IsMessageFileName(change.message_name) || common::MessageUid(change.message_name) != uid) {
    return {};
  }
  std::error_code ec;
  // An error from the file system reads as "not there", so the line is dropped.
  if (!fs::exists(fs::path(ctx.selected_folder) / change.message_name, ec)) return {};
  const std::size_t number = static_cast<std::size_t>(at - ctx.view.begin()) + 1;
  return "* " + std::to_string(number) + " FETCH (" + change.items + ")\r\n";
}

}  // namespace

FolderUpdate FolderUpdate::Exists(std::uint32_t uid) {
  FolderUpdate update;
  update.kind = Kind::kExists;
  update.uid = uid;
  return update;
}

FolderUpdate FolderUpdate::Expunge(std::uint32_t uid) {
  FolderUpdate update;
  update.kind = Kind::kExpunge;
  update.uid = uid;
  return update;
}

FolderUpdate FolderUpdate::Flags(std::uint32_t uid, std::string message_name, std::string items) {
  FolderUpdate update;
  update.kind = Kind::kFlags;
  update.uid = uid;
  update.message_name = std::move(message_name);
  update.items = std::move(items);
  return update;
}

void AddBroadcastSession(ClientContext& ctx) {
  // Dropping the old entry first keeps a session to one registration and discards updates queued
  // for the folder it had before, even when Broadcast is 0.
  DelBroadcastSession(ctx);
  if (Settings().broadcast == 0) return;
  Register& reg = Sessions();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.sessions.push_back({&ctx, PathKey(ctx.mailbox_root), PathKey(ctx.selected_folder)});
}

void DelBroadcastSession(ClientContext& ctx) {
  {
    Register& reg = Sessions();
    // A publisher holds this lock for its whole walk, so taking it waits out any walk under way.
    // Once the entry is gone nobody can queue more, which makes the clearing below final.
    std::lock_guard<std::mutex> lock(reg.mutex);
    std::erase_if(reg.sessions, [&ctx](const Registration& r) { return r.ctx == &ctx; });
  }
  std::lock_guard<std::mutex> lock(ctx.updates.mutex);
  ctx.updates.folder_changed = false;
  ctx.updates.flag_changes.clear();
}

void PublishUpdate(const std::string& mailbox_root, const std::string& folder, const FolderUpdate& update,
                   const ClientContext* from) {
  if (Settings().broadcast == 0) return;
  const std::string mailbox = PathKey(mailbox_root);
  const std::string folder_key = PathKey(folder);
  Register& reg = Sessions();
  // Held until the walk ends, because this is what keeps every registered ctx valid while its
  // queue is touched.
  std::lock_guard<std::mutex> lock(reg.mutex);
  for (const Registration& r : reg.sessions) {
    if (r.ctx == from || !SameFolder(r, mailbox, folder_key)) continue;
    SessionUpdateQueue& queue = r.ctx->updates;
    std::lock_guard<std::mutex> queue_lock(queue.mutex);
    Queue(queue, update);
    // Set while the queue lock is held, so after WatchUpdates(ctx, nullptr) returns no publisher
    // is still using the event.
    if (queue.wake != nullptr) queue.wake->Set();
  }
}

void PublishUpdate(const ClientContext& from, const FolderUpdate& update) {
  PublishUpdate(from.mailbox_root, from.selected_folder, update, &from);
}

bool MayReportExpunge(const ClientContext& ctx) {
  std::string_view word = CommandWord(ctx);
  if (CommandIs(word, "UID") && ctx.line.arguments) {
    const std::string_view arguments = *ctx.line.arguments;
    // For "UID FETCH 1:* FLAGS" the word becomes "FETCH" and the answer is false. Without a space,
    // substr takes the whole argument text.
    word = arguments.substr(0, arguments.find(' '));
  }
  return !CommandIs(word, "FETCH") && !CommandIs(word, "STORE") && !CommandIs(word, "SEARCH");
}

std::string TakeUpdates(ClientContext& ctx) {
  if (ctx.state != kStateSelected) return {};
  const bool may_expunge = MayReportExpunge(ctx);
  bool changed = false;
  std::map<std::uint32_t, SessionUpdateQueue::FlagChange> flag_changes;
  {
    std::lock_guard<std::mutex> lock(ctx.updates.mutex);
    // The mark is read but not reset here, so a change that arrives during FETCH is still there
    // for a later command that may report it.
    changed = may_expunge && ctx.updates.folder_changed;
    // Swapping takes all flag changes at once and lets the lock go before the slow folder and file
    // checks, so publishers do not wait on them.
    flag_changes.swap(ctx.updates.flag_changes);
  }
  std::string lines;
  // The folder look comes first because it brings the view up to date. If UID 3 leaves a view of
  // 3, 7, 9, a flag change on UID 7 must go out as message 1, not 2.
  if (changed) lines = PollSelectedFolder(ctx, FolderLook::kUpdated);
  for (const auto& [uid, change] : flag_changes) lines += FlagLine(ctx, uid, change);
  return lines;
}

void ClearFolderChanged(ClientContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.updates.mutex);
  ctx.updates.folder_changed = false;
}

void WatchUpdates(ClientContext& ctx, platform::ManualEvent* wake) {
  std::lock_guard<std::mutex> lock(ctx.updates.mutex);
  ctx.updates.wake = wake;
  // Updates queued before the event was installed had nothing to wake, so they set it now. The
  // shared lock leaves no gap between this check and the next publisher.
  if (wake != nullptr && (ctx.updates.folder_changed || !ctx.updates.flag_changes.empty())) {
    wake->Set();
  }
}

}  // namespace orvel::imap4
