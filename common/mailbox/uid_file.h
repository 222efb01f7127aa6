// The uid file of a mailbox folder ("uid"): the folder's next UID as
// decimal text without a line end. Every program that gives a message a
// UID (the IMAP4 merge and commands, the POP3 server's move into a shared
// INBOX) reads and writes it here.
//
// A UID is published in the uid file before a message with that UID
// appears: callers reserve the UIDs they are about to give (ReserveUids),
// and only then rename messages into place. A crash between the two leaves
// a gap in the numbers, never a UID given twice.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/files/atomic_file.h"

namespace orvel::common {

inline constexpr const char* kUidFileName = "uid";

// The UID after `uid` (after 4294967295 comes 1), and `count` steps on.
std::uint32_t NextUid(std::uint32_t uid);
std::uint32_t AdvanceUid(std::uint32_t uid, std::uint64_t count);

// The first UID a new message of a folder may take when its uid file says
// `next` and its highest message has `highest` (0: none): above every UID
// given. 0 when the folder has used UID 4294967295: no UID is left, and
// none may be given again (a client that knew the old message would take
// the new one for it).
std::uint32_t FirstFreeUid(std::uint32_t next, std::uint32_t highest);

// The first UID a new message of `folder` may take: FirstFreeUid of its
// uid file's number (none: 0) and `highest`, the highest UID its message
// files bear. Every program that gives a folder new messages starts here,
// so a uid file behind the messages never hands out a UID again.
std::uint32_t FolderFirstFreeUid(const std::filesystem::path& folder, std::uint32_t highest);

// How many UIDs remain from `first` up to 4294967295 (0 for `first` 0).
std::uint64_t UidsLeft(std::uint32_t first);

// ReadUidFile: the folder's next UID. The uid file's number when it holds
// one; otherwise one more than the highest message UID of the folder,
// written to the uid file (1, not written, when the folder holds no
// message).
std::uint32_t ReadUidFile(const std::filesystem::path& folder);

// The uid file's number; false when the file is missing or holds none.
bool ReadUidNumber(const std::filesystem::path& folder, std::uint32_t& uid);

// WriteUidFile: publishes `next` as the folder's next UID (temporary, fsync,
// rename, fsync of the folder), under the process's uid-file lock. 0 when
// the folder does not exist or the file could not be written, else 1.
// With Flush::kByCaller the file is renamed into place unflushed: the
// caller flushes the folder with the message that takes the UID (both
// names are then on disk together). A crash before that flush may leave
// the file behind the messages, never ahead of a message that was
// acknowledged; every reader starts above the highest message all the
// same (FirstFreeUid, FolderFirstFreeUid).
int WriteUidFile(const std::filesystem::path& folder, std::uint32_t next,
                 platform::Flush flush = platform::Flush::kNow);

// Reserves `count` UIDs starting at `first` by publishing first + count as
// the next UID (flushed as WriteUidFile says). false when that could not
// be published, or when fewer than `count` UIDs are left from `first`
// (UidsLeft): the caller must then give none of them.
bool ReserveUids(const std::filesystem::path& folder, std::uint32_t first, std::uint64_t count,
                 platform::Flush flush = platform::Flush::kNow);

}  // namespace orvel::common
