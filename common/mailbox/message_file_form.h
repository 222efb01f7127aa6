// Whether a mailbox message file is stored plain or scrambled (its first
// byte is kScrambleMarker), remembered per process while the file stays as
// it was: same inode, size, modification and change time. A login over a
// mailbox of 10,000 messages then needs their listing and a stat each, not
// an open and a read of every file.
#pragma once

#include <sys/stat.h>

#include <string>

namespace orvel::common {

enum class MessageForm {
  kPlain,
  kScrambled,
  kUnreadable,  // cannot be opened or read (gone meanwhile, not ours)
};

// `st` is the file's lstat, taken by the caller (a regular file).
MessageForm MessageFileForm(const std::string& path, const struct stat& st);

}  // namespace orvel::common
