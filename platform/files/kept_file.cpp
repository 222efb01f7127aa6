#include "platform/files/kept_file.h"

#include <sys/stat.h>

#include <optional>

#include "platform/files/folder_lookup.h"
#include "platform/files/kept_values.h"
#include "platform/files/text_file.h"
#include "platform/text/ascii_case.h"

namespace orvel::platform {
namespace fs = std::filesystem;

namespace {

// What one look-up found: the file's bytes, or that it is not there.
struct FileContent {
  bool exists = false;
  std::string bytes;
};

KeptValues<FileContent>& Kept() {
  static auto* kept = new KeptValues<FileContent>(1024);  // look-ups may run at exit
  return *kept;
}

std::string KeyOf(const fs::path& folder, std::string_view name) {
  std::string key = folder.native();
  key += '\0';
  key += UpperCopy(name);
  return key;
}

std::shared_ptr<const FileContent> Look(const fs::path& folder, std::string_view name) {
  const std::string key = KeyOf(folder, name);
  if (auto kept = Kept().Find(key)) return kept;
  // Marks first, names and bytes after: a change in between leaves a mark
  // that no longer holds at the next look-up, so it is read again. The
  // mark of the entry vouches for its name in every case (a missing file,
  // or one of the exact name appearing beside another spelling) and its
  // bytes; without one, the folder's stamp for the names and the file's
  // for the bytes.
  StampChecks checks;
  const bool is_safe = !name.empty() && name.find('/') == std::string_view::npos;
  const bool marked = is_safe && checks.AddEntry(folder, name);
  if (!marked) checks.Add(folder);
  FileContent content;
  const std::optional<std::string> real =
      is_safe ? FindEntryNoCase(folder, name, EntryKind::kFiles) : std::nullopt;
  if (real) {
    const fs::path path = folder / *real;
    if (!marked) checks.Add(path);
    content.exists = ReadFile(path, content.bytes);
    if (!content.exists) content.bytes.clear();
  }
  return Kept().Keep(key, std::move(checks), std::move(content));
}

}  // namespace

bool ReadKeptFile(const fs::path& folder, std::string_view name, std::string& content) {
  const auto kept = Look(folder, name);
  content = kept->bytes;
  return kept->exists;
}

bool ReadKeptTextLines(const fs::path& folder, std::string_view name, std::vector<std::string>& lines) {
  const auto kept = Look(folder, name);
  lines = kept->exists ? SplitLines(kept->bytes) : std::vector<std::string>();
  return kept->exists;
}

bool ReadKeptFile(const fs::path& file, std::string& content) {
  return ReadKeptFile(file.parent_path(), file.filename().native(), content);
}

bool ReadKeptTextLines(const fs::path& file, std::vector<std::string>& lines) {
  return ReadKeptTextLines(file.parent_path(), file.filename().native(), lines);
}

std::size_t KeptFileReads() { return Kept().keeps(); }

void ForgetKeptFiles() { Kept().Clear(); }

}  // namespace orvel::platform
