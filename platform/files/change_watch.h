// Change marks: what a process read from a folder or a file stays good
// while no event of the kernel (inotify) says that it changed, so a cache
// checks it without a system call per path; the caches of kept files,
// settings and log files (StampChecks, KeptValues, AppendLogRecord) take
// their marks here.
//
// A mark is taken before what it vouches for is read, and holds until an
// event about it arrives:
// - the names of a folder: any entry created, removed or renamed;
// - one entry of a folder, found without regard to ASCII case: its link
//   (created, removed, renamed over or away), or its link and its content
//   (written, attributes changed);
// - in every case the folder itself: removed, moved or unmounted.
// Events are queued by the kernel when the change is made, and each check
// first applies what is queued, so a change made by any process before the
// check began is always seen.
//
// No mark is given (the callers then check by stat) on a network file
// system or in folders shared with another machine (its changes raise no
// event here: OtherMachineMayChange in file_stamp.h), when inotify is
// not available, or when the per-user limit of watches is reached. Folders
// are watched by inode: a folder moved away together with one of its
// parents keeps its marks. Lost events (a full queue) make every mark fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace orvel::platform {

struct ChangeMark {
  enum class Kind : std::uint8_t { kNames, kLink, kEntry };
  Kind kind = Kind::kNames;
  int wd = -1;
  std::uint64_t folder = 0;      // which watch of the folder (a watch set again is another)
  std::uint64_t generation = 0;  // of what the mark is about, when it was taken
  std::uint64_t epoch = 0;       // events lost since: every mark fails
  std::string name;              // the entry, in upper case (kLink, kEntry)
};

// A mark for the names of `folder` (which must exist).
std::optional<ChangeMark> MarkFolderNames(const std::filesystem::path& folder);
// A mark for the entry `name` of `folder`: its link alone, or its link and
// content. The entry itself need not exist (its creation is an event).
std::optional<ChangeMark> MarkEntryLink(const std::filesystem::path& folder, std::string_view name);
std::optional<ChangeMark> MarkEntry(const std::filesystem::path& folder, std::string_view name);

// True when no event about any of the marks came since they were taken
// (one question whether events are queued, and their reading when some
// are; no other system call).
bool MarksHold(const std::vector<ChangeMark>& marks);
bool MarkHolds(const ChangeMark& mark);

// What the watches of this process hold, for tests and benchmarks.
struct ChangeWatchStats {
  std::size_t folders = 0;  // folders watched
  std::size_t events = 0;   // events read so far
};
ChangeWatchStats GetChangeWatchStats();

// Every mark taken so far fails from now on (watches are set again as
// marks are taken).
void DropChangeMarks();

// Test hook: with `on` false no mark is given (as on a network file system
// or past the limit of watches), so the callers' stat checks decide. Drops
// every watch.
void UseChangeMarksForTest(bool on);

}  // namespace orvel::platform
