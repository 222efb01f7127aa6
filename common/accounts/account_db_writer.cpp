/*
 * Changes account files by rewriting them whole. An append, edit or delete opens a LockedDatabase,
 * which takes the lock and reads the lines, alters those lines in memory and calls Replace, which
 * swaps in a new file by rename. The lock has to cover the span from reading to renaming, or two
 * writers would lose each other's changes. Renaming or deleting a whole database takes the same
 * ".lck" locks through HoldLock. Lines that a change does not touch are written back as they were
 * stored.
 */
#include "common/accounts/account_db_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "common/mailtext/base64.h"
#include "common/mailtext/scrambled_text.h"
#include "platform/crashpoint/crashpoint.h"
#include "platform/files/atomic_file.h"
#include "platform/files/fd_write.h"
#include "platform/files/folder_lookup.h"
#include "platform/files/safe_name.h"
#include "platform/files/text_file.h"
#include "platform/lock/file_lock.h"

namespace orvel::common {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecordText = kAccountLineSize - 2;  // Base64 characters before CR LF
constexpr auto kLockWait = std::chrono::seconds(60);

bool HoldsBreakingByte(std::string_view field) {
  // The length 4 is given explicitly because the set contains a NUL, at which a plain literal
  // would end. In a decoded record a tab would shift the later fields and a NUL would cut its
  // field short.
  return field.find_first_of(std::string_view("\t\r\n\0", 4)) != std::string_view::npos;
}

bool UsableAccountName(std::string_view name) { return platform::IsSafeName(name); }

// The database's lines, each with its own line end as stored; a last line
// without one gets CR LF so that nothing is glued to it.
std::vector<std::string> SplitRawLines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "A\r\nB" gives "A\r\n" and "B\r\n"; empty content gives no lines.
  while (start < content.size()) {
    const std::size_t lf = content.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(content.substr(start) + "\r\n");
      break;
    }
    lines.push_back(content.substr(start, lf + 1 - start));
    start = lf + 1;
  }
  return lines;
}

// Empty for a line without an account. Find refuses an empty name, so such lines cannot match
// there.
std::string AccountOfLine(const std::string& line) {
  AccountRecord record;
  return ParseAccountLine(line, record) ? record.account : std::string();
}

// The database opened for one change: its lock is held, its lines read.
class LockedDatabase {
 public:
  // Call once, before the other members. A missing database is kOk with no lines and exists()
  // false, which lets an append create the file.
  AccountDbStatus Open(const fs::path& file) {
    if (file.empty()) return AccountDbStatus::kFileError;
    file_ = file;
    fs::path lock_path = file;
    // The lock sits on a separate file because Replace puts a new file in the database's place; a
    // lock on the old one would not stop a writer that opens the new one.
    lock_path += ".lck";
    platform::LockWait wait;
    wait.timeout = kLockWait;
    if (platform::LockFileWait(lock_path, lock_, wait) != platform::LockResult::kAcquired)
      return AccountDbStatus::kFileError;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link is refused as not regular; the later rename
    // would replace the link and not its target. Owner and mode are remembered for the new file.
    if (::lstat(file.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return AccountDbStatus::kFileError;
      exists_ = true;
      mode_ = st.st_mode & 07777;
      uid_ = st.st_uid;
      gid_ = st.st_gid;
      // A lock file that root made must stay usable by the database's owner.
      if (::geteuid() == 0) {
        if (::fchown(lock_.fd(), uid_, gid_) != 0) { /* the lock still works for root */
        }
        ::fchmod(lock_.fd(), mode_ & 0660);
      }
      std::string content;
      if (!platform::ReadFile(file, content)) return AccountDbStatus::kFileError;
      lines_ = SplitRawLines(content);
    } else if (errno != ENOENT) {
      // A missing file is the one lstat error that is accepted; after others, writing could
      // replace a database that was never read.
      return AccountDbStatus::kFileError;
    }
    return AccountDbStatus::kOk;
  }

  [[nodiscard]] bool exists() const { return exists_; }
  std::vector<std::string>& lines() { return lines_; }

  // The index of the first line whose account is `account`, or -1.
  [[nodiscard]] long Find(std::string_view account) const {
    if (account.empty()) return -1;
    // Decodes lines until one matches, so with duplicates the topmost is found, as the readers do.
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (platform::NameEqualNoCase(AccountOfLine(lines_[i]), account)) return static_cast<long>(i);
    return -1;
  }

  // Writes the lines as "<file>.~mp", flushes it and renames it over the
  // database, then flushes the folder.
  AccountDbStatus Replace() {
    // Placed beside the database, so the rename stays within one file system and replaces it in a
    // single step.
    fs::path temp = file_;
    temp += ".~mp";
    // Only the lock holder uses the temporary; a left-over one is a dead
    // writer's and goes first.
    ::unlink(temp.c_str());
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists_ ? mode_ : 0600);
    if (fd < 0) return AccountDbStatus::kFileError;
    // The mode given to open is reduced by the umask: 0664 under umask 022 would come out as 0644.
    // This sets the intended bits.
    bool ok = ::fchmod(fd, exists_ ? mode_ : 0600) == 0;
    if (ok && exists_ && ::geteuid() == 0) ok = ::fchown(fd, uid_, gid_) == 0;
    std::string content;
    for (const std::string& line : lines_) content += line;
    // Flushed before the rename, so that after a power loss the database's name does not lead to
    // data that never reached the disk.
    ok = ok && platform::WriteAll(fd, content) && ::fsync(fd) == 0;
    // close comes first in the expression, so the descriptor is released even when an earlier step
    // failed.
    ok = ::close(fd) == 0 && ok;
    // At this point the temporary is finished and closed while the old database is still in place.
    platform::CrashPoint("accountdb-before-rename");
    if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) {
      ::unlink(temp.c_str());
      return AccountDbStatus::kFileError;
    }
    platform::SyncFolder(file_.parent_path().empty() ? fs::path(".") : file_.parent_path());
    return AccountDbStatus::kOk;
  }

 private:
  fs::path file_;
  platform::FileLock lock_;
  bool exists_ = false;
  mode_t mode_ = 0600;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<std::string> lines_;
};

