#include "platform/files/folder_lookup.h"

#include <algorithm>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/files/folder_name_cache.h"
#include "platform/text/ascii_case.h"

namespace orvel::platform {
namespace fs = std::filesystem;

namespace {

// Listings order names as their upper-case forms compare ("_" after the
// letters), as the original system's folders did.
unsigned char Upper(char ch) { return static_cast<unsigned char>(AsciiUpper(ch)); }

bool KindMatches(const fs::directory_entry& entry, EntryKind kind) {
  if (kind == EntryKind::kAny) return true;
  std::error_code ec;
  const bool is_dir = entry.is_directory(ec);
  return kind == EntryKind::kFolders ? is_dir : !is_dir;
}

// Only names of real entries: never "." or "..", nor a path that would
// reach beyond the folder.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

template <typename Accept>
std::vector<std::string> Collect(const fs::path& folder, EntryKind kind, bool* ok, Accept accept) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ok != nullptr) *ok = false;
    return names;
  }
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(kTempPrefix)) continue;
    if (!accept(name) || !KindMatches(*it, kind)) continue;
    names.push_back(std::move(name));
  }
  if (ok != nullptr) *ok = !ec;
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return NameLessNoCase(a, b); });
  return names;
}

// The order of the listing without the tie-break of equal names: entries
// equal without regard to case stand together, the first of them first.
bool UpperLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = Upper(a[i]);
    const unsigned char cb = Upper(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

template <typename Entries>
auto LowerBoundNoCase(const Entries& entries, std::string_view name) {
  return std::lower_bound(entries.begin(), entries.end(), name,
                          [](const auto& e, std::string_view n) { return UpperLess(e.name, n); });
}

}  // namespace

bool NameLessNoCase(std::string_view a, std::string_view b) {
  if (UpperLess(a, b)) return true;
  if (UpperLess(b, a)) return false;
  return a < b;  // same name in another case: a fixed order all the same
}

bool NameEqualNoCase(std::string_view a, std::string_view b) { return EqualNoCase(a, b); }

bool WildcardMatchNoCase(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") pattern = "*";
  // Iterative match with back-tracking to the last "*": linear in practice,
  // never exponential.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<std::string> FindEntryNoCase(const fs::path& folder, std::string_view name, EntryKind kind) {
  if (!IsEntryName(name)) return std::nullopt;
  std::error_code ec;
  // The exact name first: the usual case, and it needs no listing.
  const fs::directory_entry exact(folder / fs::path(name), ec);
  if (!ec && exact.exists(ec) && KindMatches(exact, kind)) return std::string(name);

  // Another case: the names kept for the folder, each checked on disk so
  // that one gone since is never answered.
  for (const std::string& real : FolderNamesNoCase(folder, name)) {
    if (real == name) continue;  // the exact spelling was checked above
    const fs::directory_entry entry(folder / real, ec);
    if (!ec && entry.exists(ec) && KindMatches(entry, kind)) return real;
  }
  return std::nullopt;
}

fs::path PathNoCase(const fs::path& folder, std::string_view name) {
  if (auto real = FindEntryNoCase(folder, name)) return folder / *real;
  return folder / fs::path(name);
}

std::vector<std::string> ListFolder(const fs::path& folder, EntryKind kind, bool* ok) {
  return Collect(folder, kind, ok, [](const std::string&) { return true; });
}

std::vector<std::string> ListMatching(const fs::path& folder, std::string_view pattern, EntryKind kind,
                                      bool* ok) {
  return Collect(folder, kind, ok,
                 [pattern](const std::string& name) { return WildcardMatchNoCase(pattern, name); });
}

FolderIndex::FolderIndex(const fs::path& folder) : folder_(folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with(kTempPrefix)) continue;
    std::error_code kind_ec;
    entries_.push_back({std::move(name), it->is_directory(kind_ec)});
  }
  ok_ = !ec;
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return NameLessNoCase(a.name, b.name); });
}

std::vector<std::string> FolderIndex::Names(EntryKind kind) const { return Matching("*", kind); }

std::vector<std::string> FolderIndex::Matching(std::string_view pattern, EntryKind kind) const {
  std::vector<std::string> names;
  for (const Entry& e : entries_) {
    if (kind == EntryKind::kFiles && e.folder) continue;
    if (kind == EntryKind::kFolders && !e.folder) continue;
    if (WildcardMatchNoCase(pattern, e.name)) names.push_back(e.name);
  }
  return names;
}

std::optional<std::string> FolderIndex::Find(std::string_view name, EntryKind kind) const {
  if (!IsEntryName(name)) return std::nullopt;
  std::error_code ec;
  const fs::directory_entry exact(folder_ / fs::path(name), ec);
  if (!ec && exact.exists(ec) && KindMatches(exact, kind)) return std::string(name);
  // Entries equal without regard to case stand together in the listing
  // order, the first of them first.
  auto it = LowerBoundNoCase(entries_, name);
  for (; it != entries_.end() && NameEqualNoCase(it->name, name); ++it) {
    const fs::directory_entry real(folder_ / it->name, ec);
    if (!ec && real.exists(ec) && KindMatches(real, kind)) return it->name;
  }
  return std::nullopt;
}

fs::path FolderIndex::ListedPathOf(std::string_view name) const {
  std::optional<std::string> listed;
  for (auto it = LowerBoundNoCase(entries_, name); it != entries_.end() && NameEqualNoCase(it->name, name);
       ++it) {
    if (it->name == name) return folder_ / it->name;
    if (!listed) listed = it->name;
  }
  return folder_ / (listed ? *listed : std::string(name));
}

bool FolderIndex::Listed(std::string_view name) const {
  const auto it = LowerBoundNoCase(entries_, name);
  return it != entries_.end() && NameEqualNoCase(it->name, name);
}

fs::path FolderIndex::PathOf(std::string_view name) const {
  if (auto real = Find(name)) return folder_ / *real;
  return folder_ / fs::path(name);
}

}  // namespace orvel::platform
