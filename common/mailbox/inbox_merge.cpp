#include "common/mailbox/inbox_merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/mailbox/mailbox_markers.h"
#include "common/mailbox/message_file_name.h"
#include "common/mailbox/uid_file.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_time.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/text_file.h"

namespace orvel::common {

namespace fs = std::filesystem;

namespace {

void Say(const MergeOptions& options, const std::string& text) {
  if (options.trace) options.trace(text);
}

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Modification time in nanoseconds, 0 when the file is missing.
std::int64_t ModifiedNs(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? Nanoseconds(st.st_mtim) : 0;
}

// Creates or empties `path`; its modification time becomes `when_ns`, or
// now when that is 0.
void Touch(const fs::path& path, std::int64_t when_ns = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  if (when_ns == 0) {
    ::futimens(fd, nullptr);
  } else {
    const timespec when{static_cast<time_t>(when_ns / 1000000000LL),
                        static_cast<long>(when_ns % 1000000000LL)};
    const timespec times[2] = {when, when};
    ::futimens(fd, times);
  }
  ::fsync(fd);
  ::close(fd);
}

void AddLines(const fs::path& file, std::set<std::string>& names) {
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(file, lines)) return;
  for (std::string& line : lines)
    if (!line.empty()) names.insert(std::move(line));
}

// The clock that stamps files: a file published after this reading has a
// status-change time at or after it.
std::int64_t FileClockNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return Nanoseconds(now);
}

// The drop files of the root: regular files "*.<ext>" that are not hidden.
std::vector<std::string> ListDrop(const fs::path& root, std::string_view extension) {
  std::vector<std::string> drop;
  for (std::string& name :
       platform::ListMatching(root, "*." + std::string(extension), platform::EntryKind::kFiles)) {
    if (name.empty() || name.front() == '.') continue;
    drop.push_back(std::move(name));
  }
  return drop;
}

// The status-change time of a drop file, which the rename that published
// it set; false when it is no regular file (any more).
bool ChangedNs(const fs::path& file, std::int64_t& changed) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  changed = Nanoseconds(st.st_ctim);
  return true;
}

void MergeTwin(const fs::path& root, const fs::path& inbox, const std::string& name,
               const std::string& target, const MergeOptions& options) {
  const std::string twin = TwinName(name);
  if (twin.empty()) return;
  const std::optional<std::string> found = platform::FindEntryNoCase(root, twin, platform::EntryKind::kFiles);
  if (!found) return;
  const fs::path to = inbox / TwinName(target);
  if (options.mode == MergeMode::kMove) {
    platform::RenameNoReplace(root / *found, to);
  } else {
    platform::CopyFileNoReplace(root / *found, to);
  }
}

}  // namespace

MergeMode MergeModeOf(const fs::path& root, bool pop3_is_not_used, bool pop3_share) {
  if (pop3_is_not_used || pop3_share) return MergeMode::kMove;
  if (HasMailboxMarker(root.string(), kPop3OffMarker) || HasMailboxMarker(root.string(), kShareMarker)) {
    return MergeMode::kMove;
  }
  return MergeMode::kCopy;
}

bool IsNameListed(const fs::path& file, std::string_view name) {
  std::vector<std::string> lines;
  if (!platform::ReadTextLines(file, lines)) return false;
  for (const std::string& line : lines)
    if (line == name) return true;
  return false;
}

