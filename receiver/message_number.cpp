#include "receiver/message_number.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "common/service/service_state.h"
#include "common/service/throttled_warning.h"
#include "common/settings/settings_access.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"
#include "receiver/client_context.h"
#include "receiver/receiver_settings.h"

namespace orvel::receiver {

namespace {

std::mutex& CounterMutex() {
  static std::mutex mutex;
  return mutex;
}

// The event of a counter that cannot be locked: once until it can again.
common::ConditionWarning& CounterLockWarning() {
  static common::ConditionWarning warning(common::kEventCounterLockFailed);
  return warning;
}

struct Counter {
  bool loaded = false;
  std::uint32_t last = 0;      // the last number handed out
  std::uint32_t reserved = 0;  // the end of the block: on disk as LastMsgId (and msg.id)
};

// Guarded by CounterMutex.
Counter& ProcessCounter() {
  static Counter counter;
  return counter;
}

Counter& LoadedCounter() {
  Counter& c = ProcessCounter();
  if (!c.loaded) {
    c.last = c.reserved = Settings().last_msg_id;
    c.loaded = true;
  }
  return c;
}

// The next block: from the end of this process's block, or of the shared
// counter when the other machine is ahead. Its end is on disk before any of
// its numbers is handed out. Numbers wrap after 4294967295, as the ten
// digits of the file names allow no more.
bool ReserveBlock(const ClusterCounterFiles& files, Counter& c) {
  platform::FileLock handle;
  CounterLock lock;
  const std::uint32_t base = ReadClusterMsgId(files, handle, c.reserved, &lock);
  if (files.clustering && lock.kind != CounterLock::kHeld) {
    // Never a number without the lock while two machines share the
    // counter; MAIL is refused for now and tried again by the client.
    if (lock.kind == CounterLock::kFailed && lock.error == 0) return false;  // stopping
    const std::string why =
        lock.kind == CounterLock::kFailed ? std::strerror(lock.error) : "the spool shows no entry";
    CounterLockWarning().Report("Mail is refused: the message counter's lock file " +
                                files.lock_file.string() + " cannot be locked (" + why + ").");
    return false;
  }
  CounterLockWarning().Clear();
  const std::uint32_t end = base + kMessageNumberBlock;
  if (!WriteClusterMsgId(files, handle, end)) return false;
  if (!common::StoreRegDword(common::kSettingsKey, "LastMsgId", end)) return false;
  c.last = base;
  c.reserved = end;
  return true;
}

bool SpoolShowsEntries(const std::filesystem::path& spool_root) {
  std::error_code ec;
  std::filesystem::directory_iterator it(spool_root, ec);
  return !ec && it != std::filesystem::directory_iterator();
}

// msg.id as a decimal number; false when it cannot be read or holds none.
bool ReadIdFile(const std::filesystem::path& path, std::uint32_t& value) {
  std::string text;
  if (!platform::ReadFile(path, text)) return false;
  unsigned long number = 0;
  if (std::sscanf(text.c_str(), "%lu", &number) != 1) return false;
  value = static_cast<std::uint32_t>(number);
  return true;
}

}  // namespace

ClusterCounterFiles ReceiverClusterFiles() {
  const ReceiverSettings& s = Settings();
  ClusterCounterFiles files;
  files.clustering = s.clustering != 0;
  files.spool_root = s.spool_root;
  files.id_file = std::filesystem::path(s.spool_root) / "cluster" / "msg.id";
  files.lock_file = std::filesystem::path(s.spool_root) / "cluster" / "msg.lck";
  files.stop = &common::ServiceStopFlag();
  return files;
}

std::uint32_t ReadClusterMsgId(const ClusterCounterFiles& files, platform::FileLock& handle,
                               std::uint32_t counter, CounterLock* lock) {
  CounterLock own;
  CounterLock& state = lock != nullptr ? *lock : own;
  state = CounterLock{};
  handle.Release();
  if (!files.clustering) return counter;
  if (!SpoolShowsEntries(files.spool_root)) return counter;
  platform::LockWait wait;
  wait.stop = files.stop;
  errno = 0;
  const platform::LockResult taken = platform::LockFileWait(files.lock_file, handle, wait);
  if (taken != platform::LockResult::kAcquired) {
    // kBusy here only means the stop flag ended the wait.
    state.kind = CounterLock::kFailed;
    state.error = taken == platform::LockResult::kError ? (errno != 0 ? errno : EIO) : 0;
    handle.Release();
    return counter;
  }
  state.kind = CounterLock::kHeld;
  std::uint32_t shared = 0;
  if (ReadIdFile(files.id_file, shared) && shared > counter) return shared;
  return counter;
}

bool WriteClusterMsgId(const ClusterCounterFiles& files, platform::FileLock& handle, std::uint32_t counter) {
  if (!files.clustering) return true;
  bool ok = true;
  if (handle.held()) {
    // Replaced whole, so the other machine never reads half a number.
    ok = platform::PublishFile(files.id_file, std::to_string(counter));
  }
  handle.Release();
  return ok;
}

std::uint32_t MessageCounter() {
  std::lock_guard<std::mutex> lock(CounterMutex());
  return LoadedCounter().last;
}

void SetMessageCounter(std::uint32_t value) {
  std::lock_guard<std::mutex> lock(CounterMutex());
  Counter& c = ProcessCounter();
  c.last = c.reserved = value;
  c.loaded = true;
}

bool NextMessageNumber(const ClusterCounterFiles& files, std::uint32_t& number) {
  std::lock_guard<std::mutex> lock(CounterMutex());
  Counter& c = LoadedCounter();
  if (c.last == c.reserved && !ReserveBlock(files, c)) return false;
  number = ++c.last;
  return true;
}

bool TakeMessageNumber(ClientContext& ctx, const ClusterCounterFiles& files) {
  if (ctx.number_reuse) {
    // The abandoned transaction's number: its files are gone, nobody else
    // ever got it.
    ctx.number_reuse = false;
    return true;
  }
  std::uint32_t number = 0;
  if (!NextMessageNumber(files, number)) return false;
  ctx.msg_number = number;
  return true;
}

}  // namespace orvel::receiver
