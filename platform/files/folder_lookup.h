// Folder listings that behave like the case-insensitive file system the
// programs were written for.
//
// Order: names are sorted by their bytes with ASCII letters taken as upper
// case (the order of the original file system's listings, where "_" sorts
// after the letters), names equal in that order by their raw bytes. Names
// compare without regard to ASCII case; other bytes compare exactly.
//
// Listings leave out "." and "..", and the temporaries of AtomicFile (names
// starting with kTempPrefix), which are not published yet.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

// The listing order described above (a strict weak order).
bool NameLessNoCase(std::string_view a, std::string_view b);
// ASCII case-insensitive equality.
bool NameEqualNoCase(std::string_view a, std::string_view b);

// Wildcard match without regard to ASCII case: "*" any run of bytes, "?"
// exactly one byte; "*.*" matches every name, as on the original system.
bool WildcardMatchNoCase(std::string_view pattern, std::string_view name);

enum class EntryKind { kAny, kFiles, kFolders };

// The real name of the entry of `folder` that equals `name` without regard
// to case (an exact match is preferred); nullopt when there is none, and
// for "", ".", ".." and names holding "/" or NUL.
std::optional<std::string> FindEntryNoCase(const std::filesystem::path& folder, std::string_view name,
                                           EntryKind kind = EntryKind::kAny);

// `folder`/`name` with the entry's real name when one exists in another
// case, else `folder`/`name` as given (the name a new entry gets). Check
// names from outside with IsSafeName first.
std::filesystem::path PathNoCase(const std::filesystem::path& folder, std::string_view name);

// Names of the entries of `folder`, sorted; empty when it cannot be listed
// (`ok`, when given, tells the two apart).
std::vector<std::string> ListFolder(const std::filesystem::path& folder, EntryKind kind = EntryKind::kAny,
                                    bool* ok = nullptr);

// Names of the entries of `folder` matching `pattern` (WildcardMatchNoCase),
// sorted.
std::vector<std::string> ListMatching(const std::filesystem::path& folder, std::string_view pattern,
                                      EntryKind kind = EntryKind::kAny, bool* ok = nullptr);

// One listing of a folder kept for many look-ups, so that a caller that asks
// about every message of a queue lists the queue once, not once per
// message. A name that exists under its exact spelling is found by the file
// system (never stale); a name in another case by the listing taken when
// the index was made (and only while that entry still exists).
class FolderIndex {
 public:
  FolderIndex() = default;
  explicit FolderIndex(const std::filesystem::path& folder);

  // False when the folder could not be listed.
  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
  // The names listed, sorted as ListFolder sorts them.
  [[nodiscard]] std::vector<std::string> Names(EntryKind kind = EntryKind::kAny) const;
  [[nodiscard]] std::vector<std::string> Matching(std::string_view pattern,
                                                  EntryKind kind = EntryKind::kAny) const;

  // As FindEntryNoCase and PathNoCase, without a listing per call.
  [[nodiscard]] std::optional<std::string> Find(std::string_view name,
                                                EntryKind kind = EntryKind::kAny) const;
  [[nodiscard]] std::filesystem::path PathOf(std::string_view name) const;
  // PathOf from the listing alone, without asking the file system: the
  // listed spelling of `name` (an exact one preferred), else `name` as
  // given. For names whose spelling a listing can vouch for, such as the
  // files of a queue whose writers never rename them.
  [[nodiscard]] std::filesystem::path ListedPathOf(std::string_view name) const;
  // True when the listing holds `name` in any case (the file system is not
  // asked).
  [[nodiscard]] bool Listed(std::string_view name) const;
  [[nodiscard]] bool Exists(std::string_view name, EntryKind kind = EntryKind::kAny) const {
    return Find(name, kind).has_value();
  }

 private:
  struct Entry {
    std::string name;
    bool folder = false;
  };
  std::filesystem::path folder_;
  std::vector<Entry> entries_;  // in listing order
  bool ok_ = false;
};

}  // namespace orvel::platform
