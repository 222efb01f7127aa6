// The folder mirror: while the partner holds an address, each target folder
// of mirror.dat is made a copy of its source folder, one way, by file name
// and last-write time. Entries only in the target, or whose time differs,
// are deleted from it; entries only in the source, or whose time differs,
// are copied from it.
//
// The work files lie in the program folder and stay after each mirror:
// the listings mirror-source.tbl and mirror-target.tbl ("<relative path>\t
// <high> <low>" per entry, the last-write file time's two 32-bit halves;
// folders end with "/"), and the difference lists unmach-add.tbl and
// unmach-del.tbl (one relative path per line).
//
// A pair is left alone when its source cannot be listed or holds nothing
// (an unreachable or unmounted source never empties the target), when a
// folder is not absolute, or when one folder lies inside the other.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::takeover {

inline constexpr std::string_view kMirrorTable = "mirror.dat";
inline constexpr std::string_view kSourceListing = "mirror-source.tbl";
inline constexpr std::string_view kTargetListing = "mirror-target.tbl";
inline constexpr std::string_view kAddList = "unmach-add.tbl";
inline constexpr std::string_view kDeleteList = "unmach-del.tbl";

struct MirrorPair {
  std::string source;
  std::string target;
};

// A mirror.dat line split at its first comma; nullopt without a comma.
std::optional<MirrorPair> ParseMirrorLine(std::string_view line);

// MirrorFolders: MirrorFolder for every pair of mirror.dat in the program
// folder (a missing mirror.dat does nothing).
void MirrorFolders(const std::filesystem::path& program_folder);

// MirrorFolder results.
inline constexpr int kMirrorDone = 0;
inline constexpr int kMirrorSourceFailed = -1;  // also: empty source, pair refused
inline constexpr int kMirrorTargetFailed = -2;

int MirrorFolder(const std::filesystem::path& program_folder, std::string_view source,
                 std::string_view target);

enum class MirrorSide { kSource, kTarget };

// ListFolderTree: the listing lines of `folder` and, depth first, of its
// sub-folders (each folder's line before its contents). Only plain files
// and folders are listed; links, devices and names holding control
// characters are left out. false when a folder cannot be listed.
bool ListFolderTree(const std::filesystem::path& folder, std::vector<std::string>& lines);

// WriteMirrorTable: the listing of `folder` into mirror-source.tbl or
// mirror-target.tbl; `entries` gets the number of lines. false when the
// folder cannot be listed or the file cannot be written.
[[nodiscard]] bool WriteMirrorTable(const std::filesystem::path& program_folder, MirrorSide which,
                                    const std::filesystem::path& folder, std::size_t* entries = nullptr);

// CompareMirrorTables: writes unmach-add.tbl (kSource: source lines missing
// from the target listing) or unmach-del.tbl (kTarget: target lines missing
// from the source listing).
bool CompareMirrorTables(const std::filesystem::path& program_folder, MirrorSide which);

// ApplyMirrorTable: the delete pass over unmach-del.tbl (kTarget) or the
// copy pass over unmach-add.tbl (kSource). Single failures are passed over;
// the next mirror tries again.
void ApplyMirrorTable(const std::filesystem::path& program_folder, MirrorSide which,
                      const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace orvel::takeover
