// A new file that gets its name only once it is whole and on disk: made
// without a name in its folder (O_TMPFILE), written, flushed, and then
// linked in under its name, never over an existing file. Readers never see
// it half written, a crash before the link leaves nothing behind, and
// making it adds and removes no entry of the folder, so sessions that make
// files in one folder at once do not wait for each other on the folder.
//
// Where the file system has no unnamed files (or /proc is not mounted to
// link one), a temporary of AtomicFile stands in: the same outcome, with
// the folder entries of a named temporary.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "platform/files/atomic_file.h"
#include "platform/files/unique_fd.h"

namespace orvel::platform {

class UnnamedFile {
 public:
  UnnamedFile() = default;
  ~UnnamedFile();  // a file never named is gone (a stand-in temporary removed)
  UnnamedFile(const UnnamedFile&) = delete;
  UnnamedFile& operator=(const UnnamedFile&) = delete;

  // Starts a file in `folder`. New files get `mode` (less the umask).
  // False when none can be made there.
  bool Create(const std::filesystem::path& folder, mode_t mode = 0666);
  // The same in the folder open as `dir` (the stand-in temporary, where one
  // is needed, is made there exclusively, never through a planted link).
  bool CreateAt(int dir, mode_t mode = 0666);
  [[nodiscard]] bool valid() const { return fd() >= 0; }
  // Open for writing.
  [[nodiscard]] int fd() const {
    return unnamed_.valid() ? unnamed_.get() : named_.valid() ? named_.get() : temporary_.fd();
  }

  // Flushes the file's data, then gives it the name `target`, which must
  // lie in the folder given to Create; an existing `target` makes it fail
  // (errno EEXIST) and stay. The folder itself is not flushed: the caller
  // does that once for all its steps.
  bool Publish(const std::filesystem::path& target);
  // The same for a file of CreateAt: `name` in `dir`.
  bool PublishAt(int dir, const std::string& name);

 private:
  UniqueFd unnamed_;
  AtomicFile temporary_;
  // The stand-in of CreateAt, in its folder.
  UniqueFd named_;
  int named_dir_ = -1;
  std::string named_temp_;
};

}  // namespace orvel::platform
