/*
 * Does the arithmetic on UIDs, 32-bit numbers that skip 0, and keeps a folder's next one in a
 * small text file. When that file gives no usable number, ReadUidFile works it out from the
 * message files and stores it. ReserveUids checks the room left before it publishes through
 * WriteUidFile.
 */
#include "common/mailbox/uid_file.h"

#include <charconv>
#include <mutex>
#include <string>
#include <system_error>

#include "common/mailbox/message_file_name.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"

namespace orvel::common {

namespace fs = std::filesystem;

std::uint32_t NextUid(std::uint32_t uid) { return uid == 0xFFFFFFFFu ? 1u : uid + 1; }

std::uint32_t AdvanceUid(std::uint32_t uid, std::uint64_t count) {
  // UIDs run 1..4294967295 and wrap to 1, a cycle of 4294967295 values.
  constexpr std::uint64_t kCycle = 0xFFFFFFFFull;
  const std::uint64_t start = uid == 0 ? 0 : uid - 1;
  // Two steps from 4294967294: start is 4294967293, adding 2 fills the cycle, the remainder is 0
  // and the result 1.
  return static_cast<std::uint32_t>((start + count % kCycle) % kCycle + 1);
}

std::uint32_t FirstFreeUid(std::uint32_t next, std::uint32_t highest) {
  if (highest == 0xFFFFFFFFu) return 0;
  // The test above keeps highest + 1 from overflowing. With next 5 and highest 9 the answer is 10.
  if (next == 0 || next <= highest) return highest + 1;
  return next;
}

std::uint64_t UidsLeft(std::uint32_t first) { return first == 0 ? 0 : 0x100000000ull - first; }

bool ReadUidNumber(const fs::path& folder, std::uint32_t& uid) {
  std::string text;
  if (!platform::ReadFile(folder / kUidFileName, text)) return false;
  std::size_t begin = 0;
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data() + begin, text.data() + text.size(), value);
  // Text after the digits is ignored, while an empty file or a sign gives false and leaves uid
  // untouched.
  if (ec != std::errc() || end == text.data() + begin || value > 0xFFFFFFFFu) return false;
  uid = static_cast<std::uint32_t>(value);
  return true;
}

std::uint32_t FolderFirstFreeUid(const fs::path& folder, std::uint32_t highest) {
  std::uint32_t written = 0;
  if (!ReadUidNumber(folder, written)) written = 0;
  return FirstFreeUid(written, highest);
}

std::uint32_t ReadUidFile(const fs::path& folder) {
  std::uint32_t uid = 0;
  if (ReadUidNumber(folder, uid) && uid != 0) return uid;
  const MessageListing listing = ListMessageFiles(folder);
  if (listing.names.empty()) return 1;
  std::uint32_t next = NextUid(listing.HighestUid());
  // Another writer may have made the file meanwhile.
  std::uint32_t written = 0;
  // The larger number wins, so this write does not take back UIDs reserved since the first read.
  if (ReadUidNumber(folder, written) && written > next) next = written;
  WriteUidFile(folder, next);
  return next;
}

int WriteUidFile(const fs::path& folder, std::uint32_t next, platform::Flush flush) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return 0;
  // The process's uid-file lock: one writer at a time.
  static std::mutex uid_file_lock;
  std::lock_guard<std::mutex> hold(uid_file_lock);
  platform::AtomicFile file;
  if (!file.Open(folder / kUidFileName) || !file.Write(std::to_string(next))) return 0;
  platform::CrashPoint("uid-before-publish");
  return file.Commit(true, nullptr, flush) ? 1 : 0;
}

bool ReserveUids(const fs::path& folder, std::uint32_t first, std::uint64_t count, platform::Flush flush) {
  if (count == 0) return true;
  // Past this limit AdvanceUid would wrap, and the range would run on from 1.
  if (count > UidsLeft(first)) return false;
  // For first 10 and count 3 the file gets 13.
  return WriteUidFile(folder, AdvanceUid(first, count), flush) == 1;
}

}  // namespace orvel::common
