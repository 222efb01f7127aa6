// The names of folders, kept per process for case-blind look-ups.
//
// Looking up "effect.dat" in a folder that holds "Effect.DAT" needs the
// folder's names; listing a mailbox of 20,000 messages for every absent
// optional file made filling a mailbox quadratic. This cache lists a folder
// once and keeps its names, keyed without regard to ASCII case, until the
// folder changes:
//
// - on a local file system the folder is watched (inotify), and each
//   created, deleted or renamed entry updates the kept names, so a folder
//   that gains a message per delivery is never listed again; the path that
//   led to it is trusted while the folder's name in its parent holds its
//   change mark (change_watch.h), so a look-up costs no system call;
// - where no watch can be set (the per-user limit is reached), one stat of
//   the folder checks its inode and change time in nanoseconds; a listing
//   that began in the same clock tick as the folder's last change is used
//   once and not kept, since a later change in that tick would leave the
//   change time as it was;
// - folders on network file systems, and every folder while it is shared
//   with another machine (OtherMachineMayChange), are listed for every
//   look-up: changes made by another machine raise no
//   local event, and their change times come from another clock.
//
// The cache is bounded (folders and names); the least recently used
// folders go first. Thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// The real names of the entries of `folder` equal to `name` without regard
// to ASCII case, in listing order (NameLessNoCase). The names may be a
// moment old when an entry went away: callers check the entry they take.
// `listed` (when given) is false when the folder cannot be listed.
std::vector<std::string> FolderNamesNoCase(const std::filesystem::path& folder, std::string_view name,
                                           bool* listed = nullptr);

// What the cache of this process holds and did, for tests and benchmarks.
struct FolderNameCacheStats {
  std::size_t folders = 0;   // folders kept
  std::size_t names = 0;     // names kept over all folders
  std::size_t listings = 0;  // folder listings made so far
  std::size_t watched = 0;   // kept folders updated by events
};
FolderNameCacheStats GetFolderNameCacheStats();

// Drops every kept folder (and its watch).
void ForgetFolderNames();

// Test hook: with `on` false no watches are set (as when the per-user
// limit is reached), so the stat check alone decides. Drops what is kept.
void UseFolderWatchesForTest(bool on);

}  // namespace orvel::platform
