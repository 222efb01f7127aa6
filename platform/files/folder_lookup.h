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
std::optional<std::string> FindEntryNoCase(const std::filesystem::path& folder,
                                           std::string_view name,
                                           EntryKind kind = EntryKind::kAny);

// `folder`/`name` with the entry's real name when one exists in another
// case, else `folder`/`name` as given (the name a new entry gets). Check
// names from outside with IsSafeName first.
std::filesystem::path PathNoCase(const std::filesystem::path& folder,
                                 std::string_view name);

// Names of the entries of `folder`, sorted; empty when it cannot be listed
// (`ok`, when given, tells the two apart).
std::vector<std::string> ListFolder(const std::filesystem::path& folder,
                                    EntryKind kind = EntryKind::kAny,
                                    bool* ok = nullptr);

// Names of the entries of `folder` matching `pattern` (WildcardMatchNoCase),
// sorted.
std::vector<std::string> ListMatching(const std::filesystem::path& folder,
                                      std::string_view pattern,
                                      EntryKind kind = EntryKind::kAny,
                                      bool* ok = nullptr);

}  // namespace orvel::platform
