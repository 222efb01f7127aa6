// One flush of a folder shared by every thread that needs one at the same
// moment (a group commit). A thread that made, renamed or removed entries
// of the folder and must know them on disk calls Flush: it returns once a
// flush that began after the call has ended. While one flush runs, the
// threads that arrive wait for the next one, which serves all of them; so
// twenty sessions ending together cost two flushes of the folder, not
// twenty, and none of them waits behind the others' flushes one by one.
//
// A flush that began before the call never counts: the caller's entries
// may have come after it started. A flush that fails fails every caller it
// was to serve (the next call starts another). File systems that cannot
// flush a folder (EINVAL) count as flushed.
//
// The folder is kept open between flushes and opened again when its name
// now leads to another folder (a change mark on its link, a look-up by name
// where no mark can be had).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/files/change_watch.h"
#include "platform/files/unique_fd.h"

namespace orvel::platform {

class FolderFlush {
 public:
  // How a flush is made on the open folder; fsync by default (tests put a
  // slow or failing one in).
  using SyncFn = std::function<bool(int fd)>;

  explicit FolderFlush(std::filesystem::path folder, SyncFn sync = {});
  FolderFlush(const FolderFlush&) = delete;
  FolderFlush& operator=(const FolderFlush&) = delete;

  // Returns when a flush of the folder that began after this call has
  // ended; true when it succeeded. Safe from any number of threads.
  bool Flush();

  // Flushes made so far (for tests and benchmarks).
  [[nodiscard]] std::uint64_t flushes();

 private:
  bool SyncNow();

  const std::filesystem::path folder_;
  const SyncFn sync_;
  std::mutex mu_;
  std::condition_variable ended_;
  bool running_ = false;
  std::uint64_t started_ = 0;  // flushes begun
  std::uint64_t done_ = 0;     // the last flush that ended
  std::uint64_t last_ok_ = 0;  // the last flush that succeeded
  // Only the thread that runs the flush touches these.
  UniqueFd fd_;
  std::optional<ChangeMark> mark_;
};

// The process's one FolderFlush for `folder` (the same object for every
// caller that names the same path), kept until exit.
FolderFlush& SharedFolderFlush(const std::filesystem::path& folder);

}  // namespace orvel::platform
