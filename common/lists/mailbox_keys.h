// Access to the alias and list keys below "SOFTWARE\TRALM\ZEB": through the
// registry mirror while Clustering is set, else the registry, exactly as
// the settings readers decide it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::common {

inline constexpr std::string_view kAliasesKey = "SOFTWARE\\TRALM\\ZEB\\Aliases";
inline constexpr std::string_view kListsKey = "SOFTWARE\\TRALM\\ZEB\\Lists";

// 1 when the key exists.
int KeyExists(std::string_view key);

// Names of the key's sub-keys in name order (without regard to case, as
// the original listings were), so the first match is the same everywhere.
// Empty when the key cannot be opened.
std::vector<std::string> ListSubKeys(std::string_view key);

// A list's members: the sub-keys of its Members key and, in the mirror, the
// lines of the Members folder's ext.dat after them.
std::vector<std::string> ListMemberNames(std::string_view members_key);

// Values of a key (defaults when the key or value is missing).
std::uint32_t ReadKeyDword(std::string_view key, std::string_view name, std::uint32_t def);
// A string value is taken whole: a long target is never cut into another
// address.
std::string ReadKeyString(std::string_view key, std::string_view name, std::string_view def);
void WriteKeyDword(std::string_view key, std::string_view name, std::uint32_t value);

// The lock of one value name of a key, held while the object lives. In the
// mirror it is the value's lock file, shared with the other machine; in the
// registry it is nothing (callers add their own in-process mutex).
class KeyValueLock {
 public:
  KeyValueLock(std::string_view key, std::string_view value);
  ~KeyValueLock();
  KeyValueLock(const KeyValueLock&) = delete;
  KeyValueLock& operator=(const KeyValueLock&) = delete;
  // False when the mirror lock could not be taken (missing key, stopping).
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  struct Held;
  std::unique_ptr<Held> held_;
  bool ok_ = true;
};

}  // namespace orvel::common
