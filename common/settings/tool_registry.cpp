/*
 * Reads and writes settings keys either in the machine's registry or in a folder tree below the
 * spool directory, and decides between the two anew on each call. The decision rests on the spool
 * path and the clustering flag, which FromStore reads once and the object then carries. IsMirrored
 * routes a whole key, while LivesInRegistry pulls two values back to the registry when they are
 * written. To copy a key out, OpenKey tells whether it is there before ListValues and ListSubKeys
 * collect its contents. To fill one, CreateRegKey has to come before the setters, which otherwise
 * expect the key to exist.
 */
#include "common/settings/tool_registry.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/settings/key_path_check.h"
#include "common/settings/regedit4_writer.h"
#include "common/settings/settings_access.h"
#include "mirror/list_members.h"
#include "mirror/registry_mirror.h"
#include "mirror/reserved_name.h"
#include "platform/files/folder_lookup.h"
#include "platform/paths/expand.h"
#include "platform/registry/registry.h"

namespace orvel::common::regedit4 {
namespace fs = std::filesystem;
namespace reg = orvel::platform;

namespace {

constexpr std::string_view kSpoolValue = "MailSpoolDir";
constexpr std::string_view kClusteringValue = "Clustering";
constexpr std::string_view kSpoolDefault = "%SystemRoot%\\SYSTEM32\\ORVEL\\MAIL";

// The key path as the mirror's folders name it, with a trailing "\".
std::string MirrorKey(std::string_view key_path) { return mirror::ApplyReservedWordsRule(key_path) + "\\"; }

// The store's text: up to the first NUL.
std::string TextUpToZero(const std::vector<uint8_t>& data) {
  // Data without a NUL is taken whole, and empty data gives an empty string. The bytes 61 62 00 63
  // give "ab".
  auto end = std::find(data.begin(), data.end(), uint8_t{0});
  return std::string(data.begin(), end);
}

}  // namespace

// Both names are compared with the whole settings key, not a prefix, so a value called Clustering
// in a sub-key still follows the mirror rule. FromStore reads the two from the registry, so a copy
// written to the mirror would have no effect on the next start.
bool ToolRegistry::LivesInRegistry(std::string_view key_path, std::string_view name) {
  // The spool folder and the switch that sends the rest to the mirror are
  // settings of this machine: the programs read them from the registry only.
  return EqualNoCase(key_path, kSettingsKey) &&
         (EqualNoCase(name, kSpoolValue) || EqualNoCase(name, kClusteringValue));
}

ToolRegistry::ToolRegistry(fs::path spool, bool clustering)
    : spool_(std::move(spool)), clustering_(clustering) {}

// The order matters: the spool path must be expanded before the mirror can be queried, and the
// clustering flag tells which store holds ReservedWords. The reserved words go to the mirror
// module, not into the returned object, so a ToolRegistry made directly with its constructor does
// not load them.
ToolRegistry ToolRegistry::FromStore() {
  std::string spool =
      reg::RegReadString(kSettingsKey, kSpoolValue).value_or(reg::MapWindowsDefault(kSpoolDefault));
  // The services find the mirror below the expanded spool folder, so the
  // tool expands it the same way.
  spool = reg::ExpandLeadingVars(spool);
  // A missing value reads as 0, which leaves the mirror off. Any non-zero number turns it on.
  bool clustering = reg::RegReadDword(kSettingsKey, kClusteringValue, 0) != 0;
  // The prefix of reserved device names, as the other programs use it for
  // list and member folders.
  std::string reserved;
  if (clustering) {
    // The key is passed as it stands, with its trailing backslash added, and not through
    // MirrorKey, because that applies the very rule whose words are being fetched here. If the
    // query fails, the words stay as they were, and the registry is not asked instead.
    if (mirror::MirrorQueryValue(spool, std::string(kSettingsKey) + "\\", "ReservedWords",
                                 mirror::kMirrorTypeString, reserved) == 0) {
      // The mirror's text can end with a line feed that is not part of the setting. Just one is
      // removed, so "ab\n" becomes "ab".
      if (!reserved.empty() && reserved.back() == '\n') reserved.pop_back();
      mirror::SetReservedWords(reserved);
    }
  } else if (auto text = reg::RegReadString(kSettingsKey, "ReservedWords")) {
    mirror::SetReservedWords(*text);
  }
  return ToolRegistry(spool, clustering);
}

bool ToolRegistry::IsMirrored(std::string_view key_path) const {
  return clustering_ && StartsWithNoCase(key_path, "software\\tralm");
}

// On the mirror side every failure comes back as kMissing and `error` stays untouched, so kError
// can only come from the registry. For the registry, a result code such as 5 gives kError with the
// text "error 5", and `lock` is not used.
ToolRegistry::KeyState ToolRegistry::OpenKey(std::string_view key_path, std::string& error,
                                             mirror::MirrorLock* lock) const {
  if (IsMirrored(key_path)) {
    // Without a lock from the caller, this local one stands in and ends with the call, so the key
    // is then not held while its contents are read.
    mirror::MirrorLock own;
    if (mirror::MirrorOpenValue(spool_.string(), MirrorKey(key_path), "", lock != nullptr ? *lock : own) !=
        0) {
      return KeyState::kMissing;
    }
    return KeyState::kPresent;
  }
  reg::RegKey key;
  reg::LONG rc = reg::RegOpenKey(reg::RegRoot::kLocalMachine, key_path, key);
  if (rc == reg::ERROR_SUCCESS) return KeyState::kPresent;
  if (rc == reg::ERROR_FILE_NOT_FOUND) return KeyState::kMissing;
  error = "error " + std::to_string(rc);
  return KeyState::kError;
}

// A registry key that cannot be opened gives an empty list and no entry in `errors`, the same as a
// key without values. OpenKey is what tells the two apart.
std::vector<ValueEntry> ToolRegistry::ListValues(std::string_view key_path,
                                                 std::vector<std::string>& errors) const {
  std::vector<ValueEntry> values;
  if (IsMirrored(key_path)) {
    // Every ".0", ".1" and ".2" file is one value of its kind, each read
    // under the value's lock; together in the order of the folder listing.
    const std::string key = MirrorKey(key_path);
    std::vector<std::pair<std::string, ValueEntry>> found;
    // Each pass collects one kind, so the results arrive grouped by kind and need the sort below
    // to become one listing.
    for (char kind : {'0', '1', '2'}) {
      const mirror::DWORD type = kind == '0'   ? mirror::kMirrorTypeBinary
                                 : kind == '1' ? mirror::kMirrorTypeDword
                                               : mirror::kMirrorTypeString;
      for (mirror::DWORD index = 0;; ++index) {
        ValueEntry entry;
        std::string data;
        int rc = mirror::MirrorEnumValue(spool_.string(), key, index, entry.name, type, &data);
        if (rc == mirror::kMirrorNoMoreItems) break;
        if (rc != 0) {
          // An error without a name belongs to the listing itself, not to one value. Going on
          // would ask for index after index, since otherwise only kMirrorNoMoreItems ends the
          // loop. An error with a name costs just that value.
          if (entry.name.empty()) break;  // the folder cannot be listed
          errors.push_back("value \"" + entry.name + "\" cannot be read");
          continue;
        }
        if (type == mirror::kMirrorTypeDword) {
          mirror::DWORD v = 0;
          // Copying at most four bytes into a zeroed number keeps short data from being read past
          // its end and long data from overrunning `v`. The loop below then writes the number
          // lowest byte first, whatever the machine's byte order: 0x12345678 becomes 78 56 34 12.
          std::memcpy(&v, data.data(), std::min(data.size(), sizeof v));
          data.clear();
          for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>(v >> (8 * i)));
          entry.type = kRegDword;
        } else if (type == mirror::kMirrorTypeString) {
          if (!data.empty() && data.back() == '\n') data.pop_back();
          entry.type = kRegSz;
        } else {
          entry.type = kRegBinary;
        }
        entry.data.assign(data.begin(), data.end());
        // The sort key is the name with its kind, so values "Port.1" and "Port.2" both stay in the
        // list, in that order. It must be built before `entry` is moved away.
        std::string file = entry.name + "." + kind;
        found.emplace_back(std::move(file), std::move(entry));
      }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return reg::NameLessNoCase(a.first, b.first); });
    for (auto& f : found) values.push_back(std::move(f.second));
    return values;
  }
  reg::RegKey key;
  if (reg::RegOpenKey(reg::RegRoot::kLocalMachine, key_path, key) != reg::ERROR_SUCCESS) {
    return values;
  }
  for (const std::string& name : reg::RegListValues(key)) {
    ValueEntry entry;
    entry.name = name;
    reg::DWORD type = 0;
    reg::LONG rc = reg::RegQueryValue(key, name, type, entry.data);
    // A value that fails here, for instance because it was deleted after the names were listed, is
    // reported and the remaining ones are still read.
    if (rc != reg::ERROR_SUCCESS) {
      errors.push_back("value \"" + name + "\" cannot be read (error " + std::to_string(rc) + ")");
      continue;
    }
    entry.type = type;
    values.push_back(std::move(entry));
  }
  return values;
}

