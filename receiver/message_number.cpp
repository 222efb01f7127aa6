#include "receiver/message_number.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include "common/service_state.h"
#include "common/settings_access.h"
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

struct Counter {
  bool loaded = false;
  std::uint32_t value = 0;
};

// Guarded by CounterMutex.
Counter& ProcessCounter() {
  static Counter counter;
  return counter;
}

std::uint32_t LoadedCounter() {
  Counter& c = ProcessCounter();
  if (!c.loaded) {
    c.value = Settings().last_msg_id;
    c.loaded = true;
  }
  return c.value;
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
                               std::uint32_t counter) {
  handle.Release();
  if (!files.clustering) return counter;
  if (!SpoolShowsEntries(files.spool_root)) return counter;
  platform::LockWait wait;
  wait.stop = files.stop;
  platform::LockFileWait(files.lock_file, handle, wait);
  std::uint32_t shared = 0;
  if (ReadIdFile(files.id_file, shared) && shared > counter) return shared;
  return counter;
}

bool WriteClusterMsgId(const ClusterCounterFiles& files, platform::FileLock& handle,
                       std::uint32_t counter) {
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
  return LoadedCounter();
}

void SetMessageCounter(std::uint32_t value) {
  std::lock_guard<std::mutex> lock(CounterMutex());
  Counter& c = ProcessCounter();
  c.value = value;
  c.loaded = true;
}

bool TakeMessageNumber(ClientContext& ctx, const ClusterCounterFiles& files) {
  std::uint32_t written = 0;
  bool ok = true;
  {
    std::lock_guard<std::mutex> lock(CounterMutex());
    platform::FileLock handle;
    std::uint32_t counter = ReadClusterMsgId(files, handle, LoadedCounter());
    if (!ctx.number_reuse) {
      counter += 1;
      ctx.msg_number = counter;
      ok = WriteClusterMsgId(files, handle, counter);
    } else {
      handle.Release();
    }
    ctx.number_reuse = false;
    ProcessCounter().value = counter;
    written = counter;
  }
  common::SetRegDword(common::kSettingsKey, "LastMsgId", written);
  return ok;
}

}  // namespace orvel::receiver
