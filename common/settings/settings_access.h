// Settings access of the services: the DWORD, string and multi-string
// readers and the DWORD and string writers, which decide value by value
// whether a key lives in the registry store or in the registry mirror of the
// shared spool.
//
// Redirection: while Clustering is non-zero, every key whose path begins
// with "software\tralm" (any case; a plain prefix test) is read and written
// in the mirror below the spool root; every other key, and Clustering
// itself, always uses the registry store. Both process-wide values are set
// by the service's start routine (SetClustering after it has read the
// value from the registry, SetSpoolRoot with the expanded spool folder).
//
// Readers never fail: anything that cannot be read yields the default. A
// value is read whole, whatever its length (no buffer cuts it, and a long
// value never turns into the default). Key paths are given without a
// leading or trailing "\" ("SOFTWARE\TRALM\ZEB").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::common {

using DWORD = std::uint32_t;

// The shared settings key and its prefix that the mirror takes over.
inline constexpr std::string_view kSettingsKey = "SOFTWARE\\TRALM\\ZEB";
inline constexpr std::string_view kMirroredPrefix = "software\\tralm";

// Process-wide redirection state.
void SetClustering(DWORD clustering);
DWORD Clustering();
// The spool root as the service holds it (ends with "/").
void SetSpoolRoot(std::string_view spool_root);
std::string SpoolRoot();

// True when `key` is read and written in the mirror now.
bool IsMirroredKey(std::string_view key);

// GetRegDword: the value, or `default_value`. From the registry any value of
// at most 4 bytes is taken as it is stored (a 4-byte binary value is a
// DWORD); a longer one yields the default. From the mirror the value's
// DWORD file.
DWORD GetRegDword(std::string_view key, std::string_view name, DWORD default_value);

// GetRegString: the value's text (up to its first NUL), or `default_value`
// when the key or value cannot be read. From the mirror, the first line of
// the value's text file.
std::string GetRegString(std::string_view key, std::string_view name, std::string_view default_value);

// GetRegMultiString: the list (strings up to the first empty one). A key
// that cannot be opened yields the default as a one-entry list (none for an
// empty default); a missing value in an existing key yields the empty list,
// and so does any missing value or key while the key is mirrored.
std::vector<std::string> GetRegMultiString(std::string_view key, std::string_view name,
                                           std::string_view default_value);

// SetRegDword / SetRegString: write into an existing key only (a missing
// key is never created). In the mirror the write holds the value's lock
// file. Each write replaces the value whole and is flushed to disk before
// it returns; the result says whether it was stored (callers that can do
// without the value ignore it).
bool SetRegDword(std::string_view key, std::string_view name, DWORD value);
void SetRegString(std::string_view key, std::string_view name, std::string_view text);

// StoreRegDword: SetRegDword for a value the program itself keeps (a
// counter): a missing key outside the mirror is created first. True when
// the value is on disk.
bool StoreRegDword(std::string_view key, std::string_view name, DWORD value);

}  // namespace orvel::common
