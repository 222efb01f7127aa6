/*
 * Reads and writes single settings, choosing on each call between the registry store and the
 * mirror below the spool root. The choice rests on process-wide state, the Clustering value and
 * the key's prefix, so a new Clustering value takes effect with the next call. The registry path
 * goes through OpenKey and then a query or a set; the mirror path passes on the spool root and a
 * key path completed by MirrorKeyPath. SetSpoolRoot has to run before the first mirrored access,
 * because until then the root handed to the mirror is empty.
 */
#include "common/settings/settings_access.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "mirror/registry_mirror.h"
#include "platform/files/file_stamp.h"
#include "platform/registry/registry.h"
#include "platform/text/ascii_case.h"

namespace orvel::common {

namespace {

std::atomic<DWORD> g_clustering{0};

// Created on first use, so a call made during the static initialisation of another source file
// finds a ready mutex. The same holds for the string below, which is to be touched only while this
// mutex is held.
std::mutex& SpoolMutex() {
  static std::mutex m;
  return m;
}
std::string& SpoolValue() {
  static std::string spool;
  return spool;
}

// A service key that the platform cannot hand out at once is tried again:
// up to four opens in all, 1 ms apart, as long as the answer is
// ERROR_INVALID_HANDLE; any other error ends at once.
constexpr int kOpenAttempts = 4;
constexpr platform::LONG kErrorInvalidHandle = 6;

bool OpenKey(std::string_view key, platform::RegKey& out) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // The wait comes before a repeat and not after a failure, so four failed opens cost three
    // waits and the last one returns at once.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const platform::LONG rc = platform::RegOpenKey(platform::RegRoot::kLocalMachine, key, out);
    if (rc == platform::ERROR_SUCCESS) return true;
    if (rc != kErrorInvalidHandle) return false;
  }
  return false;
}

// The mirror functions are given the path with a closing "\", so "SOFTWARE\TRALM\ZEB" goes out as
// "SOFTWARE\TRALM\ZEB\" here. A key that already ended in one would get a second.
std::string MirrorKeyPath(std::string_view key) {
  std::string path(key);
  path += '\\';
  return path;
}

// Without a NUL, find yields npos and substr keeps the whole text; the three bytes "ab" and NUL
// become "ab".
std::string UpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

void SetClustering(DWORD clustering) {
  g_clustering.store(clustering);
  // The other machine changes the spool and the mailboxes unseen by this
  // one's file events.
  platform::SetSharedWithOtherMachine(clustering != 0);
}
DWORD Clustering() { return g_clustering.load(); }

void SetSpoolRoot(std::string_view spool_root) {
  std::lock_guard<std::mutex> lock(SpoolMutex());
  SpoolValue() = std::string(spool_root);
}

std::string SpoolRoot() {
  // The copy is made under the lock, so a later SetSpoolRoot cannot change the string a caller is
  // working with.
  std::lock_guard<std::mutex> lock(SpoolMutex());
  return SpoolValue();
}

bool IsMirroredKey(std::string_view key) {
  return Clustering() != 0 && platform::StartsWithNoCase(key, kMirroredPrefix);
}

DWORD GetRegDword(std::string_view key, std::string_view name, DWORD default_value) {
  // Preset before either query, so that a mirror query which writes nothing still returns the
  // default.
  DWORD result = default_value;
  if (IsMirroredKey(key)) {
    mirror::MirrorQueryDword(SpoolRoot(), MirrorKeyPath(key), name, result);
    return result;
  }
  platform::RegKey handle;
  if (!OpenKey(key, handle)) return default_value;
  DWORD type = 0;
  // Goes in as the room available, four bytes. A stored single byte 7 over the default 300
  // (0x012C) replaces just the low byte on a little-endian machine and gives 0x0107, which is 263.
  DWORD size = sizeof result;
  // The stored bytes over the preset default, whatever the stored type; a
  // value longer than four bytes fails the query and leaves the default.
  if (platform::RegQueryValue(handle, name, &type, &result, &size) != platform::ERROR_SUCCESS) {
    return default_value;
  }
  return result;
}

