// The hand-off of accepted messages to the queue folder, where the delivery
// agent picks them up by their envelope files.
//
// Crash safety: every message and envelope file is flushed to disk; then
// each message is renamed (or linked, when it was made unnamed in the
// queue folder) into the queue before any envelope, and the hand-off waits
// for a flush of the queue folder that began after its renames (one flush
// serves every session ending at the same moment). Renames reach the disk in the order they were
// made (the journal of the file system), so the queue never holds an
// envelope without its complete message, and a caller that answers "250"
// only after a successful hand-off answers it only for mail that is
// durable. Queue files are never overwritten: a name
// already taken fails the hand-off instead of replacing mail that waits
// there.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/unnamed_file.h"

namespace orvel::receiver {

// One queue entry: the work files and the base name they get in the queue
// ("B%010lu" or "B%010lu-%03lu" for a list piece).
struct QueueEntry {
  std::filesystem::path temp_msg;
  std::filesystem::path temp_rcp;
  std::string queue_name;
  // The message made unnamed in the queue folder: it is linked in under its
  // queue name in place of moving temp_msg, which is then removed once the
  // entry is queued.
  platform::UnnamedFile* message = nullptr;
  // The envelope's open descriptor (the session's): flushed through it.
  int rcp_fd = -1;
};

struct HandoffConfig {
  std::filesystem::path queue_folder;
  std::filesystem::path lock_file;  // "$LockFile" in the queue folder
  int move_retry = 30000;           // MovefileRetry: tries of a move that fails (<= 0: no limit)
  const std::atomic<bool>* stop = nullptr;
};

enum class HandoffResult {
  kQueued,  // every entry is in the queue, durably
  kFailed,  // nothing of a failed entry is left in the queue
};

// Moves a work file to `to` without replacing a file there (renamed, or
// copied through a flushed temporary and removed across file systems). A
// transient failure is tried again after a 1 ms sleep, up to `tries` times
// (<= 0: until the service stops).
bool MoveWorkFile(const std::filesystem::path& from, const std::filesystem::path& to, int tries,
                  const std::atomic<bool>* stop);

// The message and envelope names of an entry in the queue.
std::filesystem::path QueueMessagePath(const HandoffConfig& config, const QueueEntry& entry);
std::filesystem::path QueueEnvelopePath(const HandoffConfig& config, const QueueEntry& entry);

// HandOffToQueue: moves the entries' work files into the queue under
// "$LockFile" (created at the start, removed by the last hand-off of any
// receiver on the spool to end). The work files are gone afterwards when
// the hand-off succeeded. A process that dies in the middle leaves queued
// messages whose envelopes are still in its temp folder:
// RecoverInterruptedHandoffs removes them at the next start.
HandoffResult HandOffToQueue(const HandoffConfig& config, const std::vector<QueueEntry>& entries);

// The receiver's queue folder and settings.
HandoffConfig ReceiverHandoffConfig();

}  // namespace orvel::receiver
