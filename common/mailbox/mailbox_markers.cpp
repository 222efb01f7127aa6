/*
 * Turns small files in a mailbox folder into switches: a marker counts by its presence alone,
 * while the shared-folder file carries a name and a write right. Each call works out the path with
 * MailboxFile and goes to disk again, so no state is kept between calls. Writers either publish a
 * complete file or remove it, and an empty mailbox folder is refused before a path is built.
 */
#include "common/mailbox/mailbox_markers.h"

#include <filesystem>
#include <system_error>

#include "common/mailbox/mailbox_file_names.h"
#include "common/mailbox/mailbox_folder.h"
#include "common/mailbox/mailbox_user_files.h"
#include "platform/files/atomic_file.h"
#include "platform/files/text_file.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

// Removing a file that is not there sets no error, so switching off something already off
// succeeds.
bool RemoveEntry(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  return !ec;
}

}  // namespace

bool HasMailboxMarker(std::string_view mailbox_folder, std::string_view name) {
  std::error_code ec;
  return !mailbox_folder.empty() && fs::exists(MailboxFile(mailbox_folder, name), ec);
}

bool SetMailboxMarker(std::string_view mailbox_folder, std::string_view name, bool on) {
  if (mailbox_folder.empty() || !IsPlainMailboxFileName(name)) return false;
  const fs::path file = MailboxFile(mailbox_folder, name);
  if (!on) return RemoveEntry(file);
  std::error_code ec;
  // An existing marker is kept as it is: only its presence counts.
  if (fs::is_regular_file(file, ec)) return true;
  return platform::PublishFile(file, "");
}

bool IsSharedFolderName(std::string_view name) {
  // The explicit length 5 keeps the NUL in the searched set; a plain literal would end before it.
  return !name.empty() && name.find_first_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos;
}

bool ReadSharedFolderFile(std::string_view mailbox_folder, SharedFolderFile& shared) {
  shared = SharedFolderFile{};
  std::string text;
  if (mailbox_folder.empty() || !platform::ReadFile(MailboxFile(mailbox_folder, kSharedName), text))
    return false;
  constexpr std::string_view kBlanks = " \t\r\n";
  std::string words[2];
  std::size_t pos = 0;
  // Takes at most two words and ignores the rest. "sales w" gives "sales" up to position 5, then
  // "w" from position 6; a file of blanks leaves both words empty, yet the read still returns
  // true.
  for (std::string& word : words) {
    pos = text.find_first_not_of(kBlanks, pos);
    if (pos == std::string::npos) break;
    const std::size_t end = text.find_first_of(kBlanks, pos);
    word = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end;
    if (pos == std::string::npos) break;
  }
  shared.folder = std::move(words[0]);
  shared.writable = words[1] == "w" || words[1] == "W";
  return true;
}

bool WriteSharedFolderFile(std::string_view mailbox_folder, const SharedFolderFile& shared) {
  if (mailbox_folder.empty()) return false;
  const fs::path file = MailboxFile(mailbox_folder, kSharedName);
  if (shared.folder.empty()) return RemoveEntry(file);
  // Checked before anything is published, so a refused name leaves the present file alone. A name
  // such as "my box" would be read back as folder "my" with "box" as its right.
  if (!IsSharedFolderName(shared.folder)) return false;
  return platform::PublishFile(file, shared.folder + (shared.writable ? " w" : ""));
}

}  // namespace orvel::common
