// The registry mirror: registry keys kept as folders and files below the
// spool's "reg" folder, so that two machines sharing one spool share one
// configuration.
//
// Layout, for a spool folder <spool> and a key path such as
// "SOFTWARE\TRALM\ZEB" (components separated by "\"):
// - a key is the folder <spool>/reg/SOFTWARE/TRALM/ZEB; sub-keys are
//   sub-folders;
// - a value is a file in the key's folder named after the value plus an
//   extension that gives its kind: ".0" raw bytes (binary; lists are kept
//   this way), ".1" a DWORD as decimal text, ".2" any other type as one line
//   of text. The kinds are separate files: a value may have several;
// - "<value>.lck" is the value's lock file (the unnamed value's ".lck" is
//   the key's lock). Lock files are named in lower case so that callers
//   spelling a value in different cases share one lock; they stay on disk
//   and go only with their key.
// Names compare without regard to case and keep the case their creator gave
// them. Every value write publishes the whole file at once (temporary +
// rename): a reader sees the old value or the new one, never a part.
//
// Key paths: the value and enumeration operations take the key path with a
// trailing "\" ("SOFTWARE\TRALM\ZEB\"), MirrorCreateKey and MirrorDeleteKey
// without one. A key path component or value name that could leave its
// folder ("", ".", "..", "/", "\" in a value name, control characters) is
// refused with -1, as a missing key would be.
//
// Results follow the registry's pattern as integers: 0 success, -1 failure,
// kMirrorNoMoreItems past the last value of an enumeration.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lock/file_lock.h"

namespace orvel::mirror {

using DWORD = std::uint32_t;

// Registry types as the callers pass them (the original numbers).
inline constexpr DWORD kMirrorTypeNone = 0;
inline constexpr DWORD kMirrorTypeString = 1;
inline constexpr DWORD kMirrorTypeBinary = 3;
inline constexpr DWORD kMirrorTypeDword = 4;

inline constexpr int kMirrorNoMoreItems = 259;
inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();

// A held value lock (see MirrorOpenValue); closing it (Release or
// destruction) releases the lock.
using MirrorLock = platform::FileLock;

// A service program hands its stop flag here once: waits for a value lock
// then end with -1 when the flag is set. Programs without a stop flag (the
// administration programs) never set one and wait until the lock is free.
void SetMirrorStopFlag(const std::atomic<bool>* stop_flag);

// Creates the key's folder and every missing folder above it (the spool and
// its reg folder included). Always 0: callers learn whether the key exists
// by opening it. The ReservedWords rule applies.
int MirrorCreateKey(std::string_view spool, std::string_view key);

// Takes the lock of `value` in `key` (trailing "\"): 0 with the lock held
// in `lock`; -1 when the key's folder is missing, when the lock file cannot
// be made, or when the stop flag ends the wait. A lock held by anyone else
// (another thread, process or machine) is waited for, 1 ms between tries.
// The empty value name takes the key's own lock. The ReservedWords rule
// applies.
int MirrorOpenValue(std::string_view spool, std::string_view key, std::string_view value, MirrorLock& lock);

// Reads a value of kind `type` (no lock is taken; callers that want
// exclusion hold MirrorOpenValue's lock):
// - kMirrorTypeBinary: the ".0" file's bytes, at most `max_size`;
// - kMirrorTypeDword: the ".1" file's decimal number as 4 bytes in host
//   order; when the file holds no number `data` keeps its first 4 bytes;
// - any other non-zero type: the first line of the ".2" file, its line end
//   kept as one LF (a CR LF reads as LF), at most `max_size` - 1 bytes.
// 0 on success; -1 (and `data` empty) when the file is missing or the type
// is 0.
int MirrorQueryValue(std::string_view spool, std::string_view key, std::string_view value, DWORD type,
                     std::string& data, std::size_t max_size = kNoSizeLimit);
// The DWORD kind: `out` is left unchanged when the file holds no number.
int MirrorQueryDword(std::string_view spool, std::string_view key, std::string_view value, DWORD& out);

// Writes a value of kind `type`: kMirrorTypeBinary all of `data`;
// kMirrorTypeDword the first 4 bytes of `data` (host order) as decimal text;
// any other non-zero type `data` up to its first NUL. 0 when the file was
// written, -1 when the key folder is missing, the name is refused or the
// type is 0 (or a DWORD is given less than 4 bytes).
int MirrorSetValue(std::string_view spool, std::string_view key, std::string_view value, DWORD type,
                   std::string_view data);
int MirrorSetDword(std::string_view spool, std::string_view key, std::string_view value, DWORD number);

// The value at `index` (from 0, name order) among the values of the type's
// kind in `key` (trailing "\"): its name, and its data read under the
// value's lock. Returns the read's result (0 or -1), kMirrorNoMoreItems when
// the index lies past the last, -1 when the key cannot be listed, the type
// is 0 or the lock cannot be taken. `data` may be null (no read; the lock is
// still taken as the original callers expect).
int MirrorEnumValue(std::string_view spool, std::string_view key, DWORD index, std::string& name, DWORD type,
                    std::string* data, std::size_t max_size = kNoSizeLimit);

// The sub-key at `index` (from 0, name order) of `key` (trailing "\"). 0 with
// the name; -1 past the last, when the key is missing or `name` is null.
// Each call lists the folder anew.
int MirrorEnumKey(std::string_view spool, std::string_view key, DWORD index, std::string* name);

// The search slot of MirrorNextKey: one listing walked from start to end,
// so that sub-keys created or deleted during the walk shift nothing.
class MirrorKeySearch {
 public:
  void Close() {
    started_ = false;
    names_.clear();
    next_ = 0;
  }

 private:
  friend int MirrorNextKey(MirrorKeySearch&, std::string_view, std::string_view, std::string*);
  bool started_ = false;
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

// The next sub-key of `key` (trailing "\") in the slot's walk: 0 with the
// name; -1 at the end, when the key is missing or `name` is null.
int MirrorNextKey(MirrorKeySearch& slot, std::string_view spool, std::string_view key, std::string* name);

// Deletes the ".0", ".1" and ".2" files of `value`; its lock file stays.
// Always 0.
int MirrorDeleteValue(std::string_view spool, std::string_view key, std::string_view value);

// Deletes the key's files (values, member file, lock files that nobody
// holds) and empty sub-folders, then the key's folder when it is empty.
// One level only: a sub-key with content keeps itself and the key. Always 0.
// The ReservedWords rule applies.
int MirrorDeleteKey(std::string_view spool, std::string_view key);

// The ReservedWords rule as MirrorCreateKey, MirrorOpenValue and
// MirrorDeleteKey apply it: the key path cut at its first "@" gives the
// component to test (the text after the last "\" of that cut copy); when it
// is a reserved device name, the ReservedWords prefix goes in front of it.
// "...\Lists\con" -> "...\Lists\@con"; "...\Lists\con@x\Members" ->
// "...\Lists\@con@x\Members"; a path ending in "\" before any "@" is kept.
std::string ApplyReservedWordsRule(std::string_view key);

}  // namespace orvel::mirror
