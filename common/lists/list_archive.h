// A mailing list's archive folder (ListSaveFolder): one file per message
// "B<ten-digit message number>.<ListSaveExtension>", the text index
// index.tbl and, with ListSaveHTMLIndex, the page index.html (rolled over
// to "index<n>.html" once it passes 102400 bytes).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvel::common {

inline constexpr std::uintmax_t kMaxIndexPage = 102400;

// The lock of the spool's exclusive folder under which the list command
// processor rewrites index.tbl (ARTICLE delete). An archive writer appends
// to index.tbl only while holding it, so a rewrite never drops a line that
// was added meanwhile.
inline constexpr std::string_view kArticleLockName = "article.lck";
// "<spool>exclusive/article.lck" of a spool root ending with "/".
std::filesystem::path ArticleLockPath(std::string_view spool_root);

// Archive settings of one list, as SaveListArchive reads them.
struct ListArchiveSettings {
  std::uint32_t list_save = 0;    // ListSave
  std::string folder;             // ListSaveFolder
  std::string extension = "TXT";  // ListSaveExtension
  std::uint32_t html_index = 1;   // ListSaveHTMLIndex
  // The article lock (ArticleLockPath) the index.tbl append waits for; empty
  // for an archive no command processor rewrites.
  std::filesystem::path table_lock;
};

// Reads the archive settings of the list that `list` names.
ListArchiveSettings ReadListArchiveSettings(std::string_view list);

// Files one message into an archive: adds its line to index.html (when the
// settings ask for it) and to index.tbl, and gives the path of the message's
// archive file in `path` (the caller writes the file). `list_name` is the
// list's local part (the page title). Archive updates of this process run
// one at a time; index.html is replaced through a temporary and rename;
// the index.tbl line is appended under the settings' table lock, waited for
// until the service stops. Returns false when an index could not be
// written (the lock not had included).
bool AddToListArchive(const ListArchiveSettings& settings, std::string_view list_name,
                      std::string_view subject, std::uint32_t list_number, std::uint32_t message_number,
                      std::string& path);

// SaveListArchive: AddToListArchive with the settings of `list` and the
// article lock `table_lock`. Returns ListSave (non-zero when the list
// archives); `path` is empty when the list does not archive or has no
// folder.
std::uint32_t SaveListArchive(std::string_view list, std::string_view subject, std::uint32_t list_number,
                              std::uint32_t message_number, const std::filesystem::path& table_lock,
                              std::string& path);

}  // namespace orvel::common