std::vector<std::string> ToolRegistry::ListSubKeys(std::string_view key_path) const {
  std::vector<std::string> names;
  if (IsMirrored(key_path)) {
    mirror::MirrorKeySearch search;
    std::string name;
    const std::string key = MirrorKey(key_path);
    // The search object keeps the position between calls. Any non-zero result ends the loop, so a
    // failure part way looks like the end of the list and the names found so far are returned.
    while (mirror::MirrorNextKey(search, spool_.string(), key, &name) == 0) {
      names.push_back(name);
    }
    search.Close();
    return names;
  }
  reg::RegKey key;
  if (reg::RegOpenKey(reg::RegRoot::kLocalMachine, key_path, key) != reg::ERROR_SUCCESS) {
    return names;
  }
  return reg::RegListKeys(key);
}

// The stored type is not checked, and `text` is changed only on success, so a caller may preset it
// with a default.
bool ToolRegistry::ReadRegistryString(std::string_view key_path, std::string_view name,
                                      std::string& text) const {
  reg::RegKey key;
  if (reg::RegOpenKey(reg::RegRoot::kLocalMachine, key_path, key) != reg::ERROR_SUCCESS) {
    return false;
  }
  reg::DWORD type = 0;
  std::vector<uint8_t> data;
  if (reg::RegQueryValue(key, name, type, data) != reg::ERROR_SUCCESS) return false;
  text = TextUpToZero(data);
  return true;
}

