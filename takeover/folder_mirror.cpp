/*
 * Makes a target folder follow its source by comparing two text listings line by line.
 * MirrorFolders takes the pairs one after another, and MirrorFolder runs each: check the pair,
 * list both sides, compare in both directions, delete, copy, then put folder times back. The steps
 * hand their results on through table files in the program folder, so their order is fixed and two
 * mirrors must not run over the same program folder at once. File contents are not compared: path
 * and last-write time alone decide, which is why a copy has to carry its source's time.
 */
#include "takeover/folder_mirror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <system_error>
#include <unordered_set>

#include "common/service/service_state.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_time.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"
#include "platform/paths/expand.h"
#include "takeover/watch_table.h"

namespace orvel::takeover {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPathLimit = 1023;

// Listings are split at line ends and at a tab, so a name holding either would break them. The
// cast matters where char is signed: a UTF-8 byte such as 0xc3 would be negative and pass for a
// control character.
bool HasControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// A folder as the mirror joins paths to it: absolute, normal, ending "/".
std::optional<std::string> MirrorRoot(std::string_view text) {
  if (text.empty() || text.front() != '/' || HasControlCharacter(text)) return std::nullopt;
  // "." and ".." are resolved by text alone, so "/srv/a/../b" becomes "/srv/b/". The folder need
  // not exist.
  std::string normal = fs::path(text).lexically_normal().string();
  if (normal.empty() || normal.back() != '/') normal += '/';
  return normal;
}

// true when one folder is the other or lies inside it, links followed.
bool Overlap(const std::string& a, const std::string& b) {
  // weakly_canonical also takes a target that does not exist yet. The added "/" keeps "/srv/a"
  // from counting as the parent of "/srv/ab". If a path cannot be resolved it comes back empty,
  // its text becomes "/", and as a prefix of the other path that makes the pair overlap.
  std::error_code ec;
  const std::string x = fs::weakly_canonical(a, ec).string() + "/";
  const std::string y = fs::weakly_canonical(b, ec).string() + "/";
  return x.starts_with(y) || y.starts_with(x);
}

// A relative path as the lists hold it: "/" first, no empty, "." or ".."
// component, no control character.
bool IsMirrorPath(std::string_view rel) {
  // "/" alone is too short, so the mirror's root is never an entry itself.
  if (rel.size() < 2 || rel.front() != '/' || HasControlCharacter(rel)) return false;
  std::string_view rest = rel.substr(1);
  // Takes off a folder's end mark so that it does not read as an empty last component: "/a/b/" is
  // checked as "a", then "b", while "/a//b" fails on the empty part between.
  if (rest.back() == '/') rest.remove_suffix(1);
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

// The 64-bit file time as two decimal numbers, high half first: 4294967301 (0x100000005) becomes
// "1 5". Both listings must use the same form, because whole lines are compared as text.
std::string TimeHalves(const struct timespec& when) {
  const std::uint64_t ft = platform::TimespecToFileTime(when);
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu32 " %" PRIu32, static_cast<std::uint32_t>(ft >> 32),
                static_cast<std::uint32_t>(ft));
  return text;
}

// One sub-folder that cannot be read fails the whole listing. A source listing with a gap would
// make the matching target files look surplus, and the delete pass would remove them.
bool ListInto(const fs::path& folder, const std::string& rel, std::vector<std::string>& lines) {
  bool ok = false;
  const std::vector<std::string> names = platform::ListFolder(folder, platform::EntryKind::kAny, &ok);
  if (!ok) return false;
  for (const std::string& name : names) {
    if (HasControlCharacter(name)) continue;
    const fs::path path = folder / name;
    struct stat st {};
    // lstat does not follow links, so a link is seen as a link and dropped by the type test below.
    // An entry that vanished since the folder was read is skipped.
    if (::lstat(path.c_str(), &st) != 0) continue;
    const bool is_folder = S_ISDIR(st.st_mode);
    if (!is_folder && !S_ISREG(st.st_mode)) continue;
    const std::string entry = rel + name + (is_folder ? "/" : "");
    // The limit counts the leading "/" and a folder's closing one: 1023 bytes are listed, 1024 are
    // not. A folder left out here takes everything below it along, since the recursion comes
    // later.
    if (entry.size() > kPathLimit) continue;
    const std::string line = entry + "\t" + TimeHalves(st.st_mtim);
    common::DebugPrint("%s\n", line.c_str());
    lines.push_back(line);
    if (is_folder && !ListInto(path, entry, lines)) return false;
  }
  return true;
}

fs::path TableFile(const fs::path& program_folder, std::string_view name) {
  return program_folder / std::string(name);
}

std::string_view ListingName(MirrorSide which) {
  return which == MirrorSide::kSource ? kSourceListing : kTargetListing;
}

std::string_view DifferenceName(MirrorSide which) {
  return which == MirrorSide::kSource ? kAddList : kDeleteList;
}

bool WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
  return platform::WriteTextFile(path, lines, platform::LineEnd::kLf);
}

