#include "imap4/folder_lock.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "imap4/folder_table.h"
#include "imap4/imap4_log.h"
#include "imap4/imap4_session.h"
#include "imap4/imap4_settings.h"

namespace orvel::imap4 {

namespace fs = std::filesystem;

struct FolderLock::Gate {
  std::mutex mutex;  // guards the counts below
  std::condition_variable changed;
  int readers = 0;
  bool writer = false;
  int writers_waiting = 0;
  int users = 0;  // holders and waiters; guarded by the register's mutex
};

namespace {

using Clock = std::chrono::steady_clock;

// How often a waiting command looks whether its client is still there.
constexpr auto kClientCheck = std::chrono::milliseconds(200);
constexpr auto kFilePause = std::chrono::milliseconds(20);

struct Register {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<FolderLock::Gate>> gates;
};

// Never destroyed: session threads may still end after static destruction
// began.
Register& Gates() {
  static auto* gates = new Register;
  return *gates;
}

std::shared_ptr<FolderLock::Gate> Use(const std::string& key) {
  Register& reg = Gates();
  std::lock_guard<std::mutex> lock(reg.mutex);
  std::shared_ptr<FolderLock::Gate>& gate = reg.gates[key];
  if (!gate) gate = std::make_shared<FolderLock::Gate>();
  ++gate->users;
  return gate;
}

void Unuse(const std::string& key, const std::shared_ptr<FolderLock::Gate>& gate) {
  Register& reg = Gates();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (--gate->users == 0) reg.gates.erase(key);
}

bool Gone(const ClientContext* ctx) { return ctx != nullptr && ClientGone(*ctx); }

}  // namespace

FolderLockResult FolderLock::Take(const std::string& folder, FolderAccess access, const ClientContext* ctx) {
  Release();
  key_ = FolderKey(folder);
  access_ = access;
  const bool write = access == FolderAccess::kWrite;
  // A writer takes the lock file first: while another program keeps it,
  // the readers of this process go on.
  if (write) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) {
      const Imap4Settings& s = Settings();
      // Waited for as long as another program's lock may live before it is
      // taken as stale.
      const auto until = Clock::now() + std::chrono::seconds(std::max<common::DWORD>(s.lock_timeout, 1));
      while (!file_.TryTake(folder, s.lock_timeout)) {
        const bool gone = Gone(ctx);
        if (gone || Clock::now() >= until) {
          return gone ? FolderLockResult::kClientGone : FolderLockResult::kInUse;
        }
        std::this_thread::sleep_for(kFilePause);
      }
    }
  }
  std::shared_ptr<Gate> gate = Use(key_);
  std::unique_lock<std::mutex> lock(gate->mutex);
  if (write) ++gate->writers_waiting;
  const auto free = [&] {
    return write ? !gate->writer && gate->readers == 0 : !gate->writer && gate->writers_waiting == 0;
  };
  while (!free()) {
    gate->changed.wait_for(lock, kClientCheck);
    if (!free() && Gone(ctx)) {
      if (write) {
        --gate->writers_waiting;
        gate->changed.notify_all();
      }
      lock.unlock();
      Unuse(key_, gate);
      file_.Release();
      return FolderLockResult::kClientGone;
    }
  }
  if (write) {
    --gate->writers_waiting;
    gate->writer = true;
  } else {
    ++gate->readers;
  }
  lock.unlock();
  gate_ = std::move(gate);
  return FolderLockResult::kHeld;
}

bool FolderLock::Refresh() {
  if (!gate_ || access_ != FolderAccess::kWrite || !file_.held()) return true;
  return file_.Refresh(Settings().lock_timeout);
}

void FolderLock::Release() {
  if (!gate_) return;
  file_.Release();
  std::shared_ptr<Gate> gate = std::move(gate_);
  gate_.reset();
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    if (access_ == FolderAccess::kWrite) {
      gate->writer = false;
    } else {
      --gate->readers;
    }
  }
  gate->changed.notify_all();
  Unuse(key_, gate);
}

}  // namespace orvel::imap4
