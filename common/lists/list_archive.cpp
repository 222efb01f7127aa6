/*
 * Records a mailing list message in the list's archive folder: an entry in the HTML index page and
 * a line in the index table. ReadListArchiveSettings takes the folder, extension and switches from
 * the list's key, and AddToListArchive does the work and hands back the path under which the
 * message belongs; the message itself is not written here. One mutex covers both index updates
 * within the process, and the table line can be guarded by a lock file as well. SaveListArchive
 * joins these steps for callers that have only the list's address.
 */
#include "common/lists/list_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "common/lists/mailbox_keys.h"
#include "common/lists/mailing_list.h"
#include "common/mailtext/html_text.h"
#include "common/service/service_state.h"
#include "common/spool/spool_names.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/lock/file_lock.h"
#include "platform/paths/expand.h"

namespace orvel::common {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kIndexPage = "index.html";
constexpr std::string_view kIndexTable = "index.tbl";
constexpr int kWriteTries = 3;

// One archive update at a time in this process.
std::mutex g_archive_mutex;

// "B%010lu.<extension>": the archive keeps a message under its spool name.
std::string ArchiveFileName(std::uint32_t message_number, std::string_view extension) {
  return MessageName(message_number) + "." + std::string(extension);
}

// A subject stays on its one index line.
std::string OneLine(std::string_view text) {
  // Each line end or zero byte becomes one space, so the length stays the same and a CR LF pair
  // gives two spaces.
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return out;
}

std::string PageHead(std::string_view list_name) {
  return "<HTML>\r\n<HEAD>\r\n<TITLE>" + std::string(list_name) +
         " lists group</TITLE>\r\n</HEAD>\r\n<BODY>\r\n";
}

constexpr std::string_view kPageClose = "</BODY>\r\n</HTML>\r\n";

// The number for the next rolled-over page: one more than the highest
// "index<n>.html" kept in the folder, so no older page is overwritten.
unsigned long NextOldPageNumber(const std::filesystem::path& folder) {
  unsigned long highest = 0;
  for (const std::string& name : platform::ListMatching(folder, "index*.html", platform::EntryKind::kFiles)) {
    // The pattern guarantees the five characters of "index" and the five of ".html", so the length
    // cannot go below zero. "index12.html" has 12 characters and leaves "12"; "index.html" leaves
    // nothing and is skipped. At most nine digits are taken, which keeps std::stoul in range.
    const std::string_view digits = std::string_view(name).substr(5, name.size() - 5 - 5);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    highest = std::max(highest, std::stoul(std::string(digits)));
  }
  return highest + 1;
}

bool PublishWithRetries(const std::filesystem::path& target, const std::string& content) {
  // Every failed try is followed by a pause of 100 ms, the last one too, so giving up takes at
  // least 0.3 seconds, during which the caller holds the archive mutex.
  for (int attempt = 0; attempt < kWriteTries; ++attempt) {
    if (platform::PublishFile(target, content)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool AppendWithRetries(const std::filesystem::path& target, const std::string& line) {
  for (int attempt = 0; attempt < kWriteTries; ++attempt) {
    // O_APPEND places each write at the current end of the file, even when another process has
    // added lines since it was opened.
    const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // One write, so a line never lands in two pieces.
      const ssize_t written = ::write(fd, line.data(), line.size());
      const bool ok = written == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
      ::close(fd);
      if (ok) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Appends the index.tbl line while holding the article lock (none when the
// settings name none).
bool AppendTableLine(const ListArchiveSettings& settings, const std::filesystem::path& table,
                     const std::string& line) {
  // Declared outside the condition so that the lock lives until the append has returned.
  platform::FileLock lock;
  if (!settings.table_lock.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(settings.table_lock.parent_path(), ec);
    platform::LockWait wait;
    // A stopping service ends the wait; the function then returns false and the line is not added.
    wait.should_stop = [] { return ServiceStopping(); };
    if (platform::LockFileWait(settings.table_lock, lock, wait) != platform::LockResult::kAcquired)
      return false;
  }
  return AppendWithRetries(table, line);
}

bool UpdateIndexPage(const std::filesystem::path& folder, std::string_view list_name,
                     const std::string& entry) {
  const std::filesystem::path page = platform::PathNoCase(folder, kIndexPage);
  std::error_code ec;
  std::string previous;
  bool exists = std::filesystem::is_regular_file(page, ec);
  // The error code is tested after the size on purpose: a failed file_size returns the largest
  // possible value, which would otherwise pass as an oversized page.
  if (exists && std::filesystem::file_size(page, ec) > kMaxIndexPage && !ec) {
    previous = "index" + std::to_string(NextOldPageNumber(folder)) + ".html";
    // The full page keeps its content under the numbered name. With exists cleared, a new page is
    // started below that links back to it.
    std::filesystem::rename(page, folder / previous, ec);
    if (ec) return false;
    exists = false;
  }

  std::string content;
  std::vector<std::string> lines;
  if (exists && platform::ReadTextLines(page, lines)) {
    for (const std::string& line : lines) {
      // Copying stops at the first closing tag that stands alone on its line, so the new entry
      // goes inside the body; both closing tags are added again afterwards.
      if (platform::NameEqualNoCase(line, "</body>") || platform::NameEqualNoCase(line, "</html>")) break;
      content += line;
      content += kCrLf;
    }
  } else {
    content = PageHead(list_name);
    if (!previous.empty()) content += "<A HREF=\"" + previous + "\">previous</A><BR><BR>\r\n";
  }
  content += entry;
  content += kPageClose;
  // An existing page is replaced under the name it was found by, whatever its case; a new one gets
  // the lower-case name.
  return PublishWithRetries(exists ? page : folder / std::string(kIndexPage), content);
}

}  // namespace

std::filesystem::path ArticleLockPath(std::string_view spool_root) {
  return std::filesystem::path(std::string(spool_root)) / "exclusive" / kArticleLockName;
}

ListArchiveSettings ReadListArchiveSettings(std::string_view list) {
  ListArchiveSettings settings;
  const std::string key = ListKeyOf(list);
  if (key.empty()) return settings;
  settings.list_save = ReadKeyDword(key, "ListSave", 0);
  settings.folder = ReadKeyString(key, "ListSaveFolder", "");
  settings.extension = ReadKeyString(key, "ListSaveExtension", "TXT");
  settings.html_index = ReadKeyDword(key, "ListSaveHTMLIndex", 1);
  return settings;
}

bool AddToListArchive(const ListArchiveSettings& settings, std::string_view list_name,
                      std::string_view subject, std::uint32_t list_number, std::uint32_t message_number,
                      std::string& path) {
  path.clear();
  // An archive that is switched off or has no folder counts as success, and the empty path tells
  // the caller that there is nothing to store.
  if (settings.list_save == 0 || settings.folder.empty()) return true;
  const std::string folder = platform::WithTrailingSlash(settings.folder);
  const std::string file_name = ArchiveFileName(message_number, settings.extension);
  // Set before the indexes are touched, so the caller has the path even when the result is false.
  path = folder + file_name;
  const std::string text = OneLine(subject);

  // Also covers the choice of a rollover number and the rename that uses it, so two threads cannot
  // pick the same one.
  std::lock_guard<std::mutex> guard(g_archive_mutex);
  bool ok = true;
  if (settings.html_index == 1) {
    const std::string entry = "No." + MessageNumberText(message_number) + ":<A HREF=\"" + file_name + "\">" +
                              HtmlText(text) + "</A><BR>\r\n";
    ok = UpdateIndexPage(folder, list_name, entry);
  }
  char table[64];
  // The number is padded with spaces to ten places: 42 gives a colon, eight spaces, "42", a colon
  // and a space. The subject follows as plain text, while the HTML page gets it through HtmlText.
  std::snprintf(table, sizeof table, ":%10lu: ", static_cast<unsigned long>(list_number));
  const std::string line = file_name + table + text + std::string(kCrLf);
  // The append stands to the left of the "&&", so the table line is written even when the index
  // page failed.
  ok = AppendTableLine(settings, platform::PathNoCase(folder, kIndexTable), line) && ok;
  return ok;
}

std::uint32_t SaveListArchive(std::string_view list, std::string_view subject, std::uint32_t list_number,
                              std::uint32_t message_number, const std::filesystem::path& table_lock,
                              std::string& path) {
  ListArchiveSettings settings = ReadListArchiveSettings(list);
  settings.table_lock = table_lock;
  const std::size_t at = list.find('@');
  // Without an "@" the whole text is the list name, since substr accepts npos as a length. The
  // caller gets the ListSave setting as the result, not the outcome of the index updates.
  AddToListArchive(settings, list.substr(0, at), subject, list_number, message_number, path);
  return settings.list_save;
}

}  // namespace orvel::common
