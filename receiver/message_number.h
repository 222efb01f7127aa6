// Message numbers (MsgNumber): a 32-bit counter, one per process, loaded from
// LastMsgId at start and written back to it at every MAIL. While clustering,
// the receivers of both machines share the counter through the spool's
// cluster folder: msg.id holds the last number handed out ("%lu", no line
// end) and msg.lck is the lock file held around each read-increment-write.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "platform/lock/file_lock.h"

namespace orvel::receiver {

struct ClientContext;

// Where the shared counter lives.
struct ClusterCounterFiles {
  bool clustering = false;
  std::filesystem::path spool_root;  // probed: an empty or unreachable spool keeps the counter
  std::filesystem::path id_file;     // <spool>cluster/msg.id
  std::filesystem::path lock_file;   // <spool>cluster/msg.lck
  const std::atomic<bool>* stop = nullptr;  // ends the wait for msg.lck
};

// The files as the receiver's settings give them.
ClusterCounterFiles ReceiverClusterFiles();

// ReadClusterMsgId: the counter to use. Without clustering, or when the spool
// shows no entry, `counter` unchanged and `handle` empty. Otherwise msg.lck is
// taken (waiting until it is free or the stop flag is set), kept in `handle`,
// and the larger of msg.id and `counter` is returned (`counter` when msg.id
// cannot be read).
std::uint32_t ReadClusterMsgId(const ClusterCounterFiles& files, platform::FileLock& handle,
                               std::uint32_t counter);

// WriteClusterMsgId: with clustering, rewrites msg.id with `counter` and
// releases `handle`. False when msg.id could not be written (the handle is
// released anyway); true without clustering.
bool WriteClusterMsgId(const ClusterCounterFiles& files, platform::FileLock& handle,
                       std::uint32_t counter);

// The process's counter. It starts from the receiver's LastMsgId as read at
// start unless SetMessageCounter gave it a value first.
std::uint32_t MessageCounter();
void SetMessageCounter(std::uint32_t value);

// The numbering step of MAIL. Without the number-reuse flag the session gets
// the next number (shared with the other machine while clustering);
// with it, the session keeps its number. The flag is cleared and LastMsgId
// written. False when the shared counter could not be written back, so the
// number may not be unique: the caller refuses the command for now.
bool TakeMessageNumber(ClientContext& ctx, const ClusterCounterFiles& files);

}  // namespace orvel::receiver
