// Message numbers (MsgNumber): a 32-bit counter, one per process, loaded from
// LastMsgId at start. While clustering, the receivers of both machines share
// the counter through the spool's cluster folder: msg.id holds the last
// number taken ("%lu", no line end) and msg.lck is the lock file held around
// each read-increment-write.
//
// A number is never handed out twice, whatever kills the process: numbers
// are taken in blocks. Taking a block moves the stored counter (msg.id under
// msg.lck, then LastMsgId) to the block's end and flushes it to disk, and
// only then are the block's numbers handed out, one by one from memory. A
// process that dies loses the rest of its block; the next start counts on
// from the block's end. The stored counter only ever moves forward, since
// every write happens under the process's counter lock, in order.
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
  std::filesystem::path spool_root;         // probed: an empty or unreachable spool keeps the counter
  std::filesystem::path id_file;            // <spool>cluster/msg.id
  std::filesystem::path lock_file;          // <spool>cluster/msg.lck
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
bool WriteClusterMsgId(const ClusterCounterFiles& files, platform::FileLock& handle, std::uint32_t counter);

// How many numbers one durable write of the counter reserves.
inline constexpr std::uint32_t kMessageNumberBlock = 100;

// The process's counter: the last number handed out. It starts from the
// receiver's LastMsgId as read at start unless SetMessageCounter gave it a
// value first; either way no block is reserved yet.
std::uint32_t MessageCounter();
void SetMessageCounter(std::uint32_t value);

// NextMessageNumber: the next number of the process's block; a used-up
// block is first replaced by the next one (shared with the other machine
// while clustering) and the stored counter written as described above.
// False, with nothing handed out, when the counter could not be stored.
bool NextMessageNumber(const ClusterCounterFiles& files, std::uint32_t& number);

// The numbering step of MAIL. Without the number-reuse flag the session gets
// the next number (NextMessageNumber); with it, the session keeps its
// number. The flag is cleared. False when no number could be taken safely:
// the caller refuses the command for now.
bool TakeMessageNumber(ClientContext& ctx, const ClusterCounterFiles& files);

}  // namespace orvel::receiver