namespace {

// True when the copy list has been appended to for longer than the index
// lives: the merge then starts the index anew.
bool IndexOutlived(const fs::path& list, const MergeOptions& options) {
  std::uint64_t born = 0;
  if (!platform::FileCreationTime(list, born)) return false;
  const std::int64_t born_ns = static_cast<std::int64_t>(
      (born - platform::kFileTimeUnixOffset * platform::kFileTimeTicksPerSecond) * 100);
  return ModifiedNs(list) - born_ns > static_cast<std::int64_t>(options.index_live_time) * 1000000000LL;
}

// The names an earlier merge took care of. A move merge skips what an
// earlier copy merge copied; a copy merge keeps the list of what it copied,
// and `reset_due` says when the list has outlived the index's live time.
std::set<std::string> MergedBefore(const fs::path& root, const MergeOptions& options, bool& reset_due) {
  reset_due = false;
  const fs::path index = root / kMergeIndexFile;
  const fs::path list = root / kMergeListFile;
  const fs::path skip_file = root / kMergeSkipFile;
  std::set<std::string> listed;
  if (options.mode == MergeMode::kMove) {
    Touch(index);
    // What an earlier copy-mode merge copied already.
    AddLines(list, listed);
    AddLines(skip_file, listed);
    return listed;
  }
  std::string copied;
  const bool have_list = platform::ReadFile(list, copied);
  std::string skipped;
  const bool have_skip = platform::ReadFile(skip_file, skipped);
  if (have_list ? (!have_skip || skipped != copied) : (have_skip && !skipped.empty())) {
    platform::PublishFile(skip_file, copied);
  }
  AddLines(skip_file, listed);
  reset_due = have_list && IndexOutlived(list, options);
  return listed;
}

// The copy index starts anew: the threshold moves to `walk_start` and the
// list keeps only the names that the threshold does not cover. Done only
// after a walk that brought in every file it wanted, so the threshold never
// passes over a drop file that was not copied (a walk cut short by a crash
// or a failed copy leaves the old index, and the files are tried again).
void ResetCopyIndex(const fs::path& root, std::int64_t walk_start, const std::vector<std::string>& drop,
                    const std::set<std::string>& listed, const std::set<std::string>& copied) {
  std::string keep;
  for (const std::string& name : drop) {
    if (listed.count(name) == 0 && copied.count(name) == 0) continue;
    std::int64_t changed = 0;
    if (ChangedNs(root / name, changed) && changed >= walk_start) keep += name + "\n";
  }
  // The threshold first: a crash before the list is replaced leaves a list
  // that names more, which only keeps names that are skipped anyway.
  Touch(root / kMergeIndexFile, walk_start);
  const fs::path list = root / kMergeListFile;
  std::error_code ec;
  if (keep.empty()) {
    fs::remove(list, ec);
  } else {
    platform::PublishFile(list, keep);
  }
}

// The drop's files this merge brings in, in the drop's order. A move merge
// removes the files that an earlier copy merge copied already.
std::vector<std::string> WantedFiles(const fs::path& root, const MergeOptions& options,
                                     std::int64_t threshold, const std::set<std::string>& listed,
                                     const std::vector<std::string>& drop, MergeResult& result) {
  std::vector<std::string> wanted;
  // In copy mode a file's time is looked at only when its name leaves the
  // choice open: the names an earlier copy merge listed are most of such a
  // drop, which stays for POP3.
  for (const std::string& name : drop) {
    result.listed_any = true;
    const bool listed_before = listed.count(name) != 0;
    std::int64_t changed = 0;
    if (options.mode == MergeMode::kMove) {
      // Only a regular file moves (never a link to a file elsewhere).
      if (!ChangedNs(root / name, changed)) continue;
      if (listed_before && changed < threshold) {
        // Copied into INBOX by an earlier merge: the copy is the message.
        std::error_code ec;
        fs::remove(root / name, ec);
        continue;
      }
    } else if (listed_before || !ChangedNs(root / name, changed) || changed < threshold) {
      continue;
    }
    wanted.push_back(name);
  }
  return wanted;
}

// Moves or copies one drop file into INBOX under `target`; false when it
// stays in the drop for the next merge.
bool MergeFile(const fs::path& root, const fs::path& inbox, const std::string& name,
               const std::string& target, std::int64_t threshold, const MergeOptions& options) {
  const fs::path from = root / name;
  const fs::path to = inbox / target;
  if (options.mode == MergeMode::kMove) {
    if (!platform::RenameNoReplace(from, to)) {
      Say(options, "MoveMSGFile: rename(" + from.string() + ", " + to.string() + ") failed.");
      return false;
    }
    Say(options, "LOGIN:MoveMSGFile()=rename([" + from.string() + "], [" + to.string() + "]) Success.");
    return true;
  }
  if (!platform::CopyFileNoReplace(from, to)) {
    Say(options, "LOGIN:MoveMSGFile(" + std::to_string(threshold) + "):CopyFile(" + from.string() + ", " +
                     to.string() + ") Fail. GetLastError()=" + std::to_string(errno));
    return false;
  }
  platform::CrashPoint("merge-after-copy");
  platform::AppendLogLine(root / kMergeListFile, name);
  Say(options, "LOGIN:MoveMSGFile()=CopyFile([" + from.string() + "], [" + to.string() + "]) Success.");
  return true;
}

}  // namespace

