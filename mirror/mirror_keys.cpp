// Key operations of the registry mirror: create, enumerate, delete.
#include <system_error>

#include "mirror/mirror_path.h"
#include "mirror/registry_mirror.h"
#include "mirror/reserved_name.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/lock/file_lock.h"

namespace orvel::mirror {
namespace fs = std::filesystem;

namespace {

// The length test comes first because the subtraction would wrap around for names shorter than
// four characters.
bool EndsWithLck(std::string_view name) {
  return name.size() >= 4 && platform::NameEqualNoCase(name.substr(name.size() - 4), ".lck");
}

// Sub-key names of a key path with its trailing "\" (the text after the
// last "\" filters by its beginning, as the original "<key>*" listing did).
bool ListSubKeys(std::string_view spool, std::string_view key, std::vector<std::string>& names) {
  // For "A\B\" this lists everything inside B; for "A\B" it lists the folders inside A whose names
  // begin with B.
  detail::KeyText text;
  if (!detail::SplitKeyText(key, text)) return false;
  fs::path folder;
  if (!detail::FindKeyFolder(spool, text.folders, folder)) return false;
  bool ok = false;
  names = platform::ListMatching(folder, text.last + "*", platform::EntryKind::kFolders, &ok);
  return ok;
}

}  // namespace

// Looks only at the text between the last "\" before the first "@" and that "@". If "con" counts
// as reserved, "A\con@x" becomes "A\", the ReservedWords() text, then "con@x". A key with nothing
// after that "\", such as "A\con\", comes back unchanged.
std::string ApplyReservedWordsRule(std::string_view key) {
  const std::string_view cut = key.substr(0, key.find('@'));
  const std::size_t slash = cut.rfind('\\');
  if (slash == std::string_view::npos || slash + 1 == cut.size()) return std::string(key);
  if (!IsReservedDeviceName(cut.substr(slash + 1))) return std::string(key);
  std::string result(key.substr(0, slash + 1));
  result += ReservedWords();
  result += key.substr(slash + 1);
  return result;
}

// Returns 0 on every path, even for a refused name, so the result says nothing about whether the
// key exists.
int MirrorCreateKey(std::string_view spool, std::string_view key) {
  detail::KeyText text;
  if (!detail::SplitKeyText(ApplyReservedWordsRule(key), text)) return 0;
  std::vector<std::string> components = std::move(text.folders);
  if (!text.last.empty()) {
    // SplitKeyText checks the last part less strictly than the folders, so it needs the full name
    // check before it becomes a folder too.
    if (!platform::IsSafeName(text.last)) return 0;
    components.push_back(std::move(text.last));
  }
  std::error_code ec;
  fs::create_directories(fs::path(spool), ec);
  fs::path path = detail::MirrorRoot(spool);
  fs::create_directory(path, ec);
  for (const std::string& component : components) {
    // An existing folder is followed in its own spelling; otherwise "lists" would be created
    // beside "Lists".
    if (auto real = platform::FindEntryNoCase(path, component, platform::EntryKind::kFolders)) {
      path /= *real;
      continue;
    }
    path /= component;
    fs::create_directory(path, ec);
    if (ec) return 0;  // the caller finds out by opening the key
  }
  return 0;
}

// The folder is listed afresh on each call, so creating or deleting keys between calls can shift
// the positions.
int MirrorEnumKey(std::string_view spool, std::string_view key, DWORD index, std::string* name) {
  if (name != nullptr) name->clear();
  std::vector<std::string> names;
  if (!ListSubKeys(spool, key, names)) return -1;
  if (index >= names.size() || name == nullptr) return -1;
  *name = names[index];
  return 0;
}

// The names are listed once, on the first call, and then handed out one by one, so later changes
// to the folder are not seen. A failed listing leaves the search unstarted, and the next call
// tries again.
int MirrorNextKey(MirrorKeySearch& slot, std::string_view spool, std::string_view key, std::string* name) {
  if (name != nullptr) name->clear();
  if (!slot.started_) {
    slot.names_.clear();
    slot.next_ = 0;
    if (!ListSubKeys(spool, key, slot.names_)) return -1;
    slot.started_ = true;
  }
  if (slot.next_ >= slot.names_.size() || name == nullptr) return -1;
  *name = slot.names_[slot.next_++];
  return 0;
}

// Deletes one level only, so a tree has to be deleted from its leaves upwards. It returns 0
// whatever was left behind.
int MirrorDeleteKey(std::string_view spool, std::string_view key) {
  detail::KeyText text;
  if (!detail::SplitKeyText(ApplyReservedWordsRule(key), text)) return 0;
  if (!text.last.empty()) text.folders.push_back(std::move(text.last));
  fs::path folder;
  if (!detail::FindKeyFolder(spool, text.folders, folder)) return 0;

  std::error_code ec;
  // The paths are collected first because removing entries during the walk could affect what the
  // iterator still returns.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  for (const fs::path& entry : entries) {
    std::error_code entry_ec;
    // The status is that of a link itself, so a link to a folder is not taken for a folder.
    const fs::file_status status = fs::symlink_status(entry, entry_ec);
    if (!fs::is_directory(status) && EndsWithLck(entry.filename().string())) {
      // A lock file goes only when nobody holds it.
      platform::FileLock lock;
      // The lock is tried without waiting. A lock file held elsewhere stays, and with it the key's
      // folder.
      if (platform::TryLockFile(entry, lock) == platform::LockResult::kAcquired) {
        lock.DeleteAndRelease();
      }
    } else {
      // A value file goes; a sub-key folder only when it is empty.
      fs::remove(entry, entry_ec);
    }
  }
  fs::remove(folder, ec);  // fails, quietly, while anything is left inside
  return 0;
}

}  // namespace orvel::mirror