std::string GetRegString(std::string_view key, std::string_view name, std::string_view default_value) {
  if (IsMirroredKey(key)) {
    std::string data;
    if (mirror::MirrorQueryValue(SpoolRoot(), MirrorKeyPath(key), name, mirror::kMirrorTypeString, data) !=
        0) {
      return std::string(default_value);
    }
    return UpToNul(data);
  }
  platform::RegKey handle;
  if (!OpenKey(key, handle)) return std::string(default_value);
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  // The type is received but not checked: the bytes of a value of another type are taken as text
  // too.
  if (platform::RegQueryValue(handle, name, type, data) != platform::ERROR_SUCCESS) {
    return std::string(default_value);
  }
  return UpToNul(std::string(data.begin(), data.end()));
}

std::vector<std::string> GetRegMultiString(std::string_view key, std::string_view name,
                                           std::string_view default_value) {
  if (IsMirroredKey(key)) {
    std::string data;
    // Asked for as binary, because the strings of a list are separated by NULs; the size travels
    // with the data for the same reason.
    if (mirror::MirrorQueryValue(SpoolRoot(), MirrorKeyPath(key), name, mirror::kMirrorTypeBinary, data) !=
        0) {
      return {};
    }
    return platform::MultiStringToVector(data.data(), static_cast<DWORD>(data.size()));
  }
  platform::RegKey handle;
  if (!OpenKey(key, handle)) {
    if (default_value.empty()) return {};
    return {std::string(default_value)};
  }
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  if (platform::RegQueryValue(handle, name, type, data) != platform::ERROR_SUCCESS) return {};
  return platform::MultiStringToVector(data.data(), static_cast<DWORD>(data.size()));
}

namespace {

// Shared by SetRegDword and StoreRegDword, which differ only in create_key. That flag has no
// effect on a mirrored key.
bool WriteDword(std::string_view key, std::string_view name, DWORD value, bool create_key) {
  if (IsMirroredKey(key)) {
    const std::string spool = SpoolRoot();
    const std::string path = MirrorKeyPath(key);
    // Declared outside the condition so that it lives until the return and spans the write as well
    // as the opening.
    mirror::MirrorLock lock;
    if (mirror::MirrorOpenValue(spool, path, name, lock) != 0) return false;
    return mirror::MirrorSetDword(spool, path, name, value) == 0;
  }
  platform::RegKey handle;
  // The create call is reached only after OpenKey has given up and create_key is set. Whatever
  // error ended the open leads there, not just a missing key.
  if (!OpenKey(key, handle) && (!create_key || platform::RegCreateKey(platform::RegRoot::kLocalMachine, key,
                                                                      handle) != platform::ERROR_SUCCESS)) {
    return false;
  }
  return platform::RegSetValue(handle, name, platform::REG_DWORD, &value, sizeof value) ==
         platform::ERROR_SUCCESS;
}

}  // namespace

bool SetRegDword(std::string_view key, std::string_view name, DWORD value) {
  return WriteDword(key, name, value, false);
}

bool StoreRegDword(std::string_view key, std::string_view name, DWORD value) {
  return WriteDword(key, name, value, true);
}

void SetRegString(std::string_view key, std::string_view name, std::string_view text) {
  // Cut before the branch, so both stores receive the same text, and it matches what GetRegString
  // would return, which stops at the first NUL as well.
  text = text.substr(0, text.find('\0'));
  if (IsMirroredKey(key)) {
    const std::string spool = SpoolRoot();
    const std::string path = MirrorKeyPath(key);
    mirror::MirrorLock lock;
    if (mirror::MirrorOpenValue(spool, path, name, lock) != 0) return;
    mirror::MirrorSetValue(spool, path, name, mirror::kMirrorTypeString, text);
    return;
  }
  platform::RegKey handle;
  if (!OpenKey(key, handle)) return;
  platform::RegSetValue(handle, name, platform::REG_SZ, text.data(), static_cast<DWORD>(text.size()));
}

}  // namespace orvel::common
