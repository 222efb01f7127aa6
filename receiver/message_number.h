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

// What became of msg.lck in ReadClusterMsgId.
struct CounterLock {
  enum Kind {
    kNotUsed,  // no clustering, or a spool that shows no entry
    kHeld,     // taken, and kept in the handle
    kFailed,   // not taken: an error other than another holder, or the stop flag
  };
  Kind kind = kNotUsed;
  int error = 0;  // errno of a failed lock (0 when the stop flag ended the wait)
};

// ReadClusterMsgId: the counter to use. Without clustering, or when the spool
// shows no entry, `counter` unchanged and `handle` empty. Otherwise msg.lck is
// taken (waiting while another holder has it, until it is free or the stop
// flag is set), kept in `handle`, and the larger of msg.id and `counter` is
// returned (`counter` when msg.id cannot be read). When the lock cannot be
// taken (the file cannot be opened or locked: a missing folder, rights, a
// file system without locks) the wait ends at once and `counter` comes back
// unchanged with `handle` empty; `lock` (when given) tells which case it was.
std::uint32_t ReadClusterMsgId(const ClusterCounterFiles& files, platform::FileLock& handle,
                               std::uint32_t counter, CounterLock* lock = nullptr);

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
// False, with nothing handed out, when the counter could not be stored, or
// when clustering is on and msg.lck could not be taken: a number taken
// without the lock could be the other machine's too. The first such failure
// writes an event; the next is written only after a block was taken again.
bool NextMessageNumber(const ClusterCounterFiles& files, std::uint32_t& number);

// The numbering step of MAIL. Without the number-reuse flag the session gets
// the next number (NextMessageNumber); with it, the session keeps its
// number. The flag is cleared. False when no number could be taken safely:
// the caller refuses the command for now.
bool TakeMessageNumber(ClientContext& ctx, const ClusterCounterFiles& files);

}  // namespace orvel::receiver
