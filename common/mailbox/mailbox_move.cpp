/*
 * Moves the entries of one mailbox folder into another, or deletes a folder, reporting success by
 * what is on disk afterwards. A move goes entry by entry and carries on past conflicts and
 * failures, so a false result can mean that part of the mailbox has moved. Both operations confirm
 * a removal through Gone rather than relying on the remove call alone.
 */
#include "common/mailbox/mailbox_move.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/files/folder_lookup.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

// Moves one entry; across file systems a copy of the whole entry is made
// first and the original removed only after it.
bool MoveEntry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  // Only a cross-device failure is worth a copy; after other errors the entry stays where it was.
  if (ec != std::errc::cross_device_link) return false;
  ec.clear();
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    // Clears a half-made copy so that a later attempt does not take it for an existing entry. The
    // caller has already found no entry of this name in the target.
    fs::remove_all(to, ignored);
    return false;
  }
  fs::remove_all(from, ec);
  return !ec;
}

// Looks at the entry itself, so a dangling link still counts as present, and a status that cannot
// be read does not count as gone.
bool Gone(const fs::path& folder) {
  std::error_code ec;
  return fs::symlink_status(folder, ec).type() == fs::file_type::not_found;
}

}  // namespace

bool MoveMailboxEntries(std::string_view from, std::string_view to, bool remove_old) {
  if (from.empty() || to.empty()) return false;
  const fs::path old_folder(from);
  const fs::path new_folder(to);
  std::error_code ec;
  if (!fs::is_directory(old_folder, ec)) return true;
  // Two spellings of one folder need no move; without this test each entry would collide with
  // itself and the result would be false.
  if (fs::equivalent(old_folder, new_folder, ec)) return true;
  fs::create_directories(new_folder, ec);
  if (!fs::is_directory(new_folder, ec)) return false;
  bool all = true;
  for (const std::string& name : platform::ListFolder(old_folder)) {
    // Never over an entry the new mailbox has already, whatever its case.
    if (platform::FindEntryNoCase(new_folder, name)) {
      all = false;
      continue;
    }
    // MoveEntry stands first in the expression so that it still runs after an earlier entry has
    // failed.
    all = MoveEntry(old_folder / name, new_folder / name) && all;
  }
  if (!remove_old) return all;
  // This remove takes only an empty folder, so entries left behind by a conflict or failure also
  // keep the old folder in place.
  fs::remove(old_folder, ec);
  return all && Gone(old_folder);
}

bool DeleteMailboxFolder(std::string_view folder, MailboxDeletion what) {
  if (folder.empty()) return false;
  const fs::path path(folder);
  std::error_code ec;
  if (Gone(path)) return true;
  if (what == MailboxDeletion::kWhole) {
    fs::remove_all(path, ec);
    return !ec && Gone(path);
  }
  for (const std::string& name : platform::ListFolder(path, platform::EntryKind::kFiles))
    fs::remove(path / name, ec);
  fs::remove(path, ec);
  return Gone(path);
}

}  // namespace orvel::common