// The relative paths of a difference list that may be acted on.
std::vector<std::string> ReadDifferences(const fs::path& path) {
  std::vector<std::string> lines;
  if (!ReadTableLines(path, lines)) return {};
  // The paths come back from a file on disk, so each is checked again before it is joined to a
  // root: a line such as "/../x" would otherwise lead out of the folder. Lines that fail are
  // dropped and the rest still count.
  std::erase_if(lines, [](const std::string& rel) { return !IsMirrorPath(rel); });
  return lines;
}

// `root` (ending "/") joined with `rel` (beginning "/").
std::string Join(const std::string& root, std::string_view rel) {
  // Drops the root's closing slash, so "/srv/b/" and "/x" give "/srv/b/x".
  return root.substr(0, root.size() - 1) + std::string(rel);
}

// Copies a plain file to a new file `to` that keeps the source's time and
// mode; the copy is written under a temporary name and renamed into place
// only when whole, and never replaces an existing file.
bool CopyWhole(const fs::path& from, const fs::path& to) {
  // O_NOFOLLOW makes the open fail if the file has become a link since it was listed. The type,
  // mode and times below are then read from the opened file, not from the path again.
  const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
  platform::AtomicFile out;
  ok = ok && out.Open(to, st.st_mode & 0777);
  char buffer[65536];
  while (ok) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    // An interrupted read is repeated; below, 0 bytes is the normal end and a negative count is a
    // failure.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = out.Write(buffer, static_cast<std::size_t>(got));
  }
  ::close(in);
  if (ok) {
    ::fchmod(out.fd(), st.st_mode & 0777);
    // Set after the last write, since writing changes the time. Without the source's time the next
    // comparison would find the file different and copy it again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ::futimens(out.fd(), times) == 0;
  }
  return ok && out.Commit(false);
}

// Gives each touched target folder its source folder's time again, deepest
// first: the deletes and copies inside changed it.
void RestoreFolderTimes(const std::string& source, const std::string& target,
                        const std::vector<std::string>& rels) {
  // A set, because many entries share the same folders.
  std::set<std::string> folders;
  for (const std::string& rel : rels) {
    // The search starts behind the leading "/", so "/a/b/c.txt" yields "/a/" and "/a/b/" but not
    // the root. A folder entry such as "/a/b/" yields itself as well.
    for (std::size_t slash = rel.find('/', 1); slash != std::string::npos; slash = rel.find('/', slash + 1)) {
      folders.insert(rel.substr(0, slash + 1));
    }
  }
  std::vector<std::string> order(folders.begin(), folders.end());
  // The number of slashes serves as the depth: "/a/b/" with three comes before "/a/" with two.
  std::sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  for (const std::string& rel : order) {
    struct stat st {};
    // A folder that the source no longer has offers no time to copy.
    if (::lstat(Join(source, rel).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, Join(target, rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}

}  // namespace

std::optional<MirrorPair> ParseMirrorLine(std::string_view line) {
  const std::size_t comma = line.find(',');
  // Since the first comma splits, "/a,/b,c" gives "/a" and "/b,c": a target may hold commas, a
  // source may not.
  if (comma == std::string_view::npos) return std::nullopt;
  return MirrorPair{std::string(line.substr(0, comma)), std::string(line.substr(comma + 1))};
}

bool ListFolderTree(const fs::path& folder, std::vector<std::string>& lines) {
  return ListInto(folder, "/", lines);
}

bool WriteMirrorTable(const fs::path& program_folder, MirrorSide which, const fs::path& folder,
                      std::size_t* entries) {
  std::vector<std::string> lines;
  if (!ListFolderTree(folder, lines)) return false;
  // Set only once the listing has succeeded; MirrorFolder relies on it to recognise an empty
  // source.
  if (entries != nullptr) *entries = lines.size();
  return WriteLines(TableFile(program_folder, ListingName(which)), lines);
}

bool CompareMirrorTables(const fs::path& program_folder, MirrorSide which) {
  const MirrorSide other = which == MirrorSide::kSource ? MirrorSide::kTarget : MirrorSide::kSource;
  std::vector<std::string> mine, theirs;
  if (!platform::ReadTextLines(TableFile(program_folder, ListingName(which)), mine) ||
      !platform::ReadTextLines(TableFile(program_folder, ListingName(other)), theirs)) {
    return false;
  }
  // Whole lines are looked up, time included. With "/a.txt\t1 5" in the source and "/a.txt\t1 7"
  // in the target, neither line is known to the other side, so "/a.txt" lands in both difference
  // lists: first deleted, then copied.
  const std::unordered_set<std::string> known(theirs.begin(), theirs.end());
  std::vector<std::string> missing;
  for (const std::string& line : mine) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || known.contains(line)) continue;
    missing.push_back(line.substr(0, tab));
  }
  return WriteLines(TableFile(program_folder, DifferenceName(which)), missing);
}

void ApplyMirrorTable(const fs::path& program_folder, MirrorSide which, const fs::path& source,
                      const fs::path& target) {
  const std::string source_root = platform::WithTrailingSlash(source.string());
  const std::string target_root = platform::WithTrailingSlash(target.string());
  const std::vector<std::string> rels = ReadDifferences(TableFile(program_folder, DifferenceName(which)));
  if (which == MirrorSide::kTarget) {
    for (const std::string& rel : rels) {
      std::string path = Join(target_root, rel);
      common::DebugPrint("DeleteFile(%s)\n", path.c_str());
      struct stat st {};
      // The path is looked at afresh: a link is removed itself, not what it points to, and a
      // folder that now stands under a file's name is not unlinked.
      if (rel.back() != '/' && ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
      }
      // Folders left empty go too, from the innermost outwards, but never
      // the target folder itself or anything above it.
      if (path.back() == '/') path.pop_back();
      for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash + 1 > target_root.size();
           slash = path.rfind('/')) {
        path.resize(slash);
        ::rmdir(path.c_str());
      }
    }
    return;
  }
  for (const std::string& rel : rels) {
    const fs::path from = Join(source_root, rel);
    const fs::path to = Join(target_root, rel);
    std::error_code ec;
    if (rel.back() == '/') {
      fs::create_directories(to, ec);
      continue;
    }
    // The parent may be gone even if its own line matched: when the delete pass removes the only
    // file in "/d/", the emptied folder goes with it.
    fs::create_directories(to.parent_path(), ec);
    common::DebugPrint("CopyFile(%s, %s)\n", from.c_str(), to.c_str());
    CopyWhole(from, to);
  }
}

