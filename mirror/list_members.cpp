/*
 * Keeps list members as lines of one text file in the key's folder and joins them with the member
 * sub-keys for listing. Adding and removing find the folder, take the lock, read all lines, change
 * them in memory and write them back, so the read and the write sit under one lock. Reading and
 * listing take no lock.
 */
#include "mirror/list_members.h"

#include <algorithm>

#include "mirror/mirror_path.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/lock/file_lock.h"

namespace orvel::mirror {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMemberFile = "ext.dat";

// The file name is appended to the key before splitting, which also proves the trailing separator:
// "A\B\" leaves "ext.dat" as the last part, while "A\B" leaves "Bext.dat" and is refused. The
// folder is set only on success.
bool FindMembersFolder(std::string_view spool, std::string_view members_key, fs::path& folder) {
  detail::KeyText parts;
  if (!detail::SplitKeyText(std::string(members_key) + std::string(kMemberFile), parts)) return false;
  if (!platform::NameEqualNoCase(parts.last, kMemberFile)) return false;  // no trailing "\"
  return detail::FindKeyFolder(spool, parts.folders, folder);
}

// Control characters are refused because a CR or LF inside an address would split it into two
// lines of the file.
bool AcceptableMember(std::string_view member) {
  if (member.empty() || member.size() > kMaxMemberLength) return false;
  return std::none_of(member.begin(), member.end(), [](char ch) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
}

// Holds the member file's lock for one change.
bool LockMembers(const fs::path& folder, platform::FileLock& lock) {
  platform::LockWait wait;
  wait.stop = detail::StopFlag();
  return platform::LockFileWait(folder / "ext.dat.lck", lock, wait) == platform::LockResult::kAcquired;
}

// An existing file is reused whatever the case of its name, so a second spelling is not created
// beside it.
fs::path MemberFile(const fs::path& folder) { return platform::PathNoCase(folder, kMemberFile); }

}  // namespace

int MirrorAddMember(std::string_view spool, std::string_view members_key, std::string_view member) {
  if (!AcceptableMember(member)) return -1;
  fs::path folder;
  if (!FindMembersFolder(spool, members_key, folder)) return -1;
  platform::FileLock lock;
  // The lock must come before the read: two programs reading the same old lines would otherwise
  // overwrite each other's change.
  if (!LockMembers(folder, lock)) return -1;
  const fs::path file = MemberFile(folder);
  std::vector<std::string> lines;
  platform::ReadTextLines(file, lines);  // a missing file is an empty list
  for (const std::string& line : lines) {
    if (platform::NameEqualNoCase(line, member)) return 0;
  }
  lines.emplace_back(member);
  return platform::WriteTextFile(file, lines, platform::LineEnd::kCrLf) ? 0 : -1;
}

int MirrorRemoveMember(std::string_view spool, std::string_view members_key, std::string_view member) {
  fs::path folder;
  if (!FindMembersFolder(spool, members_key, folder)) return -1;
  platform::FileLock lock;
  if (!LockMembers(folder, lock)) return -1;
  const fs::path file = MemberFile(folder);
  std::vector<std::string> lines;
  // Unlike adding, removing needs a file that can be read.
  if (!platform::ReadTextLines(file, lines)) return -1;
  const auto removed = std::erase_if(
      lines, [member](const std::string& line) { return platform::NameEqualNoCase(line, member); });
  // With no matching line the file is left untouched.
  if (removed == 0) return 0;
  return platform::WriteTextFile(file, lines, platform::LineEnd::kCrLf) ? 0 : -1;
}

std::vector<std::string> MirrorReadMembers(std::string_view spool, std::string_view members_key) {
  std::vector<std::string> members;
  fs::path folder;
  if (!FindMembersFolder(spool, members_key, folder)) return members;
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(MemberFile(folder), lines)) return members;
  for (std::string& line : lines) {
    // A lone CR also ends a line for the reader.
    line.resize(std::min(line.size(), line.find('\r')));
    // A line that starts with CR has been cut to nothing by now, so it ends the list just as an
    // empty line does.
    if (line.empty()) break;
    members.push_back(std::move(line));
  }
  return members;
}

// A missing key folder looks like the end of the sub-keys, so the result is then empty and no
// error is reported. An address held both as a sub-key and as a line appears twice.
std::vector<std::string> MirrorListMembers(std::string_view spool, std::string_view members_key) {
  std::vector<std::string> members;
  MirrorKeySearch search;
  std::string name;
  while (MirrorNextKey(search, spool, members_key, &name) == 0) members.push_back(name);
  search.Close();
  std::vector<std::string> lines = MirrorReadMembers(spool, members_key);
  members.insert(members.end(), lines.begin(), lines.end());
  return members;
}

}  // namespace orvel::mirror