bool ToolRegistry::ReadRegistryValue(std::string_view key_path, std::string_view name,
                                     ValueEntry& value) const {
  reg::RegKey key;
  if (reg::RegOpenKey(reg::RegRoot::kLocalMachine, key_path, key) != reg::ERROR_SUCCESS) return false;
  // The name is filled in with the caller's spelling before the query, so on a false result
  // `value` may already be partly changed.
  value.name = std::string(name);
  return reg::RegQueryValue(key, name, value.type, value.data) == reg::ERROR_SUCCESS;
}

std::vector<std::string> ToolRegistry::ReadMembers(std::string_view key_path) const {
  return mirror::MirrorReadMembers(spool_.string(), MirrorKey(key_path));
}

// The mirror lock lasts only for the test, so the answer may be out of date once it is returned.
// In the registry any failure to open counts as absent, unlike in OpenKey.
bool ToolRegistry::KeyExists(std::string_view key_path) const {
  if (IsMirrored(key_path)) {
    mirror::MirrorLock lock;
    return mirror::MirrorOpenValue(spool_.string(), MirrorKey(key_path), "", lock) == 0;
  }
  reg::RegKey key;
  return reg::RegOpenKey(reg::RegRoot::kLocalMachine, key_path, key) == reg::ERROR_SUCCESS;
}