int MirrorFolder(const fs::path& program_folder, std::string_view source_text, std::string_view target_text) {
  const std::optional<std::string> source = MirrorRoot(source_text);
  const std::optional<std::string> target = MirrorRoot(target_text);
  if (!source || !target || Overlap(*source, *target)) {
    common::DebugPrint("Mirror pair refused: %.*s,%.*s\n", static_cast<int>(source_text.size()),
                       source_text.data(), static_cast<int>(target_text.size()), target_text.data());
    return kMirrorSourceFailed;
  }
  std::size_t entries = 0;
  // Comes before anything touches the target, so an unreadable or empty source ends the mirror
  // with the target unchanged.
  if (!WriteMirrorTable(program_folder, MirrorSide::kSource, *source, &entries) || entries == 0) {
    return kMirrorSourceFailed;
  }
  std::error_code ec;
  // On a first mirror this lets the target be listed as empty. If it cannot be created, the
  // listing below fails and reports it.
  fs::create_directories(*target, ec);
  if (!WriteMirrorTable(program_folder, MirrorSide::kTarget, *target)) return kMirrorTargetFailed;
  // A difference list that cannot be made leaves its pass with an empty
  // list, never with one of an older mirror.
  if (!CompareMirrorTables(program_folder, MirrorSide::kSource)) {
    fs::remove(TableFile(program_folder, kAddList), ec);
  }
  if (!CompareMirrorTables(program_folder, MirrorSide::kTarget)) {
    fs::remove(TableFile(program_folder, kDeleteList), ec);
  }
  // Deletes must come first: CopyWhole does not replace an existing file, so a changed file can
  // only be copied once its old version is gone.
  ApplyMirrorTable(program_folder, MirrorSide::kTarget, *source, *target);
  ApplyMirrorTable(program_folder, MirrorSide::kSource, *source, *target);

  // Both lists count, since a delete changes its folder's time as much as a copy does. This runs
  // last because later work inside a folder would change the time again.
  std::vector<std::string> touched = ReadDifferences(TableFile(program_folder, kDeleteList));
  const std::vector<std::string> added = ReadDifferences(TableFile(program_folder, kAddList));
  touched.insert(touched.end(), added.begin(), added.end());
  RestoreFolderTimes(*source, *target, touched);
  return kMirrorDone;
}

void MirrorFolders(const fs::path& program_folder) {
  std::vector<std::string> lines;
  if (!ReadTableLines(TableFile(program_folder, kMirrorTable), lines)) return;
  for (const std::string& line : lines) {
    if (const std::optional<MirrorPair> pair = ParseMirrorLine(line)) {
      // The result is not used, so a pair that fails does not keep the following ones from being
      // mirrored.
      MirrorFolder(program_folder, pair->source, pair->target);
    }
  }
}

}  // namespace orvel::takeover
