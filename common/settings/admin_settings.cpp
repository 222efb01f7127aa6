/*
 * Reads and changes registry settings, sending each call either to the registry store or to the
 * mirror under the spool root. Start reads Clustering and MailSpoolDir from the store first,
 * because they decide whether the mirror is used and where it lies, and the constructor hands both
 * on to the common settings. From then on IsMirrored picks the place for each call. Mirror writes
 * open the value under a MirrorLock, while LockForChange gives a caller a wider lock to hold over
 * several calls.
 */
#include "common/settings/admin_settings.h"

#include <cstring>
#include <vector>

#include "common/service/startup_steps.h"
#include "common/settings/settings_access.h"
#include "mirror/registry_mirror.h"
#include "mirror/reserved_name.h"
#include "platform/files/folder_lookup.h"
#include "platform/paths/program_folder.h"
#include "platform/registry/registry.h"
#include "platform/root/root.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {
namespace {

constexpr std::string_view kClassesRootPrefix = "HKEY_CLASSES_ROOT\\";
constexpr AdminSettings::LONG kMirrorFailure = -1;

// The key path as the mirror's folders name it, with a trailing "\".
std::string MirrorKey(std::string_view key) {
  std::string path = mirror::ApplyReservedWordsRule(key);
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

// The values that say where the mirror is: read and written in the store.
bool LocatesTheMirror(std::string_view key, std::string_view name) {
  // Kept in the mirror, these two would have to be read before a program knew where to look for
  // them.
  return platform::NameEqualNoCase(key, kSettingsKey) &&
         (platform::NameEqualNoCase(name, "Clustering") || platform::NameEqualNoCase(name, "MailSpoolDir"));
}

// Registry text may carry its closing NUL in the data: the four bytes "abc\0" become "abc". Text
// without a NUL stays whole.
std::string UpToNul(std::string text) {
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

platform::LONG OpenStoreKey(platform::RegRoot root, std::string_view key, platform::RegKey& out) {
  return platform::RegOpenKey(root, key, out);
}

// Deletes a mirror key and everything below it, deepest first.
void DeleteMirrorTree(const std::string& spool, const std::string& key_with_slash) {
  std::string sub;
  // Sub-key 0 again and again: each pass removes the one found, so the walk
  // ends when none is left or one cannot be removed.
  std::string previous;
  while (mirror::MirrorEnumKey(spool, key_with_slash, 0, &sub) == 0) {
    if (sub == previous) break;
    previous = sub;
    DeleteMirrorTree(spool, key_with_slash + sub + "\\");
  }
  std::string key = key_with_slash;
  // The walk needs the trailing "\" to build the sub-key paths, the deletion takes the key without
  // it. MirrorKey and the recursive call both supply one, so no letter of the name is lost.
  key.pop_back();
  mirror::MirrorDeleteKey(spool, key);
}

}  // namespace

AdminSettings AdminSettings::Start(const AdminSettingsOptions& options) {
  const DWORD clustering = platform::RegReadDword(kSettingsKey, "Clustering", 0);
  // The services read the spool setting raw (any string type) and expand it
  // against the receiver's program folder; so does every administration
  // program, so all of them use one mirror.
  std::string configured;
  platform::RegKey key;
  // A key or value that cannot be read leaves `configured` empty, which ExpandSpoolRoot turns into
  // the default spool.
  if (OpenStoreKey(platform::RegRoot::kLocalMachine, kSettingsKey, key) == platform::ERROR_SUCCESS) {
    DWORD type = 0;
    std::vector<std::uint8_t> data;
    if (platform::RegQueryValue(key, "MailSpoolDir", type, data) == platform::ERROR_SUCCESS)
      configured = UpToNul(std::string(data.begin(), data.end()));
  }
  const std::string spool = ExpandSpoolRoot(configured, platform::ProgramFolder("ORVLRS"));
  AdminSettings layer(options, clustering, spool);
  // Read through the new layer, not straight from the store, as this value may itself lie in the
  // mirror; the constructor has set the spool root by now.
  mirror::SetReservedWords(layer.GetRegString(kSettingsKey, "ReservedWords", "@"));
  return layer;
}

AdminSettings::AdminSettings(const AdminSettingsOptions& options, DWORD clustering, std::string spool_root)
    : options_(options), clustering_(clustering), spool_root_(std::move(spool_root)) {
  SetClustering(clustering_);
  // The member is passed on, as the parameter of the same meaning has been moved from.
  SetSpoolRoot(spool_root_);
}

bool AdminSettings::IsMirrored(std::string_view key, std::string_view name) const {
  if (clustering_ == 0 || !platform::StartsWithNoCase(key, kMirroredPrefix)) return false;
  // One key can thus be split: with clustering on, ReservedWords of a mirrored settings key comes
  // from the mirror, MailSpoolDir from the store.
  return !LocatesTheMirror(key, name);
}

bool AdminSettings::KeyExists(std::string_view key) const {
  if (IsMirrored(key)) {
    mirror::MirrorLock lock;
    // Any result but 0 reads as a missing key, whatever its cause. CreateRegKey and DeleteRegTree
    // judge their own success by this answer.
    return mirror::MirrorOpenValue(spool_root_, MirrorKey(key), "", lock) == 0;
  }
  platform::RegKey handle;
  return OpenStoreKey(platform::RegRoot::kLocalMachine, key, handle) == platform::ERROR_SUCCESS;
}

AdminSettings::DWORD AdminSettings::GetRegDword(std::string_view key, std::string_view name,
                                                DWORD default_value) const {
  if (IsMirrored(key, name)) {
    const std::string path = MirrorKey(key);
    mirror::MirrorLock lock;
    // Without lock_mirrored_reads the open is skipped and the value is read unlocked; with it the
    // lock is held until the value has been read.
    if (options_.lock_mirrored_reads && mirror::MirrorOpenValue(spool_root_, path, name, lock) != 0)
      return default_value;
    DWORD value = default_value;
    if (mirror::MirrorQueryDword(spool_root_, path, name, value) != 0) return default_value;
    return value;
  }
  platform::RegKey handle;
  if (OpenStoreKey(platform::RegRoot::kLocalMachine, key, handle) != platform::ERROR_SUCCESS)
    return default_value;
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  if (platform::RegQueryValue(handle, name, type, data) != platform::ERROR_SUCCESS ||
      data.size() > sizeof(DWORD))
    return default_value;
  DWORD value = default_value;
  // The type is not checked, only the size. Empty data leaves the default as it is; four bytes
  // replace it whole.
  std::memcpy(&value, data.data(), data.size());
  return value;
}

std::string AdminSettings::GetRegString(std::string_view key, std::string_view name,
                                        std::string_view default_value) const {
  platform::RegRoot root = platform::RegRoot::kLocalMachine;
  if (options_.classes_root_paths && platform::StartsWithNoCase(key, kClassesRootPrefix)) {
    root = platform::RegRoot::kClassesRoot;
    // The prefix names a root and is no part of the key: "HKEY_CLASSES_ROOT\.txt" opens ".txt"
    // below the classes root. As this branch is tested first, such a path never reaches the
    // mirror.
    key.remove_prefix(kClassesRootPrefix.size());
  } else if (IsMirrored(key, name)) {
    const std::string path = MirrorKey(key);
    mirror::MirrorLock lock;
    if (options_.lock_mirrored_reads && mirror::MirrorOpenValue(spool_root_, path, name, lock) != 0)
      return std::string(default_value);
    std::string data;
    if (mirror::MirrorQueryValue(spool_root_, path, name, mirror::kMirrorTypeString, data) != 0)
      return std::string(default_value);
    // Takes off one line end at most: "abc\n" gives "abc", "abc\n\n" keeps its first.
    if (!data.empty() && data.back() == '\n') data.pop_back();
    return UpToNul(std::move(data));
  }
  platform::RegKey handle;
  if (OpenStoreKey(root, key, handle) != platform::ERROR_SUCCESS) return std::string(default_value);
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  if (platform::RegQueryValue(handle, name, type, data) != platform::ERROR_SUCCESS)
    return std::string(default_value);
  return UpToNul(std::string(data.begin(), data.end()));
}

std::string AdminSettings::GetRegBinary(std::string_view key, std::string_view name,
                                        std::string_view default_value) const {
  if (IsMirrored(key, name)) {
    const std::string path = MirrorKey(key);
    mirror::MirrorLock lock;
    if (mirror::MirrorOpenValue(spool_root_, path, name, lock) != 0) return std::string(default_value);
    // The open is made in either mode, because its failure is what yields the default here; the
    // lock is then let go early when reads are not to be locked.
    if (!options_.lock_mirrored_reads) lock.Release();
    std::string data;
    mirror::MirrorQueryValue(spool_root_, path, name, mirror::kMirrorTypeBinary, data);
    return data;
  }
  platform::RegKey handle;
  if (OpenStoreKey(platform::RegRoot::kLocalMachine, key, handle) != platform::ERROR_SUCCESS)
    return std::string(default_value);
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  // The default stands only for a key that cannot be opened. A value that cannot be read in an
  // open key gives empty data.
  if (platform::RegQueryValue(handle, name, type, data) != platform::ERROR_SUCCESS) return {};
  return std::string(data.begin(), data.end());
}

AdminSettings::LONG AdminSettings::SetRegDword(std::string_view key, std::string_view name,
                                               DWORD value) const {
  // The four bytes go out in memory order, the same order in which GetRegDword copies them back
  // from the store.
  return SetRegValue(key, name, std::string_view(reinterpret_cast<const char*>(&value), sizeof value),
                     platform::REG_DWORD);
}

AdminSettings::LONG AdminSettings::SetRegString(std::string_view key, std::string_view name,
                                                std::string_view text) const {
  // Without a NUL, find gives npos and substr keeps the whole text.
  return SetRegValue(key, name, text.substr(0, text.find('\0')), platform::REG_SZ);
}

AdminSettings::LONG AdminSettings::SetRegBinary(std::string_view key, std::string_view name,
                                                std::string_view data) const {
  return SetRegValue(key, name, data, platform::REG_BINARY);
}

AdminSettings::LONG AdminSettings::SetRegValue(std::string_view key, std::string_view name,
                                               std::string_view data, DWORD type) const {
  if (IsMirrored(key, name)) {
    const std::string path = MirrorKey(key);
    mirror::MirrorLock lock;
    // Writes need the lock whatever lock_mirrored_reads says.
    if (mirror::MirrorOpenValue(spool_root_, path, name, lock) != 0) return kMirrorFailure;
    // The mirror is given three kinds only, so any type other than these two is stored there as a
    // string.
    const DWORD kind = type == platform::REG_DWORD    ? mirror::kMirrorTypeDword
                       : type == platform::REG_BINARY ? mirror::kMirrorTypeBinary
                                                      : mirror::kMirrorTypeString;
    // The mirror's error codes are folded into -1, whereas store errors below reach the caller
    // unchanged.
    return mirror::MirrorSetValue(spool_root_, path, name, kind, data) == 0 ? 0 : kMirrorFailure;
  }
  platform::RegKey handle;
  // The key is opened, not created: for a new key CreateRegKey has to come first.
  const platform::LONG rc = OpenStoreKey(platform::RegRoot::kLocalMachine, key, handle);
  if (rc != platform::ERROR_SUCCESS) return rc;
  return platform::RegSetValue(handle, name, type, data.data(), static_cast<DWORD>(data.size()));
}

AdminSettings::LONG AdminSettings::DeleteRegValue(std::string_view key, std::string_view name) const {
  if (IsMirrored(key, name)) {
    const std::string path = MirrorKey(key);
    mirror::MirrorLock lock;
    if (mirror::MirrorOpenValue(spool_root_, path, name, lock) != 0) return kMirrorFailure;
    return mirror::MirrorDeleteValue(spool_root_, path, name);
  }
  platform::RegKey handle;
  const platform::LONG rc = OpenStoreKey(platform::RegRoot::kLocalMachine, key, handle);
  if (rc != platform::ERROR_SUCCESS) return rc;
  const platform::LONG deleted = platform::RegDeleteValue(handle, name);
  // A value already gone counts as deleted, so a repeated call succeeds; a key that cannot be
  // opened was returned as an error above.
  return deleted == platform::ERROR_FILE_NOT_FOUND ? platform::ERROR_SUCCESS : deleted;
}

AdminSettings::LONG AdminSettings::CreateRegKey(std::string_view key) const {
  if (IsMirrored(key)) {
    mirror::MirrorCreateKey(spool_root_, key);
    // Asking for the key afterwards makes one that was there before count as success too.
    return KeyExists(key) ? 0 : kMirrorFailure;
  }
  platform::RegKey handle;
  return platform::RegCreateKey(platform::RegRoot::kLocalMachine, key, handle);
}

AdminSettings::LONG AdminSettings::DeleteRegTree(std::string_view key) const {
  if (IsMirrored(key)) {
    DeleteMirrorTree(spool_root_, MirrorKey(key));
    // DeleteMirrorTree reports nothing, so success is judged by whether the top key is gone.
    return KeyExists(key) ? kMirrorFailure : 0;
  }
  const platform::LONG rc = platform::RegDeleteTree(platform::RegRoot::kLocalMachine, key);
  return rc == platform::ERROR_FILE_NOT_FOUND ? platform::ERROR_SUCCESS : rc;
}

platform::FileLock AdminSettings::LockForChange(std::string_view key, std::string_view name) const {
  platform::FileLock lock;
  if (IsMirrored(key, name)) {
    // Locks a name of its own, "Domains_RW" for "Domains", so that the holder's gets and sets can
    // still open the value itself.
    mirror::MirrorOpenValue(spool_root_, MirrorKey(key), std::string(name) + "_RW", lock);
    return lock;
  }
  std::error_code ec;
  // The lock file needs its folder; an error here is ignored and left to show when the lock is
  // tried.
  std::filesystem::create_directories(platform::RunPath(), ec);
  platform::LockWait wait;
  // Store changes share one lock file whatever their key, so unrelated changes also wait for each
  // other, up to this limit. Only the returned lock tells the caller whether it was taken.
  wait.timeout = std::chrono::seconds(60);
  platform::LockFileWait(platform::RunPath() / "admin-settings.lck", lock, wait);
  return lock;
}

}  // namespace orvel::common