int ToolRegistry::CreateRegKey(std::string_view key_path, bool* created) const {
  if (IsMirrored(key_path)) {
    // Success is judged by looking for the key before and after the creation. An existing key
    // gives 0 with `created` false, a new one 0 with true, and a key still absent afterwards gives
    // -1 with false.
    bool existed = KeyExists(key_path);
    mirror::MirrorCreateKey(spool_.string(), key_path);
    bool exists = KeyExists(key_path);
    if (created != nullptr) *created = exists && !existed;
    return exists ? 0 : -1;
  }
  reg::RegKey key;
  return reg::RegCreateKey(reg::RegRoot::kLocalMachine, key_path, key, created);
}

int ToolRegistry::SetRegValue(std::string_view key_path, std::string_view name,
                              const std::vector<uint8_t>& data, uint32_t type) const {
  if (IsMirrored(key_path) && !LivesInRegistry(key_path, name)) {
    const std::string key = MirrorKey(key_path);
    mirror::MirrorLock lock;
    // Opening the value takes its lock, which is held until the write below has returned. If that
    // fails, nothing is written and the result is -1.
    if (mirror::MirrorOpenValue(spool_.string(), key, name, lock) != 0) return -1;
    std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    // A list of strings is kept whole as bytes: a text value would end at
    // its first NUL.
    mirror::DWORD kind = type == kRegBinary || type == kRegMultiSz ? mirror::kMirrorTypeBinary
                         : type == kRegDword                       ? mirror::kMirrorTypeDword
                                                                   : type;
    // `bytes` only views `data`, with its full length, so embedded NULs are passed on. ListValues
    // later reports a list of strings stored this way as kRegBinary.
    return mirror::MirrorSetValue(spool_.string(), key, name, kind, bytes);
  }
  reg::RegKey key;
  // While the key's other values live in the mirror, the registry may not
  // hold the key yet.
  reg::LONG rc = IsMirrored(key_path) ? reg::RegCreateKey(reg::RegRoot::kLocalMachine, key_path, key)
                                      : reg::RegOpenKey(reg::RegRoot::kLocalMachine, key_path, key);
  if (rc != reg::ERROR_SUCCESS) return rc;
  return reg::RegSetValue(key, name, type, data.data(), static_cast<reg::DWORD>(data.size()));
}

int ToolRegistry::SetRegString(std::string_view key_path, std::string_view name,
                               std::string_view text) const {
  // Only the bytes of `text` are passed on; no closing NUL is added here.
  return SetRegValue(key_path, name, std::vector<uint8_t>(text.begin(), text.end()), kRegSz);
}

int ToolRegistry::SetRegDword(std::string_view key_path, std::string_view name, uint32_t value) const {
  std::vector<uint8_t> data(4);
  // Lowest byte first, as the registry keeps a DWORD: 258 gives 02 01 00 00. The mirror branch
  // below passes the number itself and does not use these bytes.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
  if (IsMirrored(key_path) && !LivesInRegistry(key_path, name)) {
    const std::string key = MirrorKey(key_path);
    mirror::MirrorLock lock;
    if (mirror::MirrorOpenValue(spool_.string(), key, name, lock) != 0) return -1;
    return mirror::MirrorSetDword(spool_.string(), key, name, value);
  }
  // Reached only for values that belong in the registry, and SetRegValue repeats the same test, so
  // it takes its registry path too.
  return SetRegValue(key_path, name, data, kRegDword);
}

int ToolRegistry::SetRegBinary(std::string_view key_path, std::string_view name,
                               const std::vector<uint8_t>& data) const {
  return SetRegValue(key_path, name, data, kRegBinary);
}

int ToolRegistry::AddMemberLine(std::string_view members_key, std::string_view member) const {
  // The mirror rule is not consulted: the line goes to the spool's member file even when
  // clustering is off, the same place ReadMembers reads from.
  return mirror::MirrorAddMember(spool_.string(), MirrorKey(members_key), member);
}

}  // namespace orvel::common::regedit4