AccountDbStatus CheckFields(const AccountRecord& record) {
  if (!UsableAccountName(record.account)) return AccountDbStatus::kRefusedField;
  // An empty group is allowed and means the file's own domain.
  if (!record.group.empty() && !platform::IsSafeName(record.group)) return AccountDbStatus::kRefusedField;
  for (const std::string* field : {&record.password, &record.full_name, &record.home})
    if (HoldsBreakingByte(*field)) return AccountDbStatus::kRefusedField;
  // Has to precede the marker test, since front() needs a non-empty string.
  if (record.password.empty()) return AccountDbStatus::kEmptyPassword;
  // A plain password cannot begin with the scrambled form's marker: the
  // readers would take it for a scrambled one and read another password.
  if (static_cast<unsigned char>(record.password.front()) == kScrambleMarker)
    return AccountDbStatus::kRefusedField;
  return AccountDbStatus::kOk;
}

// The line of a record whose password field is taken as it is (already in
// its stored form).
AccountDbStatus LineWithStoredPassword(const AccountRecord& record, std::string& line) {
  line.clear();
  const std::string joined = record.account + '\t' + record.password + '\t' + record.full_name + '\t' +
                             record.group + '\t' + record.home;
  std::string text = Base64Encode(joined);
  // With padded Base64, 189 joined bytes give 252 characters and fit into 254, while 190 give 256
  // and are refused. Four of those bytes are the tabs, which leaves 185 for the five fields.
  if (text.size() > kRecordText) return AccountDbStatus::kTooLong;
  // Blanks fill the record to its fixed width; the readers cut the line at the first one.
  text.resize(kRecordText, ' ');
  line = text + "\r\n";
  return AccountDbStatus::kOk;
}

}  // namespace

AccountDbStatus EncodeAccountLine(const AccountRecord& record, bool secure, std::string& line) {
  line.clear();
  if (const AccountDbStatus status = CheckFields(record); status != AccountDbStatus::kOk) return status;
  // Fields are checked on the plain password, before scrambling, because CheckFields refuses a
  // password that starts with the marker.
  AccountRecord stored = record;
  if (secure) stored.password = ScrambleText(record.password);
  return LineWithStoredPassword(stored, line);
}

AccountDbStatus AppendAccountRecord(const fs::path& file, const AccountRecord& record, bool secure) {
  std::string line;
  // Encoded before the lock is taken, so an unusable record neither waits for other writers nor
  // holds them up.
  if (const AccountDbStatus status = EncodeAccountLine(record, secure, line); status != AccountDbStatus::kOk)
    return status;
  LockedDatabase db;
  if (const AccountDbStatus status = db.Open(file); status != AccountDbStatus::kOk) return status;
  // Looked up under the lock, so two writers cannot both find the name free and add it.
  if (db.Find(record.account) >= 0) return AccountDbStatus::kExists;
  db.lines().push_back(std::move(line));
  return db.Replace();
}

