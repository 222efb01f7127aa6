// The backup tool's access to the settings: the registry store, or the
// registry mirror in the spool for keys below "SOFTWARE\TRALM" while
// `Clustering` is set. Values are read and written whole, whatever their
// size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mirror/registry_mirror.h"

namespace orvel::common::regedit4 {

struct ValueEntry {
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;  // as the store hands it out
};

class ToolRegistry {
 public:
  // Reads `MailSpoolDir` and `Clustering` of "SOFTWARE\TRALM\ZEB", both
  // always from the registry store.
  static ToolRegistry FromStore();
  ToolRegistry(std::filesystem::path spool, bool clustering);

  [[nodiscard]] const std::filesystem::path& spool() const { return spool_; }
  [[nodiscard]] bool clustering() const { return clustering_; }

  // The mirror rule: `Clustering` set and the path begins with
  // "software\tralm" (any case).
  [[nodiscard]] bool IsMirrored(std::string_view key_path) const;
  // `MailSpoolDir` and `Clustering` of "SOFTWARE\TRALM\ZEB": read and
  // written in the registry store whatever the mirror rule says.
  static bool LivesInRegistry(std::string_view key_path, std::string_view name);

  // --- reading (export) ---
  enum class KeyState { kPresent, kMissing, kError };
  // A mirrored key is held by its own lock (in `lock`, when given) while
  // its values and sub-keys are read.
  [[nodiscard]] KeyState OpenKey(std::string_view key_path, std::string& error,
                                 mirror::MirrorLock* lock = nullptr) const;
  // The key's values and sub-keys in name order. A value that cannot be
  // read is left out and named in `errors`.
  std::vector<ValueEntry> ListValues(std::string_view key_path, std::vector<std::string>& errors) const;
  [[nodiscard]] std::vector<std::string> ListSubKeys(std::string_view key_path) const;
  // A string value read from the registry store (never the mirror); false
  // when the key or value is missing.
  bool ReadRegistryString(std::string_view key_path, std::string_view name, std::string& text) const;
  // A value read from the registry store (never the mirror), whatever its
  // type; false when the key or value is missing.
  bool ReadRegistryValue(std::string_view key_path, std::string_view name, ValueEntry& value) const;
  // The members kept in the mirror's member file (ext.dat) of a key, up to
  // its first empty line; empty when there is none. Read whatever
  // `Clustering` says: the file lives only in the mirror.
  [[nodiscard]] std::vector<std::string> ReadMembers(std::string_view key_path) const;

  // --- writing (import) ---
  // Creates the key (every missing level). 0 when it exists afterwards,
  // else non-zero; `created` tells whether the key is new.
  [[nodiscard]] int CreateRegKey(std::string_view key_path, bool* created = nullptr) const;
  // Writes a value into an existing key; 0 on success. The values that
  // LivesInRegistry names always go to the registry store.
  [[nodiscard]] int SetRegValue(std::string_view key_path, std::string_view name,
                                const std::vector<uint8_t>& data, uint32_t type) const;
  [[nodiscard]] int SetRegString(std::string_view key_path, std::string_view name,
                                 std::string_view text) const;
  [[nodiscard]] int SetRegDword(std::string_view key_path, std::string_view name, uint32_t value) const;
  [[nodiscard]] int SetRegBinary(std::string_view key_path, std::string_view name,
                                 const std::vector<uint8_t>& data) const;
  // True when the key exists (registry store or mirror folder).
  [[nodiscard]] bool KeyExists(std::string_view key_path) const;
  // Appends a list member to the mirror's ext.dat of a Members key unless
  // it is one of its lines already (compared without regard to case); 0 on
  // success.
  [[nodiscard]] int AddMemberLine(std::string_view members_key, std::string_view member) const;

 private:
  std::filesystem::path spool_;
  bool clustering_ = false;
};

}  // namespace orvel::common::regedit4
