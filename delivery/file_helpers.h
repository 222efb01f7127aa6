// File helpers of the delivery agent: copying and moving spool files,
// deleting with bounded retries, publishing new files, the claim lock a
// worker holds on a file it owns, and the text cutter ExtractBetween.
//
// Every file the agent creates for others to pick up is written under a
// temporary name (kDeliveryTempPrefix plus random letters) in its target
// folder, flushed, and renamed into place. While it is written, the
// temporary carries the writer's lock, so the start-up clean-up can tell a
// temporary of a dead writer (deleted) from one still being written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/unique_fd.h"

namespace orvel::delivery {

inline constexpr std::string_view kDeliveryTempPrefix = ".~dlv-";

// Error codes of X_MoveFile besides errno values.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorAlreadyExists = 183;

// A lock held on an existing file (never creates it): the claim of an
// envelope, held from the claim until its files are deleted. The kernel
// drops it when the holder dies.
class OwnerLock {
 public:
  enum class Result { kAcquired, kBusy, kGone };
  OwnerLock() = default;

  Result TryLock(const std::filesystem::path& path);
  // Claims an envelope: renames `envelope` to `claim` (never over an
  // existing file: kBusy, errno EEXIST) and holds the lock of the file
  // opened before the rename, so no other name can have come in between.
  Result Claim(const std::filesystem::path& envelope, const std::filesystem::path& claim);
  // The locked file, open for reading and writing (-1 when none is held).
  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] bool held() const { return fd_.valid(); }
  void Release();
  // Takes over a descriptor that already holds the lock.
  void Adopt(int fd);

 private:
  platform::UniqueFd fd_;
};

// True when someone holds the lock of `path` now (false when the file is
// gone or free).
bool IsOwnedByOther(const std::filesystem::path& path);

// Writes `data` as `target` through a locked temporary (fsync, rename,
// fsync of the folder). With `overwrite` false an existing target stays and
// the result is false (errno EEXIST).
bool PublishData(const std::filesystem::path& target, std::string_view data, bool overwrite);
// The same, but the lock the temporary carried stays on the published file
// in `hold` (when the result is true), so the file still counts as being
// written until the caller releases it.
bool PublishDataLocked(const std::filesystem::path& target, std::string_view data, bool overwrite,
                       OwnerLock& hold);

// X_CopyFile: copies `source` to `target` (through a temporary), giving the
// copy the source's access and modification times. 1 on success, also when
// `keep` is set and the target exists (it is left unchanged); 0 when the
// source cannot be opened (a missing source ends the wait at once; other
// errors are retried until the stop flag) or the target cannot be written.
int X_CopyFile(const std::filesystem::path& source, const std::filesystem::path& target, bool keep);

// Publishes `source` also as `target` without copying when the file system
// allows (a hard link), else by X_CopyFile. An existing target is kept
// (result true). False when neither works.
bool LinkOrCopy(const std::filesystem::path& source, const std::filesystem::path& target);

// X_MoveFile: renames `source` to `target`, never over an existing file.
// 0 on success; kErrorFileNotFound, kErrorAlreadyExists or another errno
// value on failure. Passing failures (EBUSY, EINTR ...) are retried with a
// 1 ms sleep until the stop flag is set.
int X_MoveFile(const std::filesystem::path& source, const std::filesystem::path& target);

// The pause between two tries of a file operation that may pass a moment
// later.
void SleepMs();

// True when `path` exists (false also when it cannot be looked at).
bool PathExists(const std::filesystem::path& path);

// Deletes a file, retrying passing failures with a 1 ms sleep until the
// stop flag is set. True when the file is gone.
bool DeleteFileWait(const std::filesystem::path& path);

// ExtractBetween: when `text` holds one of `open`, the text after the first
// such character up to the first `close` character after it becomes the
// whole text; otherwise the text is cut at its first `close` character.
void ExtractBetween(std::string& text, std::string_view open, std::string_view close);

// True when `folder` holds a file named `name` without regard to case.
bool FileExistsNoCase(const std::string& folder, const std::string& name);

// The path of `name` in `folder` as the folder spells it (as given when
// there is no such entry).
std::string SpelledPath(const std::string& folder, const std::string& name);

// True for a name written by PublishData / X_CopyFile that is not yet
// published.
bool IsDeliveryTemp(std::string_view name);

// Deletes the delivery temporaries of `folder` whose writer is gone.
void RemoveDeadTemporaries(const std::filesystem::path& folder);

}  // namespace orvel::delivery
