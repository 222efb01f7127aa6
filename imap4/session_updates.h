// The hand-over of untagged updates between the sessions that have the same
// folder of one mailbox selected (with Broadcast set).
//
// A session that changes a folder publishes what it changed; every other
// registered session with that folder selected gets it in its own queue,
// and only the owning session ever sends from that queue, on its own
// thread: at the end of its next command (before the tagged reply), or at
// once while it idles. Sequence numbers are never handed over: each session
// turns an update into lines against its own view of the folder, so two
// sessions whose views differ each get numbers that are right for them.
//
// - New and removed messages are not passed on as lines. They mark the
//   folder as changed, and the owner looks at the folder again (under the
//   folder lock) when it may report them: EXPUNGE lines never go out at the
//   end of FETCH, STORE or SEARCH (nor their UID forms), only at the end of
//   other commands or while idling.
// - A flag change passes on the FETCH items its session showed; the owner
//   sends them with its own sequence number, and only while the message
//   file still bears the name it had after that change (a newer change has
//   its own update, or was the owner's own).
//
// Publishing never waits on another session's I/O: each queue has a lock
// of its own that is held only to add to it or to empty it. The register
// lives in memory (nothing outside the process reads it).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace orvel::platform {
class ManualEvent;
}

namespace orvel::imap4 {

struct ClientContext;

// One change to a folder, as its session publishes it.
struct FolderUpdate {
  enum class Kind {
    kExists,   // a message joined the folder (APPEND, COPY, the INBOX merge)
    kExpunge,  // a message left the folder
    kFlags,    // a message's flags changed (STORE, the Recent flag cleared)
  };
  Kind kind = Kind::kExists;
  std::uint32_t uid = 0;     // kExists: may be 0 (the others look at the folder again)
  std::string message_name;  // kFlags: the message file's name after the change
  std::string items;         // kFlags: the FETCH items, e.g. "FLAGS (\\Seen) UID 7"

  static FolderUpdate Exists(std::uint32_t uid);
  static FolderUpdate Expunge(std::uint32_t uid);
  static FolderUpdate Flags(std::uint32_t uid, std::string message_name, std::string items);
};

// SessionUpdateQueue: what other sessions handed to one session and it has
// not sent yet. Only the functions below touch it.
struct SessionUpdateQueue {
  struct FlagChange {
    std::string message_name;
    std::string items;
  };
  std::mutex mutex;
  bool folder_changed = false;                       // messages joined or left
  std::map<std::uint32_t, FlagChange> flag_changes;  // the latest per UID
  platform::ManualEvent* wake = nullptr;             // set while the session idles
};

// AddBroadcastSession: registers the session for the folder it has just
// selected (SELECT, EXAMINE). Nothing when Broadcast is 0.
void AddBroadcastSession(ClientContext& ctx);

// DelBroadcastSession: ends the registration and forgets what was queued
// (at SELECT, EXAMINE, CLOSE and the end of the session). After it returns
// no other session touches ctx.
void DelBroadcastSession(ClientContext& ctx);

// PublishUpdate: hands `update` of `folder` (a folder path as the folder
// name resolution gives it) of the mailbox `mailbox_root` to every other
// registered session that has that folder selected; `from` (may be
// nullptr) is left out. Nothing when Broadcast is 0. Safe to call with a
// folder lock held: it only takes the queues' own locks, briefly.
void PublishUpdate(const std::string& mailbox_root, const std::string& folder, const FolderUpdate& update,
                   const ClientContext* from = nullptr);

// The same for the folder `from` has selected.
void PublishUpdate(const ClientContext& from, const FolderUpdate& update);

// TakeUpdates: the untagged lines for what is queued for the session,
// against its view (which follows them), for the end of the command being
// handled (or an idling session when no command is handled). Flag changes
// always; messages joined and left only when the command may report
// EXPUNGE (MayReportExpunge); what cannot go now stays queued. "" outside
// the selected state.
std::string TakeUpdates(ClientContext& ctx);

// False for FETCH, STORE and SEARCH and their UID forms, during which no
// EXPUNGE may reach the client; true for every other command, and for an
// idling session.
bool MayReportExpunge(const ClientContext& ctx);

// Forgets that the folder changed (the session is about to look at the
// whole folder itself).
void ClearFolderChanged(ClientContext& ctx);

// While idling: `wake` is set whenever an update is queued for the session
// (nullptr: no more).
void WatchUpdates(ClientContext& ctx, platform::ManualEvent* wake);

}  // namespace orvel::imap4
