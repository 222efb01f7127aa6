// The settings store: the machine's registry kept as folders and files.
//
// On-disk format (below RegistryPath(), i.e. $ORVEL_ROOT/registry):
// - HKEY_LOCAL_MACHINE is the store's top folder. HKEY_CLASSES_ROOT is the
//   key "SOFTWARE\Classes" of it, as on the original system.
// - A key is a folder named after the key; its sub-keys are sub-folders.
// - A value is a file in its key's folder named after the value plus the
//   extension ".val"; the unnamed (default) value is the file ".val".
// - In folder and file names a "%" is written "%25", and a key name that ends
//   in ".val" has that dot written "%2E", so keys and values never collide.
//   Names starting with "%" that are not such escapes are the store's own
//   files ("%lock", temporaries) and are never listed.
// - A value file holds one line naming the type, then the data:
//     REG_SZ / REG_EXPAND_SZ   the text (up to its first NUL) and one LF
//     REG_MULTI_SZ             each string followed by one LF
//     REG_DWORD                the number in decimal and one LF
//     REG_BINARY, other types  the bytes in hex, 32 bytes per line
//   A string written without its terminating NUL has the type line
//   "<TYPE> unterminated" (e.g. "REG_SZ unterminated").
//   The text forms stand for exactly these bytes: a string and one NUL (or
//   none, unterminated); a multi-string's strings, each with a NUL, and one
//   final NUL (two NULs for none); a DWORD's 4 bytes. Any other value (a
//   string holding a CR or LF or bytes after its NUL, a multi-string with
//   an empty string or more bytes after its end, a DWORD that is not 4
//   bytes) and every other type is kept in hex: the type line then reads
//   "<TYPE> hex" (e.g. "REG_MULTI_SZ hex"). Types without a name are written
//   as their decimal number. So `cat` shows a setting as it is, and a query
//   returns the bytes as they were written.
//
// Names compare without regard to ASCII case and keep the case they were
// created with. A key path uses "\" between its components (one trailing
// "\" is ignored). A component or value name that is "." or "..", or holds
// "/" or NUL, and a key component that is empty, is refused with
// ERROR_INVALID_PARAMETER; so is a name too long for a file name (key
// components over 255 bytes, value names over 250 bytes once escaped).
//
// Every write replaces its file atomically (temporary + rename); readers
// never see half a value. Changes of the tree (create, set, delete) take a
// store-wide lock, so two writers never create one name in two cases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::platform {

using DWORD = std::uint32_t;
using LONG = std::int32_t;

// Value types (the original numbers).
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

// Result codes (the original numbers).
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_DATA = 13;  // a value file that cannot be read back
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_WRITE_FAULT = 29;  // the file system refused a write

enum class RegRoot { kLocalMachine, kClassesRoot };

// An open key. Plain value type: copying is cheap and closing is implicit.
// A key deleted after it was opened reports ERROR_FILE_NOT_FOUND.
class RegKey {
 public:
  RegKey() = default;
  [[nodiscard]] bool valid() const { return !folder_.empty(); }
  // Key path below HKEY_LOCAL_MACHINE as stored (existing components in
  // their stored case), e.g. "SOFTWARE\ORVEL\ZEB".
  [[nodiscard]] const std::string& path() const { return path_; }
  // The key's folder on disk.
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

 private:
  friend struct RegKeyAccess;
  std::string path_;
  std::filesystem::path folder_;
};

// Opens an existing key (ERROR_FILE_NOT_FOUND when any component is
// missing). An empty sub-key opens the root (or `parent`) itself.
LONG RegOpenKey(RegRoot root, std::string_view sub_key, RegKey& out);
LONG RegOpenKey(const RegKey& parent, std::string_view sub_key, RegKey& out);

// Opens a key, creating missing components with the case given here.
// `created` (optional) tells whether the last component was new.
LONG RegCreateKey(RegRoot root, std::string_view sub_key, RegKey& out, bool* created = nullptr);
LONG RegCreateKey(const RegKey& parent, std::string_view sub_key, RegKey& out, bool* created = nullptr);

// Reads a value. `type` and `data` may be null. With `data` null, *size
// receives the size the data needs. When *size is too small the call returns
// ERROR_MORE_DATA and sets *size to the needed size (data untouched).
LONG RegQueryValue(const RegKey& key, std::string_view name, DWORD* type, void* data, DWORD* size);
// The same, sized to fit.
LONG RegQueryValue(const RegKey& key, std::string_view name, DWORD& type, std::vector<std::uint8_t>& data);

// Writes a value of any type (replacing one of the same name in any case;
// the stored name keeps the case it had).
LONG RegSetValue(const RegKey& key, std::string_view name, DWORD type, const void* data, DWORD size);

// Enumerations in name order without regard to case (the order of
// RegListKeys / RegListValues). Index past the end: ERROR_NO_MORE_ITEMS.
LONG RegEnumKey(const RegKey& key, DWORD index, std::string& name);
LONG RegEnumValue(const RegKey& key, DWORD index, std::string& name, DWORD* type = nullptr,
                  std::vector<std::uint8_t>* data = nullptr);
// Whole lists, sorted as above; empty when the key is gone.
std::vector<std::string> RegListKeys(const RegKey& key);
std::vector<std::string> RegListValues(const RegKey& key);

LONG RegDeleteValue(const RegKey& key, std::string_view name);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED when it has some;
// its values go with it).
LONG RegDeleteKey(RegRoot root, std::string_view sub_key);
LONG RegDeleteKey(const RegKey& parent, std::string_view sub_key);
// Deletes a key with everything below it.
LONG RegDeleteTree(RegRoot root, std::string_view sub_key);
LONG RegDeleteTree(const RegKey& parent, std::string_view sub_key);

// Convenience readers below HKEY_LOCAL_MACHINE. A missing key or value, or a
// value of another type, yields the default / nullopt.
DWORD RegReadDword(std::string_view key_path, std::string_view name, DWORD default_value);
// REG_SZ or REG_EXPAND_SZ, without expansion.
std::optional<std::string> RegReadString(std::string_view key_path, std::string_view name);
// REG_MULTI_SZ as its strings.
std::optional<std::vector<std::string>> RegReadMultiString(std::string_view key_path, std::string_view name);

// Convenience writers below HKEY_LOCAL_MACHINE; they create the key when
// missing.
LONG RegWriteDword(std::string_view key_path, std::string_view name, DWORD value);
LONG RegWriteString(std::string_view key_path, std::string_view name, std::string_view value,
                    DWORD type = REG_SZ);
LONG RegWriteMultiString(std::string_view key_path, std::string_view name,
                         const std::vector<std::string>& values);
LONG RegWriteBinary(std::string_view key_path, std::string_view name, const void* data, DWORD size);

// The byte forms used by the original store, for callers that handle raw
// query results: strings split at NUL up to the empty one / joined back
// (empty strings are left out when joining: they would end the list).
std::vector<std::string> MultiStringToVector(const void* data, DWORD size);
std::vector<std::uint8_t> VectorToMultiString(const std::vector<std::string>& values);

}  // namespace orvel::platform
