// Publishing files that other processes pick up: the data is written to a
// temporary in the same folder, flushed to disk, and only then renamed to
// its final name, so a reader sees the old file, no file, or the whole new
// one, never a part. The folder is flushed after the rename, so the
// publication itself survives a power cut.
#pragma once

#include <sys/types.h>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <ctime>

namespace orvel::platform {

// Temporaries are named kTempPrefix plus random letters; listings of
// folder_lookup.h leave them out.
inline constexpr std::string_view kTempPrefix = ".~tmp-";

// Creates a new file for writing under the first free name that
// `next_name` gives, exclusively (O_CREAT|O_EXCL, never following a planted
// link), trying at most `tries` names. Returns the descriptor and sets
// `created`; -1 on failure, with errno EEXIST when every name was taken.
int CreateExclusiveFile(const std::function<std::filesystem::path()>& next_name, int tries,
                        std::filesystem::path& created, mode_t mode = 0666);

// Creates a new file with an unpredictable name of the form
// <prefix><random> in `folder`, exclusively (O_CREAT|O_EXCL, never following
// a planted link). Returns the descriptor (-1 on failure) and the path.
int CreateExclusiveTemp(const std::filesystem::path& folder, std::filesystem::path& temp_path,
                        std::string_view prefix = kTempPrefix, mode_t mode = 0666);

// fsync of a folder (makes renames and creations in it durable).
bool SyncFolder(const std::filesystem::path& folder);

// fdatasync of a file (its data and size: a file written by other means
// than AtomicFile, before the rename that publishes it).
bool SyncFile(const std::filesystem::path& path);

// rename(2) that fails (false, errno EEXIST) when `to` exists: renameat2
// with RENAME_NOREPLACE, or link + unlink where the file system lacks it.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether a published file is flushed to disk by the publishing call, or
// by its caller later: a work file that a hand-off flushes (with the other
// files of its step) before the step that makes it count.
enum class Flush { kNow, kByCaller };

// A file being written under a temporary name. Destroying it without
// Commit removes the temporary. While it is written the temporary carries
// its writer's lock, so that a clean-up after a crash can tell a temporary
// whose writer is gone from one still being written (TakeOverAbandoned).
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Starts a file that will become `target`. New files get `mode` (less the
  // umask). False when the temporary cannot be created.
  bool Open(const std::filesystem::path& target, mode_t mode = 0666,
            std::string_view temp_prefix = kTempPrefix);
  bool Write(std::string_view data);
  bool Write(const void* data, std::size_t size);

  // The name the file will take, when it is known only once the data is
  // written (a message whose number is given at the end). It must lie in
  // the folder given to Open, where the temporary is.
  void SetTarget(const std::filesystem::path& target) { target_ = target; }
  // Sets the file's modification time (kept by the rename into place).
  bool SetModifiedTime(std::time_t seconds);

  // fsync, rename into place, close, fsync of the folder. With
  // `overwrite` false an existing target makes it fail (errno EEXIST) and
  // stay as it was. After a failure the temporary is removed. With
  // `keep_locked`, a published file stays open with its writer's lock and
  // the descriptor is handed over in *keep_locked (-1 when nothing was
  // published; the caller closes it to let go). With Flush::kByCaller
  // neither the file nor the folder is flushed.
  bool Commit(bool overwrite = true, int* keep_locked = nullptr, Flush flush = Flush::kNow);
  // Removes the temporary (also done by the destructor).
  void Abort();

  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const std::filesystem::path& temp_path() const { return temp_; }
  [[nodiscard]] const std::filesystem::path& target() const { return target_; }

 private:
  int fd_ = -1;
  bool failed_ = false;
  std::filesystem::path temp_;
  std::filesystem::path target_;
};

// True when the writer of the temporary `path` is gone: its lock could be
// taken (it is released again at once). False while a writer holds it, and
// when the file cannot be opened.
bool TakeOverAbandoned(const std::filesystem::path& path);

// Deletes `path` when nobody holds its lock (the lock is taken for the
// deletion). False while a holder has it, or when it cannot be deleted.
bool RemoveIfAbandoned(const std::filesystem::path& path);

// Deletes the temporaries (names starting with `prefix`) of `folder` whose
// writer is gone; those being written stay. The number deleted.
int RemoveAbandonedTemporaries(const std::filesystem::path& folder, std::string_view prefix = kTempPrefix);

// Copies `from` to `to` through a temporary in the folder of `to`, never
// replacing an existing `to` (false, errno EEXIST). With
// `keep_modified_time` the copy keeps the modification time of `from`. A
// link at `from` is not followed.
bool CopyFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                       bool keep_modified_time = false);

// Writes `data` as `target` through AtomicFile.
bool PublishFile(const std::filesystem::path& target, std::string_view data, bool overwrite = true,
                 mode_t mode = 0666, Flush flush = Flush::kNow);

}  // namespace orvel::platform
