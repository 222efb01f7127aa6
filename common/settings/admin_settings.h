// The settings layer of the administration programs (web manager, control
// panel, account manager, setup wizard): three readers, four writers, a
// value delete and a key create, each deciding per key whether it lives in
// the registry store or in the registry mirror of the shared spool.
//
// It sits on the services' settings access (common/settings/settings_access.h): Start
// reads `Clustering` and `MailSpoolDir` from the registry store, expands the
// spool folder exactly as the services do, and makes both the process's
// redirection state, so that the alias, list and account readers of common/
// see the same store as the layer's writers, and every program finds the one
// mirror the services use.
//
// What differs between the programs is a parameter (AdminSettingsOptions):
// whether mirrored reads hold the value's lock file, and whether a key path
// beginning with "HKEY_CLASSES_ROOT\" names the classes root.
//
// Rules common to all programs:
// - Redirection: `Clustering` non-zero and the key path beginning with
//   "software\tralm" (any case) -> the mirror; anything else -> the store.
//   `Clustering` and `MailSpoolDir` of "SOFTWARE\TRALM\ZEB" say where the
//   mirror is, so they are always read and written in the store.
// - Readers never fail: a missing key yields the default (also for
//   GetRegBinary); a missing value yields the default, except for
//   GetRegBinary, where it yields no bytes (a missing list is an empty list).
//   Values are read whole, whatever their length.
// - Writers never create a key: writing into a missing key fails and writes
//   nothing. CreateRegKey makes keys.
// - Results of writers: 0, a registry error code (platform/registry), or -1
//   when the mirror has no folder for the key or its file cannot be written.
// Key paths are given without a trailing "\" ("SOFTWARE\TRALM\ZEB").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lock/file_lock.h"

namespace orvel::common {

struct AdminSettingsOptions {
  // Mirrored reads take the value's lock file around the read (the web
  // manager and the setup wizard do; the windowed editors read without it,
  // which is safe because mirror writes are published whole).
  bool lock_mirrored_reads = true;
  // GetRegString of a path "HKEY_CLASSES_ROOT\<key>" reads <key> below the
  // classes root (the control panel and the setup wizard read the browser's
  // command this way).
  bool classes_root_paths = true;
};

class AdminSettings {
 public:
  using DWORD = std::uint32_t;
  using LONG = std::int32_t;

  // Reads `Clustering`, `MailSpoolDir` and `ReservedWords` and installs them
  // as the process-wide state of the settings access and the mirror.
  static AdminSettings Start(const AdminSettingsOptions& options = {});

  // A layer with the given state (installed process-wide as Start does).
  AdminSettings(const AdminSettingsOptions& options, DWORD clustering, std::string spool_root);

  [[nodiscard]] DWORD clustering() const { return clustering_; }
  // The expanded spool folder, ending with "/".
  [[nodiscard]] const std::string& spool_root() const { return spool_root_; }
  [[nodiscard]] const AdminSettingsOptions& options() const { return options_; }

  // True when the value lives in the mirror now.
  [[nodiscard]] bool IsMirrored(std::string_view key, std::string_view name = {}) const;
  // True when the key exists where it is kept.
  [[nodiscard]] bool KeyExists(std::string_view key) const;

  [[nodiscard]] DWORD GetRegDword(std::string_view key, std::string_view name, DWORD default_value) const;
  // The value's text up to its first NUL.
  [[nodiscard]] std::string GetRegString(std::string_view key, std::string_view name,
                                         std::string_view default_value) const;
  // The value's bytes as stored, whatever its type.
  [[nodiscard]] std::string GetRegBinary(std::string_view key, std::string_view name,
                                         std::string_view default_value) const;

  // The writers return a status that the administration programs do not
  // look at after each write yet, hence not nodiscard.
  // NOLINTBEGIN(modernize-use-nodiscard)
  LONG SetRegDword(std::string_view key, std::string_view name, DWORD value) const;
  // REG_SZ, stored without a terminating NUL (the text up to its first NUL).
  LONG SetRegString(std::string_view key, std::string_view name, std::string_view text) const;
  LONG SetRegBinary(std::string_view key, std::string_view name, std::string_view data) const;
  // Any type. In the mirror a DWORD goes to the value's number file, binary
  // data to its byte file, every other type to its text file up to the first
  // NUL (a multi-string keeps its first string there).
  LONG SetRegValue(std::string_view key, std::string_view name, std::string_view data, DWORD type) const;
  // Deletes a value (in the mirror all of its kinds). 0 also when the value
  // did not exist; an error when the key does not.
  LONG DeleteRegValue(std::string_view key, std::string_view name) const;
  // Creates the key and every missing key above it; 0 when it exists
  // afterwards.
  LONG CreateRegKey(std::string_view key) const;
  // Deletes a key with everything below it (sub-keys, values, in the mirror
  // the member file too). 0 when it is gone afterwards.
  LONG DeleteRegTree(std::string_view key) const;
  // NOLINTEND(modernize-use-nodiscard)

  // A lock held across a read-modify-write of one value (a list kept in one
  // value, the numbering of sub-keys), so that two programs changing it at
  // once never lose a change: in the mirror the lock file "<name>_RW" of the
  // key, shared with the other machine; in the store one lock file of the
  // installation's run folder. Not held (held() false) when it cannot be
  // taken; callers then change nothing. The key must exist.
  [[nodiscard]] platform::FileLock LockForChange(std::string_view key, std::string_view name) const;

 private:
  AdminSettingsOptions options_;
  DWORD clustering_ = 0;
  std::string spool_root_;
};

}  // namespace orvel::common