// `account` names the line to change and `values` holds its new content. An empty account or
// password in `values` keeps the present one; an empty full name, group or home is written as
// empty.
AccountDbStatus WriteAccountRecord(const fs::path& file, std::string_view account,
                                   const AccountRecord& values, bool secure) {
  if (!UsableAccountName(account)) return AccountDbStatus::kNotFound;
  AccountRecord record = values;
  if (record.account.empty()) record.account = std::string(account);
  const bool keep_password = record.password.empty();
  if (keep_password) record.password = "kept";  // checked below as stored
  if (const AccountDbStatus status = CheckFields(record); status != AccountDbStatus::kOk) return status;

  LockedDatabase db;
  if (const AccountDbStatus status = db.Open(file); status != AccountDbStatus::kOk) return status;
  const long row = db.Find(account);
  if (row < 0) return AccountDbStatus::kNotFound;
  // A new name may match the line being changed, as when "ann" becomes "Ann". A match on another
  // line means that the name is taken.
  const long other = db.Find(record.account);
  if (other >= 0 && other != row) return AccountDbStatus::kExists;

  std::string& line = db.lines()[static_cast<std::size_t>(row)];
  if (keep_password) {
    AccountRecord stored;
    // Decoded without unscrambling, so a kept password goes back byte for byte, whatever `secure`
    // says.
    DecodeAccountLine(line, stored);
    record.password = stored.password;
    if (record.password.empty()) return AccountDbStatus::kEmptyPassword;
  } else if (secure) {
    record.password = ScrambleText(record.password);
  }
  std::string new_line;
  if (const AccountDbStatus status = LineWithStoredPassword(record, new_line); status != AccountDbStatus::kOk)
    return status;
  line = std::move(new_line);
  return db.Replace();
}

AccountDbStatus DeleteAccountRecord(const fs::path& file, std::string_view account) {
  if (!UsableAccountName(account)) return AccountDbStatus::kNotFound;
  LockedDatabase db;
  if (const AccountDbStatus status = db.Open(file); status != AccountDbStatus::kOk) return status;
  if (!db.exists()) return AccountDbStatus::kNotFound;
  std::vector<std::string>& lines = db.lines();
  const std::size_t before = lines.size();
  // Removes all lines of the account, duplicates included; otherwise the next one would take the
  // place of the deleted record in look-ups.
  std::erase_if(lines, [&](const std::string& line) {
    return platform::NameEqualNoCase(AccountOfLine(line), account);
  });
  if (lines.size() == before) return AccountDbStatus::kNotFound;
  return db.Replace();
}

namespace {

// The lock name must stay the same as in LockedDatabase::Open, or whole-file operations and record
// changes would no longer exclude each other.
bool HoldLock(const fs::path& file, platform::FileLock& lock) {
  fs::path lock_path = file;
  lock_path += ".lck";
  platform::LockWait wait;
  wait.timeout = kLockWait;
  wait.interval = std::chrono::milliseconds(2);
  return platform::LockFileWait(lock_path, lock, wait) == platform::LockResult::kAcquired;
}

}  // namespace

AccountDbStatus RenameAccountDb(const fs::path& from, const fs::path& to) {
  if (from.empty() || to.empty()) return AccountDbStatus::kFileError;
  // Returns before locking; otherwise both locks would be asked for on one and the same file.
  if (from == to) return AccountDbStatus::kOk;
  // Always the same order, so two renames in opposite directions cannot
  // wait for each other.
  const bool from_first = from < to;
  platform::FileLock first;
  platform::FileLock second;
  if (!HoldLock(from_first ? from : to, first) || !HoldLock(from_first ? to : from, second))
    return AccountDbStatus::kFileError;
  // RENAME_NOREPLACE makes the test for an existing target part of the rename itself, so a file
  // that appears just before it is not overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return AccountDbStatus::kExists;
    if (errno == ENOENT) return AccountDbStatus::kNotFound;
    return AccountDbStatus::kFileError;
  }
  platform::SyncFolder(to.parent_path().empty() ? fs::path(".") : to.parent_path());
  return AccountDbStatus::kOk;
}

AccountDbStatus DeleteAccountDb(const fs::path& file) {
  if (file.empty()) return AccountDbStatus::kFileError;
  platform::FileLock lock;
  // Waits until a writer has finished; its rename would otherwise bring the database back after
  // the unlink.
  if (!HoldLock(file, lock)) return AccountDbStatus::kFileError;
  if (::unlink(file.c_str()) != 0)
    return errno == ENOENT ? AccountDbStatus::kNotFound : AccountDbStatus::kFileError;
  return AccountDbStatus::kOk;
}

int CountAccountRecords(const fs::path& file) {
  std::string content;
  if (file.empty() || !platform::ReadFile(file, content)) return 0;
  // Counts stored lines without decoding them, and a last line without a line end counts as one.
  // No lock is taken: Replace swaps in finished files by rename.
  return static_cast<int>(SplitRawLines(content).size());
}

}  // namespace orvel::common