bool MergeWouldTakeFiles(const fs::path& root, const MergeOptions& options) {
  std::int64_t changed = 0;
  if (options.mode == MergeMode::kMove) {
    for (const std::string& name : ListDrop(root, options.extension))
      if (ChangedNs(root / name, changed)) return true;
    return false;
  }
  const fs::path list = root / kMergeListFile;
  // A merge that starts the index anew moves the threshold: let it run.
  if (IndexOutlived(list, options)) return true;
  const std::int64_t threshold = ModifiedNs(root / kMergeIndexFile);
  // What the merge would skip: the copy list, which it takes as its skip
  // list first.
  std::set<std::string> listed;
  AddLines(list, listed);
  for (const std::string& name : ListDrop(root, options.extension)) {
    if (listed.count(name) != 0) continue;
    if (ChangedNs(root / name, changed) && changed >= threshold) return true;
  }
  return false;
}

MergeResult MergeDrop(const fs::path& root, const fs::path& inbox, const MergeOptions& options) {
  // Merges of the process run one at a time.
  static std::mutex merge_lock;
  std::lock_guard<std::mutex> hold(merge_lock);
  MergeResult result;
  std::uint32_t uid = ReadUidFile(inbox);
  result.next_uid = uid;

  const std::int64_t threshold = ModifiedNs(root / kMergeIndexFile);
  bool reset_due = false;
  const std::set<std::string> listed = MergedBefore(root, options, reset_due);
  Say(options, "imap.idx threshold " + std::to_string(threshold / 1000000000LL));

  const std::int64_t walk_start = FileClockNs();
  const std::vector<std::string> drop = ListDrop(root, options.extension);
  const std::vector<std::string> wanted = WantedFiles(root, options, threshold, listed, drop, result);
  if (wanted.empty()) {
    if (reset_due) ResetCopyIndex(root, walk_start, drop, listed, {});
    return result;
  }

  // Never over a message that is there: start above the highest one. A
  // folder that has used the last UID takes no more: the rest stays in
  // the drop (for POP3, and for INBOX once it is emptied and made anew).
  uid = FolderFirstFreeUid(inbox, ListMessageFiles(inbox).HighestUid());
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(wanted.size(), UidsLeft(uid)));
  if (room < wanted.size()) {
    Say(options, "MoveMSGFile: " + inbox.string() + " has no UID left; " +
                     std::to_string(wanted.size() - room) + " file(s) stay in the drop.");
  }
  result.complete = room == wanted.size();
  if (room == 0) return result;
  if (!ReserveUids(inbox, uid, room)) {
    Say(options, "MoveMSGFile: the uid file of " + inbox.string() + " cannot be written.");
    result.complete = false;
    return result;
  }
  platform::CrashPoint("merge-after-reserve");

  std::set<std::string> copied;
  for (std::size_t i = 0; i < room; ++i) {
    const std::string& name = wanted[i];
    const std::string target = NewMessageName(uid, options.extension);
    uid = NextUid(uid);
    if (!MergeFile(root, inbox, name, target, threshold, options)) {
      result.complete = false;
      continue;
    }
    if (options.with_twins) MergeTwin(root, inbox, name, target, options);
    copied.insert(name);
    ++result.merged;
    platform::CrashPoint("merge-file");
  }
  if (reset_due && copied.size() == wanted.size()) ResetCopyIndex(root, walk_start, drop, listed, copied);
  if (options.mode == MergeMode::kMove) {
    platform::SyncFolder(inbox);
    platform::SyncFolder(root);
  }
  result.next_uid = uid;
  return result;
}

int MoveShareInbox(const std::string& pop3_folder, std::string_view extension,
                   const std::function<void(std::string_view)>& trace) {
  const std::string inbox_part = std::string(kInboxFolderName) + "/";
  if (pop3_folder.size() < inbox_part.size() + 1) return 0;
  const std::string_view tail = std::string_view(pop3_folder).substr(pop3_folder.size() - inbox_part.size());
  if (!platform::NameEqualNoCase(tail, inbox_part)) return 0;
  const fs::path root = pop3_folder.substr(0, pop3_folder.size() - inbox_part.size());
  if (!HasMailboxMarker(root.string(), kShareMarker)) return 0;
  std::error_code ec;
  fs::create_directory(pop3_folder, ec);
  MergeOptions options;
  options.mode = MergeMode::kMove;
  options.extension = std::string(extension);
  options.with_twins = false;
  options.trace = trace;
  return MergeDrop(root, pop3_folder, options).merged;
}

}  // namespace orvel::common
